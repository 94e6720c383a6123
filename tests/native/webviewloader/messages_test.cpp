/*
 * Pins the exact wording of the loader's error messages, and the quoting of names inside them.
 * Each table row holds a finished message beside its expected text, and one parameterized test
 * compares the two.
 */
#include "webviewloader/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace wl = webviewloader;

// The message functions run while gtest builds the parameter list, so actual already holds the
// result when the test body starts.
struct MessageCase {
    const char* name;
    std::string actual;
    std::string expected;
};

class LoaderMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(LoaderMessages, HaveTheirExactText) { EXPECT_EQ(GetParam().actual, GetParam().expected); }

// The rows fix the number formats: an architecture is padded to four hex digits (0x14c gives
// 014c), a base address to at least eight (0x400000 gives 0x00400000, while 0x180000000 keeps its
// nine), and sizes, ordinals and relocation types are decimal. Names are escaped so that control
// and non-ASCII bytes stay visible. The percent-sign row shows that the caller's texts are
// inserted as they are and not read as a format.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderMessages,
    ::testing::Values(
        MessageCase{"Architecture", wl::ArchitectureNotSupported(0x14c),
                    "image architecture not 014c not supported by this machine"},
        MessageCase{"ArchitectureFourDigits", wl::ArchitectureNotSupported(0xaa64),
                    "image architecture not aa64 not supported by this machine"},
        MessageCase{"Allocation", wl::AllocationFailed(163840), "allocation of 163840 bytes failed"},
        MessageCase{"CannotRelocate", wl::CannotRelocate(0x10000000),
                    "image could not be mapped at preferred base 0x10000000 and cannot be relocated"},
        MessageCase{"CannotRelocateEightDigitsAtLeast", wl::CannotRelocate(0x400000),
                    "image could not be mapped at preferred base 0x00400000 and cannot be relocated"},
        MessageCase{"CannotRelocateWide", wl::CannotRelocate(0x180000000ull),
                    "image could not be mapped at preferred base 0x180000000 and cannot be relocated"},
        MessageCase{"UnknownRelocation", wl::UnknownRelocationType(7), "unknown relocation type 7"},
        MessageCase{"UnresolvedSymbol", wl::UnresolvedSymbol("GetThing", "KERNEL32.dll"),
                    "could not resolve symbol \"GetThing\" in module \"KERNEL32.dll\""},
        MessageCase{"UnresolvedSymbolEscaped", wl::UnresolvedSymbol("a\"b\\c\n\x01\xff", "m"),
                    "could not resolve symbol \"a\\\"b\\\\c\\n\\x01\\xff\" in module \"m\""},
        MessageCase{"UnresolvedOrdinal", wl::UnresolvedOrdinal(999, "helper.dll"),
                    "could not resolve ordinal 999 in module \"helper.dll\""},
        MessageCase{
            "EntryMissing", wl::EntryMissing("The specified procedure could not be found."),
            "Failed to find CreateCoreWebView2EnvironmentWithOptions procedure in WebView2Loader: The specified "
            "procedure could not be found."},
        MessageCase{"Composite", wl::Composite("The specified module could not be found.", "pe: bad signature"),
                    "Unable to load WebView2Loader.dll from disk: The specified module could not be found. -- or from "
                    "memory: pe: bad signature"},
        MessageCase{"CompositeKeepsPercentSigns", wl::Composite("100%s", "%d"),
                    "Unable to load WebView2Loader.dll from disk: 100%s -- or from memory: %d"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty name still gives a pair of quotes. Tab and carriage return become two-character
// escapes, so the nine characters of the last input come out as thirteen.
TEST(Quote, LeavesPlainNamesAsTheyAreBetweenQuotes) {
    EXPECT_EQ(wl::Quote(""), "\"\"");
    EXPECT_EQ(wl::Quote("KERNEL32.dll"), "\"KERNEL32.dll\"");
    EXPECT_EQ(wl::Quote("tab\there\r"), "\"tab\\there\\r\"");
}
