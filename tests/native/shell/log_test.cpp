/*
 * Checks the log line's layout: date, time and blank, then the message and one line feed on
 * stderr.
 */
#include "internal/log/log.h"

#include <gtest/gtest.h>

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
    // The date here only supplies a length: 20 characters of prefix plus 17 of message.
    ASSERT_EQ(out.size(), std::string("2026/01/02 03:04:05 Result: 00000001\n").size());
    EXPECT_EQ(out.substr(20), "Result: 00000001\n");
    EXPECT_EQ(out[4], '/');
    EXPECT_EQ(out[19], ' ');
}

}  // namespace
