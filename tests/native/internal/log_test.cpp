#include "internal/log/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "internal/log/rotation.h"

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

// A destination that collapses runs, as the log file's does, gives its
// pending count at Flush; one without a flusher is not called for it.
TEST(FanoutTest, FlushHasTheDestinationsWriteWhatTheyHoldBack) {
    logger::Fanout fanout;
    logger::Repeats runs;
    std::vector<std::string> file;
    Recorder plain;
    int flushes = 0;
    fanout.Add(plain.Sink());
    fanout.Add(
        [&](std::string_view line) {
            for (std::string& l : runs.TakeLine(line)) file.push_back(std::move(l));
        },
        [&] {
            ++flushes;
            for (std::string& l : runs.Flush()) file.push_back(std::move(l));
        });
    for (int i = 0; i < 3; ++i) {
        fanout.Write("2026/01/02 03:04:0" + std::to_string(i) + " refused x\n");
    }
    EXPECT_EQ(file, (std::vector<std::string>{"2026/01/02 03:04:00 refused x\n"}));
    fanout.Flush();
    EXPECT_EQ(file, (std::vector<std::string>{"2026/01/02 03:04:00 refused x\n",
                                              "2026/01/02 03:04:02 last message repeated 2 times\n"}));
    fanout.Flush();  // nothing pending any more
    EXPECT_EQ(file.size(), 2u);
    EXPECT_EQ(flushes, 2);
    EXPECT_EQ(plain.lines.size(), 3u);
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

// ---- texts from a page ----

struct PageTextCase {
    const char* name;
    std::string text;
    std::string logged;
};

const PageTextCase kPageTextCases[] = {
    {"ShortStays", "https://e.example/a", "https://e.example/a"},
    {"Empty", "", ""},
    {"AtTheCapStays", std::string(300, 'a'), std::string(300, 'a')},
    {"OneOverIsCut", std::string(301, 'a'), std::string(300, 'a') + "... (1 bytes left out)"},
    {"HugeIsCut", "data:" + std::string(200000 - 5, 'a'),
     "data:" + std::string(295, 'a') + "... (199700 bytes left out)"},
    // Never inside a UTF-8 sequence: a character that does not fit is left out whole.
    {"CutBeforeACharacter", std::string(299, 'a') + "\xc3\xa9", std::string(299, 'a') + "... (2 bytes left out)"},
    {"CutBeforeAFourByteCharacter", std::string(298, 'a') + "\xf0\x9f\x98\x80" + "b",
     std::string(298, 'a') + "... (5 bytes left out)"},
    {"CharacterThatFitsStays", std::string(298, 'a') + "\xc3\xa9" + "b",
     std::string(298, 'a') + "\xc3\xa9... (1 bytes left out)"},
    // A page cannot end the line and forge one of the shell's own.
    {"LineBreaksAndControls", "a\r\n2026/01/02 03:04:05 Result: 0\t\x7f\x1b", "a??2026/01/02 03:04:05 Result: 0???"},
    // Nor with what a viewer takes for a line break, or uses to reorder or
    // hide text: escaped with their code point.
    {"NextLineForgesAStartLine",
     "x\xc2\x85"
     "2026/01/02 03:04:05 Loomstead 1.0.0.1 on Windows 10.0 build 19045",
     "x\\u{85}2026/01/02 03:04:05 Loomstead 1.0.0.1 on Windows 10.0 build 19045"},
    {"C1Controls",
     "a\xc2\x80"
     "b\xc2\x9b"
     "c\xc2\x9f",
     "a\\u{80}b\\u{9B}c\\u{9F}"},
    {"LineAndParagraphSeparators",
     "a\xe2\x80\xa8"
     "b\xe2\x80\xa9",
     "a\\u{2028}b\\u{2029}"},
    {"EmbeddingsAndOverrides", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
     "\\u{202A}\\u{202B}\\u{202C}\\u{202D}\\u{202E}"},
    {"IsolatesAndMarks", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f",
     "\\u{2066}\\u{2067}\\u{2068}\\u{2069}\\u{61C}\\u{200E}\\u{200F}"},
    {"ZeroWidth",
     "a\xe2\x80\x8b"
     "b\xe2\x80\x8c"
     "c\xe2\x80\x8d"
     "d\xef\xbb\xbf",
     "a\\u{200B}b\\u{200C}c\\u{200D}d\\u{FEFF}"},
    {"OverrideHidesAnExtension",
     "invoice\xe2\x80\xae"
     "fdp.exe",
     "invoice\\u{202E}fdp.exe"},
    // Other characters stay, their neighbours included.
    {"OrdinaryCharactersStay",
     "caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x90 \xe2\x80\xa7 \xe2\x81\xa5 \xc2\xa0 \xf0\x9f\x98\x80",
     "caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x90 \xe2\x80\xa7 \xe2\x81\xa5 \xc2\xa0 \xf0\x9f\x98\x80"},
    {"StrayBytesStay",
     "a\xc2"
     "b\xff\xe2\x80",
     "a\xc2"
     "b\xff\xe2\x80"},
    // Escaping comes after the cap: the cut counts the page's bytes.
    {"EscapedAtTheCap",
     std::string(298, 'a') + "\xc2\x85"
                             "b",
     std::string(298, 'a') + "\\u{85}... (1 bytes left out)"},
};

class PageTextTest : public ::testing::TestWithParam<PageTextCase> {};

TEST_P(PageTextTest, IsCappedAndPrintable) { EXPECT_EQ(logger::PageText(GetParam().text), GetParam().logged); }

INSTANTIATE_TEST_SUITE_P(Texts, PageTextTest, ::testing::ValuesIn(kPageTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what one page can write ----

struct LimitStep {
    const char* kind;
    std::uint64_t atMs;
    bool write;
    unsigned long long leftOutBefore;
};

TEST(KindLimiterTest, AFewLinesOfAKindAPeriodThenACount) {
    logger::KindLimiter limiter;
    std::vector<LimitStep> steps;
    for (std::size_t i = 0; i < logger::kPageLinesPerPeriod; ++i) {
        steps.push_back({"refused %s", 1000 + i, true, 0});
    }
    const LimitStep rest[] = {
        {"refused %s", 2000, false, 0},
        {"refused %s", 3000, false, 0},
        {"other %s", 3000, true, 0},  // a kind of its own
        {"refused %s", 1000 + logger::kPagePeriodMs - 1, false, 0},
        // The period is over: the count of the one before, then lines again.
        {"refused %s", 1000 + logger::kPagePeriodMs, true, 3},
        {"refused %s", 1000 + logger::kPagePeriodMs + 1, true, 0},
        // A clock that went backwards stands still.
        {"refused %s", 5, true, 0},
    };
    steps.insert(steps.end(), std::begin(rest), std::end(rest));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto step = limiter.Take(steps[i].kind, steps[i].atMs);
        EXPECT_EQ(step.write, steps[i].write) << "step " << i;
        EXPECT_EQ(step.leftOutBefore, steps[i].leftOutBefore) << "step " << i;
    }
    EXPECT_TRUE(limiter.TakeLeftOut().empty()) << "reported with the line after the period";
}

TEST(KindLimiterTest, WhatIsLeftOutIsTakenOnceAtTheEnd) {
    logger::KindLimiter limiter;
    for (std::size_t i = 0; i < logger::kPageLinesPerPeriod + 4; ++i) {
        (void)limiter.Take("a %s", 10);
        (void)limiter.Take("b %s", 10);
    }
    (void)limiter.Take("c %s", 10);
    const auto left = limiter.TakeLeftOut();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].kind, "a %s");
    EXPECT_EQ(left[0].lines, 4u);
    EXPECT_EQ(left[1].kind, "b %s");
    EXPECT_EQ(left[1].lines, 4u);
    EXPECT_TRUE(limiter.TakeLeftOut().empty());
}

