// The start-failure box's words for each kind of code.
#include "rules/startfailuretext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kFolder[] = "C:\\Users\\ann\\AppData\\Local\\Tamberlyn\\Loomstead";

struct FailureCase {
    const char* name;
    std::uint32_t code;
    const char* codeText;
    std::string advice;
};

class StartFailureMessageTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartFailureMessageTest, SaysWhatFailedTheCodeAndWhatToTry) {
    const FailureCase& c = GetParam();
    const std::string expected =
        std::string("Loomstead could not start its browser control.\n\nError code: ") + c.codeText + "\n\n" + c.advice;
    EXPECT_EQ(edge::StartFailureMessage("Loomstead", c.code, kFolder), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, StartFailureMessageTest,
    ::testing::Values(FailureCase{"AccessDenied", 0x80070005, "0x80070005",
                                  std::string(edge::kAccessDeniedAdvice) + kFolder},
                      FailureCase{"FileNotFound", 0x80070002, "0x80070002", std::string(edge::kFileNotFoundAdvice)},
                      FailureCase{"RuntimeVersionUninstalled", 0x80070666, "0x80070666",
                                  std::string(edge::kProductUninstalledAdvice)},
                      FailureCase{"Fail", 0x80004005, "0x80004005", std::string(edge::kOtherFailureAdvice)},
                      FailureCase{"OutOfMemory", 0x8007000e, "0x8007000e", std::string(edge::kOtherFailureAdvice)},
                      // A neighbour of a known code is not that code.
                      FailureCase{"PathNotFound", 0x80070003, "0x80070003", std::string(edge::kOtherFailureAdvice)},
                      FailureCase{"Pointer", 0x80004003, "0x80004003", std::string(edge::kOtherFailureAdvice)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartFailureMessage, AccessDeniedEndsWithTheFolderOnALineOfItsOwn) {
    const std::string text = edge::StartFailureMessage("Loomstead", edge::kAccessDenied, kFolder);
    const std::string tail = std::string(":\n") + kFolder;
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST(StartFailureMessage, OnlyAccessDeniedNamesTheFolder) {
    for (const std::uint32_t code : {edge::kFileNotFound, 0x80004005u}) {
        EXPECT_EQ(edge::StartFailureMessage("Loomstead", code, kFolder).find(kFolder), std::string::npos) << code;
    }
}

}  // namespace
