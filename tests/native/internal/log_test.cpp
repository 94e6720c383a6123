#include "internal/log/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LogTest, PrefixIsDateTimeAndBlank) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    EXPECT_EQ(logger::Prefix(t), "2026/01/02 03:04:05 ");
}

TEST(LogTest, PrintfWritesOneLine) {
    ::testing::internal::CaptureStderr();
    logger::Printf("Result: %08x", 1u);
    const std::string out = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(out.size(), std::string("2026/01/02 03:04:05 Result: 00000001\n").size());
    EXPECT_EQ(out.substr(20), "Result: 00000001\n");
    EXPECT_EQ(out[4], '/');
    EXPECT_EQ(out[19], ' ');
}

// A destination that records the lines it is handed.
struct Recorder {
    std::vector<std::string> lines;
    logger::Sink Sink() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

TEST(FanoutTest, LateDestinationGetsTheHeldLinesFirstThenEveryLine) {
    logger::Fanout fanout;
    Recorder early, late;
    fanout.Add(early.Sink());
    fanout.Write("one\n");
    fanout.Write("two\n");
    fanout.Add(late.Sink());
    fanout.Write("three\n");
    EXPECT_EQ(early.lines, (std::vector<std::string>{"one\n", "two\n", "three\n"}));
    EXPECT_EQ(late.lines, early.lines);
}

TEST(FanoutTest, StopHoldingDropsTheHeldLinesForLaterDestinations) {
    logger::Fanout fanout;
    fanout.Write("before\n");
    fanout.StopHolding();
    fanout.Write("after\n");
    EXPECT_EQ(fanout.Held(), "");
    Recorder late;
    fanout.Add(late.Sink());
    fanout.Write("last\n");
    EXPECT_EQ(late.lines, (std::vector<std::string>{"last\n"}));
}

TEST(FanoutTest, HoldsNoMoreThanItsBoundButKeepsWholeLines) {
    logger::Fanout fanout;
    const std::string line(1000, 'x');
    std::size_t written = 0;
    while (written <= logger::Fanout::kMaxHeldBytes) {
        fanout.Write(line + "\n");
        written += line.size() + 1;
    }
    EXPECT_LE(fanout.Held().size(), logger::Fanout::kMaxHeldBytes);
    EXPECT_EQ(fanout.Held().size() % (line.size() + 1), 0u);
    EXPECT_GT(fanout.Held().size(), logger::Fanout::kMaxHeldBytes - (line.size() + 1));
    Recorder late;
    fanout.Add(late.Sink());
    EXPECT_EQ(late.lines.size(), fanout.Held().size() / (line.size() + 1));
    EXPECT_EQ(late.lines.front(), line + "\n");
}

// The process-wide logger: a destination added after a line was logged still
// gets it, and every destination gets exactly the text of standard error.
TEST(LogTest, DestinationsGetTheSameTextAsStandardError) {
    ::testing::internal::CaptureStderr();
    logger::Printf("early %d", 1);
    // Static: the logger keeps its destinations for the rest of the process.
    static Recorder sink;
    logger::AddSink(sink.Sink());
    logger::Printf("late %s", "two");
    logger::StopHolding();
    logger::Printf("last");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Lines of earlier tests in this process may be held before these three.
    ASSERT_GE(sink.lines.size(), 3u);
    const std::vector<std::string> ours(sink.lines.end() - 3, sink.lines.end());
    EXPECT_EQ(ours[0] + ours[1] + ours[2], err);
    EXPECT_EQ(ours[0].substr(20), "early 1\n");
    EXPECT_EQ(ours[2].substr(20), "last\n");
}

}  // namespace