TEST(KindLimiterTest, KindsPastTheGuardShareOneCount) {
    logger::KindLimiter limiter;
    std::vector<std::string> kinds;
    for (std::size_t i = 0; i < logger::KindLimiter::kMaxKinds + 50; ++i) {
        kinds.push_back("kind " + std::to_string(i));
    }
    std::size_t written = 0;
    for (const std::string& k : kinds) {
        written += limiter.Take(k, 0).write ? 1 : 0;
    }
    EXPECT_LT(written, kinds.size());
    EXPECT_GE(written, logger::KindLimiter::kMaxKinds - 1 + logger::kPageLinesPerPeriod);
}

// The process-wide logger: a page's lines of one format, written a few and
// counted, the count at Flush; standard error gets what the file gets.
constexpr char kFloodFormat[] = "log test flood %d";

TEST(PagePrintfTest, WritesAFewLinesOfAKindAndCountsTheRest) {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 25; ++i) {
        logger::PagePrintf(kFloodFormat, i);
    }
    logger::Flush();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(static_cast<std::size_t>(std::count(err.begin(), err.end(), '\n')), logger::kPageLinesPerPeriod + 1)
        << err;
    EXPECT_NE(err.find("log test flood 0\n"), std::string::npos);
    EXPECT_NE(err.find("log test flood 9\n"), std::string::npos);
    EXPECT_EQ(err.find("log test flood 10\n"), std::string::npos);
    EXPECT_NE(err.find("15 more lines like \"log test flood %d\" left out\n"), std::string::npos) << err;
}

