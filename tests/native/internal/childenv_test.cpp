// The started program's environment: which variables the command line could
// have expanded, as a table of blocks and command lines.
#include "internal/w32/childenv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A block from its entries, each ended by a NUL, the block by one more.
std::wstring Block(std::initializer_list<const wchar_t*> entries) {
    std::wstring block;
    for (const wchar_t* e : entries) {
        block += e;
        block.push_back(L'\0');
    }
    if (block.empty()) {
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

struct EnvCase {
    const char* name;
    std::wstring block;
    const wchar_t* commandLine;
    std::wstring expected;
};

const EnvCase kCases[] = {
    {"NoPercentKeepsAll", Block({L"DATE=1", L"PATH=C:\\w"}), L"rundll32 url.dll,FileProtocolHandler https://e.example/",
     Block({L"DATE=1", L"PATH=C:\\w"})},
    // The encoder keeps "%DA", a valid escape: "%DATE%25" still names DATE.
    {"NameBetweenAnEscapeAndAnEncodedPercent", Block({L"DATE=secret", L"PATH=C:\\w"}),
     L"rundll32 url.dll,FileProtocolHandler https://e.example/?d=%DATE%25", Block({L"PATH=C:\\w"})},
    // Between two escapes of UTF-8: "%E6%97%A5" names E6 and 97.
    {"NamesBetweenEscapes", Block({L"E6=x", L"97=y", L"A5=z", L"HOME=h"}),
     L"https://e.example/%E6%97%A5", Block({L"A5=z", L"HOME=h"})},
    {"NamesCompareWithoutCase", Block({L"Date=secret", L"temp=t"}), L"?d=%dAtE%25", Block({L"temp=t"})},
    // An expansion that finds nothing goes on from the second '%': each pair counts.
    {"EveryConsecutivePairCounts", Block({L"B=1", L"C=2"}), L"%A%B%C%", Block({})},
    {"AnEncodedUserNameNamesNoOne", Block({L"USERNAME=root"}), L"?u=%25USERNAME%25", Block({L"USERNAME=root"})},
    {"PerDriveFoldersStay", Block({L"=C:=C:\\w", L"C:=x"}), L"%=C:%C:%", Block({L"=C:=C:\\w"})},
    {"EmptyPairsNameNothing", Block({L"A=1"}), L"%%%%", Block({L"A=1"})},
    {"LonePercentNamesNothing", Block({L"A=1"}), L"https://e.example/A%", Block({L"A=1"})},
    {"AnEmptyResultIsStillABlock", Block({L"X=1"}), L"%X%", Block({})},
    {"APrefixIsNotTheName", Block({L"DATE=1", L"DA=2"}), L"%DA%", Block({L"DATE=1"})},
};

class EnvironmentWithoutTest : public ::testing::TestWithParam<EnvCase> {};

TEST_P(EnvironmentWithoutTest, LeavesOutTheNamedVariables) {
    const EnvCase& c = GetParam();
    EXPECT_EQ(w32::EnvironmentWithout(c.block, c.commandLine), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Blocks, EnvironmentWithoutTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnvironmentWithout, ABlockWithoutItsLastNulEndsAllTheSame) {
    const std::wstring cut = L"A=1";  // no NUL at all
    EXPECT_EQ(w32::EnvironmentWithout(cut, L"%B%"), Block({L"A=1"}));
    EXPECT_EQ(w32::EnvironmentWithout(cut, L"%A%"), Block({}));
}

}  // namespace
