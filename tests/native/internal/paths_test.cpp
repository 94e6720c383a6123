/*
 * Runs the path helpers over literal Windows paths and compares the exact result strings.
 * CleanPath is checked through a table, so a new case is one more row; JoinPath has separate tests
 * for separators, empty elements and bytes beyond ASCII.
 */
#include "internal/paths/paths.h"

#include <gtest/gtest.h>

namespace {

struct CleanCase {
    const char* in;
    const char* out;
};

class CleanPathTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanPathTest, Cleans) {
    EXPECT_EQ(shell::CleanPath(GetParam().in), GetParam().out) << "input: " << GetParam().in;
}

// Forward slashes come out as backslashes, and a `..` eats the element before it: `a\..\..` leaves
// `..` because a relative path can climb further, while `\..\a` stops at the root.
INSTANTIATE_TEST_SUITE_P(Cases, CleanPathTest,
                         ::testing::Values(CleanCase{"", "."}, CleanCase{"a", "a"}, CleanCase{"a\\b", "a\\b"},
                                           CleanCase{"a/b", "a\\b"}, CleanCase{"a\\\\b\\", "a\\b"},
                                           CleanCase{"a\\.\\b", "a\\b"}, CleanCase{"a\\x\\..\\b", "a\\b"},
                                           CleanCase{"..\\a", "..\\a"}, CleanCase{"a\\..\\..", ".."},
                                           CleanCase{"\\", "\\"}, CleanCase{"\\..\\a", "\\a"}, CleanCase{"C:", "C:"},
                                           CleanCase{"C:\\", "C:\\"}, CleanCase{"C:\\Users\\\\me\\", "C:\\Users\\me"},
                                           CleanCase{"c:/x/./y", "c:\\x\\y"},
                                           CleanCase{"\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"}));

TEST(JoinPathTest, SingleSeparatorAfterTrailingBackslash) {
    EXPECT_EQ(shell::JoinPath({"C:\\Users\\me\\AppData\\Local\\", "Tamberlyn", "Loomstead"}),
              "C:\\Users\\me\\AppData\\Local\\Tamberlyn\\Loomstead");
}

TEST(JoinPathTest, EmptyFirstElementIsDropped) {
    EXPECT_EQ(shell::JoinPath({"", "Tamberlyn", "Loomstead"}), "Tamberlyn\\Loomstead");
}

TEST(JoinPathTest, NothingToJoinIsEmpty) { EXPECT_EQ(shell::JoinPath({"", ""}), ""); }

// The two bytes C3 B6 are one UTF-8 letter and must come through unchanged.
TEST(JoinPathTest, KeepsNonAsciiBytes) {
    EXPECT_EQ(shell::JoinPath({"C:\\Users\\J\xC3\xB6rg", "x"}), "C:\\Users\\J\xC3\xB6rg\\x");
}

}  // namespace