// ---- the lines every log file begins with ----

constexpr char kHeaderFormat[] = "log test header %s";

TEST(HeaderPrintfTest, KeepsTheLatestLineOfEachFormat) {
    ::testing::internal::CaptureStderr();
    logger::HeaderPrintf(kHeaderFormat, "one");
    logger::HeaderPrintf(kHeaderFormat, "two");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("log test header one\n"), std::string::npos) << "logged as any line";
    const std::string kept = logger::HeaderLines();
    EXPECT_EQ(kept.find("log test header one"), std::string::npos) << kept;
    EXPECT_NE(kept.find("log test header two\n"), std::string::npos) << kept;
}

// ---- runs of one message ----

struct RepeatStep {
    const char* prefix;
    const char* message;             // nullptr: the end of the process (Flush)
    std::vector<std::string> lines;  // what is written
};

struct RepeatCase {
    const char* name;
    std::vector<RepeatStep> steps;
};

const RepeatCase kRepeatCases[] = {
    {"DifferentMessagesAllWritten",
     {{"t1 ", "a", {"t1 a\n"}}, {"t2 ", "b", {"t2 b\n"}}, {"t3 ", "a", {"t3 a\n"}}, {"t4 ", nullptr, {}}}},
    {"ARunIsCountedWhenTheNextMessageDiffers",
     {{"t1 ", "a", {"t1 a\n"}},
      {"t2 ", "a", {}},
      {"t3 ", "a", {}},
      {"t4 ", "b", {"t3 last message repeated 2 times\n", "t4 b\n"}}}},
    {"ARunIsCountedAtTheEnd",
     {{"t1 ", "a", {"t1 a\n"}}, {"t2 ", "a", {}}, {"t9 ", nullptr, {"t2 last message repeated 1 times\n"}}}},
    {"AfterTheEndTheSameMessageIsWrittenAgain",
     {{"t1 ", "a", {"t1 a\n"}},
      {"t2 ", "a", {}},
      {"t3 ", nullptr, {"t2 last message repeated 1 times\n"}},
      {"t4 ", "a", {"t4 a\n"}}}},
    {"OnlyTheTimeDiffersStillARun",
     {{"2026/01/02 03:04:05 ", "x", {"2026/01/02 03:04:05 x\n"}}, {"2026/01/02 03:04:06 ", "x", {}}}},
    {"EmptyMessages",
     {{"t1 ", "", {"t1 \n"}}, {"t2 ", "", {}}, {"t3 ", "c", {"t2 last message repeated 1 times\n", "t3 c\n"}}}},
};

class RepeatsTest : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatsTest, CollapsesRuns) {
    logger::Repeats runs;
    int step = 0;
    for (const RepeatStep& s : GetParam().steps) {
        const auto lines = s.message == nullptr ? runs.Flush() : runs.Take(s.prefix, s.message);
        EXPECT_EQ(lines, s.lines) << "step " << step;
        ++step;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, RepeatsTest, ::testing::ValuesIn(kRepeatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines as the logger hands them to a destination: the time does not count.
TEST(RepeatsTest, TakesWholeLines) {
    logger::Repeats runs;
    EXPECT_EQ(runs.TakeLine("2026/01/02 03:04:05 refused x\n"),
              (std::vector<std::string>{"2026/01/02 03:04:05 refused x\n"}));
    EXPECT_EQ(runs.TakeLine("2026/01/02 03:04:09 refused x\n"), (std::vector<std::string>{}));
    EXPECT_EQ(runs.TakeLine("2026/01/02 03:05:00 other\n"),
              (std::vector<std::string>{"2026/01/02 03:04:09 last message repeated 1 times\n",
                                        "2026/01/02 03:05:00 other\n"}));
}

// ---- rotation while running ----

// A log file in memory whose move aside can be made to fail.
struct MemoryLog : logger::LogFileOps {
    std::string current;
    std::vector<std::string> moved;  // each file moved aside, in order
    int failMoves = 0;               // how many moves aside fail from now on
    int tries = 0;
    void Append(std::string_view bytes) override { current.append(bytes); }
    std::optional<std::uint64_t> MoveAside() override {
        ++tries;
        if (failMoves > 0) {
            --failMoves;
            return std::nullopt;
        }
        moved.push_back(current);
        current.clear();
        return 0;
    }
};

TEST(RotatingLogTest, MovesAsideBeforeALineWouldPassTheLimit) {
    MemoryLog file;
    logger::RotatingLog log(file, 90, 100);
    log.Write(std::string(10, 'a'));  // 100: at the limit, stays
    EXPECT_EQ(file.tries, 0);
    log.Write("b");
    ASSERT_EQ(file.moved.size(), 1u);
    EXPECT_EQ(file.moved[0], std::string(10, 'a'));
    EXPECT_EQ(file.current, "b");
    EXPECT_EQ(log.Size(), 1u);
}

TEST(RotatingLogTest, ALineLongerThanTheLimitGetsAFileOfItsOwn) {
    MemoryLog file;
    logger::RotatingLog log(file, 0, 100);
    log.Write(std::string(150, 'a'));  // an empty file is not moved aside
    EXPECT_EQ(file.tries, 0);
    log.Write("b");
    EXPECT_EQ(file.moved, (std::vector<std::string>{std::string(150, 'a')}));
    EXPECT_EQ(file.current, "b");
}

std::string TwoHeaderLines() { return "2026/01/02 03:04:05 start\n2026/01/02 03:04:06 runtime\n"; }

TEST(RotatingLogTest, EveryNewFileBeginsWithTheHeader) {
    MemoryLog file;
    logger::RotatingLog log(file, 0, 100, &TwoHeaderLines);
    log.Write(std::string(90, 'a'));
    log.Write(std::string(20, 'b'));
    log.Write(std::string(50, 'c'));
    ASSERT_EQ(file.moved.size(), 2u);
    EXPECT_EQ(file.moved[0], std::string(90, 'a')) << "the first file has the run's own lines";
    EXPECT_EQ(file.moved[1], TwoHeaderLines() + std::string(20, 'b'));
    EXPECT_EQ(file.current, TwoHeaderLines() + std::string(50, 'c'));
    EXPECT_EQ(log.Size(), TwoHeaderLines().size() + 50);
}

// A file at its limit when the run begins is moved aside before the run's
// first line, which is the start of the lines held since the start: they
// carry the header already.
TEST(RotatingLogTest, TheHeaderIsNotWrittenTwiceAtTheStart) {
    MemoryLog file;
    logger::RotatingLog log(file, 100, 100, &TwoHeaderLines);
    log.Write("2026/01/02 03:04:05 start\n");
    ASSERT_EQ(file.moved.size(), 1u);
    EXPECT_EQ(file.current, "2026/01/02 03:04:05 start\n");
}

TEST(RotatingLogTest, AFailedMoveIsTriedAgainOnlyAfterMoreBytes) {
    MemoryLog file;
    logger::RotatingLog log(file, logger::kMaxLogBytes, logger::kMaxLogBytes);
    file.failMoves = 1;
    log.Write("x");
    EXPECT_EQ(file.tries, 1);
    const std::string line(1000, 'y');
    std::uint64_t written = 1;
    while (written + line.size() <= logger::kRotationRetryBytes) {
        log.Write(line);
        written += line.size();
    }
    EXPECT_EQ(file.tries, 1);  // not at every line
    log.Write(line);
    EXPECT_EQ(file.tries, 2);
    EXPECT_EQ(file.moved.size(), 1u);
    EXPECT_EQ(file.current, line);
}

// A log file and its old copy in a folder of the test's own, as the shell
// keeps them: appended to, moved aside by rename (replacing the old copy).
struct FolderLog : logger::LogFileOps {
    std::filesystem::path path, old;
    std::ofstream out;
    explicit FolderLog(const std::filesystem::path& folder)
        : path(folder / "loomstead.log"), old(folder / "loomstead.log.1") {
        out.open(path, std::ios::binary | std::ios::app);
    }
    void Append(std::string_view bytes) override {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();  // as WriteFile: in the file once written
    }
    std::optional<std::uint64_t> MoveAside() override {
        out.close();
        std::error_code e;
        std::filesystem::rename(path, old, e);
        out.open(path, std::ios::binary | std::ios::app);
        if (e) {
            return std::nullopt;
        }
        return 0;
    }
};

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The log file's destination as the shell builds it: runs collapsed, then
// the size rule, then the file.
struct FileStage {
    logger::Repeats runs;
    logger::RotatingLog& log;
    void Write(std::string_view line) {
        for (const std::string& l : runs.TakeLine(line)) {
            log.Write(l);
        }
    }
    void End() {
        for (const std::string& l : runs.Flush()) {
            log.Write(l);
        }
    }
};

// The process-wide logger writes into the folder log through this while a
// test holds one; the logger keeps its destinations for the rest of the run.
FileStage* gFolderLog = nullptr;

class LogBoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool attached = [] {
            logger::AddSink([](std::string_view line) {
                if (gFolderLog != nullptr) {
                    gFolderLog->Write(line);
                }
            });
            return true;
        }();
        (void)attached;
        // A folder of this run's own (mkdtemp), so that two runs at once, on
        // one machine, never work in each other's files.
        std::string pattern = (std::filesystem::temp_directory_path() /
                               ("loomstead-log-" +
                                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                "-XXXXXX"))
                                  .string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a folder from " << pattern;
        folder = pattern;
        file.emplace(folder);
        log.emplace(*file, 0);
        stage.emplace(FileStage{{}, *log});
        gFolderLog = &*stage;
    }
    void TearDown() override {
        gFolderLog = nullptr;
        stage.reset();
        log.reset();
        file.reset();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    // The files in the folder, by name.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::uint64_t TotalBytes() const {
        std::uint64_t total = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            total += entry.file_size();
        }
        return total;
    }

    std::filesystem::path folder;
    std::optional<FolderLog> file;
    std::optional<logger::RotatingLog> log;
    std::optional<FileStage> stage;
};

// The shell's line for a refused request, with the page's address in it.
constexpr char kRefusedFormat[] = "New window refused (user-initiated %d): %s";
constexpr std::uint64_t kTwoMiB = 2 * 1024 * 1024;

// A page's loop: the same 200 KB address, refused 10,000 times.
TEST_F(LogBoundTest, TenThousandRefusalsOfOneHugeAddress) {
    const std::string address = "data:text/html," + std::string(200000, 'A');
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 10000; ++i) {
        logger::Printf(kRefusedFormat, 0, logger::PageText(address).c_str());
    }
    logger::Printf("after the burst");
    stage->End();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Standard error (on no disk) gets every line; the file collapses them.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 10001);
    EXPECT_EQ(Names(), (std::vector<std::string>{"loomstead.log"}));
    const std::string text = ReadAll(file->path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_LT(TotalBytes(), kTwoMiB);
    // The first refusal in full (as capped), the last one's time on the count.
    const std::string first = "New window refused (user-initiated 0): data:text/html," + std::string(285, 'A') +
                              "... (199715 bytes left out)\n";
    ASSERT_NE(text.find(first), std::string::npos);
    EXPECT_EQ(text.find(first), text.rfind(first));
    EXPECT_NE(text.find("last message repeated 9999 times\n"), std::string::npos);
    EXPECT_LT(text.find("last message repeated 9999 times\n"), text.find("after the burst\n"));
}

// Every request a different 200 KB address: nothing repeats, so rotation
// keeps the size, with one old copy; the last refusal is in the log.
TEST_F(LogBoundTest, TenThousandRefusalsOfDifferentHugeAddresses) {
    const std::string tail(200000, 'B');
    ::testing::internal::CaptureStderr();
    char number[32];
    for (int i = 0; i < 10000; ++i) {
        std::snprintf(number, sizeof number, "%05d", i);
        logger::Printf(kRefusedFormat, 0, logger::PageText("data:text/html," + std::string(number) + tail).c_str());
    }
    stage->End();
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Names(), (std::vector<std::string>{"loomstead.log", "loomstead.log.1"}));
    EXPECT_LT(TotalBytes(), kTwoMiB);
    EXPECT_LE(std::filesystem::file_size(file->path), logger::kMaxLogBytes);
    EXPECT_LE(std::filesystem::file_size(file->old), logger::kMaxLogBytes);
    const std::string text = ReadAll(file->old) + ReadAll(file->path);
    EXPECT_NE(text.find("data:text/html,09999BBB"), std::string::npos);
    EXPECT_GT(text.find("data:text/html,09999BBB"), text.find("data:text/html,09998BBB"));
}

}  // namespace
