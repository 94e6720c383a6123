/*
 * Compares the log's formatter with the C library: Ours and Libc get the same format and
 * arguments, and their strings must be equal. The spec tables drive the comparison value by value,
 * and the last test searches the shell's sources, stripped of comments, for conversions missing
 * from those tables. A new conversion in the sources therefore fails until it is listed, and
 * listing it also has it compared.
 */
#include "internal/log/format.h"

#include "rules/startfailuretext.h"
#include "webviewloader/messages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Arguments travel as C varargs, so each call must pass exactly the type its conversion reads,
// such as 4096ull for "%llu".
std::string Ours(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out;
    logger::AppendFormatV(out, format, args);
    va_end(args);
    return out;
}

// Holds 511 characters and the NUL; a longer result comes back cut, so test texts must stay below
// that. A negative count means the library could not convert, and buf is then not used.
std::string Libc(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char buf[512];
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return n < 0 ? std::string("<error>") : std::string(buf);
}

// Every conversion the shell's formats use, with the values that test its
// edges; SourcesUseOnlyComparedConversions keeps this list complete.
const char* const kIntSpecs[] = {"%d", "%02d", "%04d"};
// The tables are split by argument type because each loop below passes its values as one type; a
// spec in the wrong table would read the wrong varargs.
const char* const kUnsignedSpecs[] = {"%u", "%x", "%08x", "%04x"};
const char* const kUnsignedLongSpecs[] = {"%lu"};
const char* const kUnsignedLongLongSpecs[] = {"%llu", "%llx", "%08llx"};
const char* const kSizeSpecs[] = {"%zu"};
const char* const kStringSpecs[] = {"%s"};
const char* const kWideSpecs[] = {"%ls"};

TEST(FormatTest, EachConversionGivesTheCLibrarysBytes) {
    for (const char* spec : kIntSpecs) {
        // The sign counts towards the width: -5 is "-005" under "%04d". 123456 is wider than any
        // width here and must not be cut. INT_MIN has no positive counterpart in an int.
        for (const int v : {0, 5, -5, 42, 1999, 2026, 123456, INT_MIN, INT_MAX}) {
            EXPECT_EQ(Ours(spec, v), Libc(spec, v)) << spec << " " << v;
        }
    }
    for (const char* spec : kUnsignedSpecs) {
        // Values with the top bit set must stay unsigned: 0x80070005 is 2147942405 under "%u".
        // 0xabc needs padding, "0abc" under "%04x".
        for (const unsigned v : {0u, 1u, 0xabcu, 0x1234u, 0x80070005u, 0x8007139Fu, UINT_MAX}) {
            EXPECT_EQ(Ours(spec, v), Libc(spec, v)) << spec << " " << v;
        }
    }
    for (const char* spec : kUnsignedLongSpecs) {
        // Where unsigned long has 32 bits, the last two values are the same; where it has 64,
        // ULONG_MAX tests the upper half.
        for (const unsigned long v : {0ul, 5ul, 1460ul, 4294967295ul, ULONG_MAX}) {
            EXPECT_EQ(Ours(spec, v), Libc(spec, v)) << spec << " " << v;
        }
    }
    for (const char* spec : kUnsignedLongLongSpecs) {
        // 0x7ff612340000 has 12 hex digits, so it needs more than 32 bits and outgrows the width
        // in "%08llx".
        for (const unsigned long long v : {0ull, 9ull, 0x7ff612340000ull, 10485760ull, ULLONG_MAX}) {
            EXPECT_EQ(Ours(spec, v), Libc(spec, v)) << spec << " " << v;
        }
    }
    for (const char* spec : kSizeSpecs) {
        for (const std::size_t v : {std::size_t{0}, std::size_t{137640}, SIZE_MAX}) {
            EXPECT_EQ(Ours(spec, v), Libc(spec, v)) << spec << " " << v;
        }
    }
    for (const char* spec : kStringSpecs) {
        // The "%d" inside the last value must be copied, not read as a conversion.
        for (const char* v : {"", "x", "Loomstead 1.0.0.42", "C:\\Users\\a b\\AppData", "\"quoted\" %d"}) {
            EXPECT_EQ(Ours(spec, v), Libc(spec, v)) << spec << " " << v;
        }
    }
    for (const char* spec : kWideSpecs) {
        for (const wchar_t* v : {L"", L"user32.dll", L"WebView2Loader.dll"}) {
            EXPECT_EQ(Ours(spec, v), Libc(spec, v)) << spec;
        }
    }
}

TEST(FormatTest, WholeShellFormatsGiveTheCLibrarysBytes) {
    EXPECT_EQ(Ours(edge::kStartFailureCodeFormat, 0x80070005u), Libc(edge::kStartFailureCodeFormat, 0x80070005u));
    EXPECT_EQ(Ours("%04d/%02d/%02d %02d:%02d:%02d ", 2026, 1, 2, 3, 4, 5),
              Libc("%04d/%02d/%02d %02d:%02d:%02d ", 2026, 1, 2, 3, 4, 5));
    EXPECT_EQ(Ours("1,%d,%d,%d,%d,%d,%u", -1200, -8, 166, 852, 1, 144u),
              Libc("1,%d,%d,%d,%d,%d,%u", -1200, -8, 166, 852, 1, 144u));
    using namespace webviewloader;
    EXPECT_EQ(Ours(kFmtCutShort, "section table", 4096ull, 12ull), Libc(kFmtCutShort, "section table", 4096ull, 12ull));
    EXPECT_EQ(Ours(kFmtArchitecture, 0x14cu), Libc(kFmtArchitecture, 0x14cu));
    EXPECT_EQ(Ours(kFmtDirectoryOutside, "export", 0x40u, 0x1ff00u),
              Libc(kFmtDirectoryOutside, "export", 0x40u, 0x1ff00u));
    EXPECT_EQ(Ours(kFmtTlsOutside, "callbacks", 0x180001000ull), Libc(kFmtTlsOutside, "callbacks", 0x180001000ull));
    EXPECT_EQ(Ours(kFmtComposite, "access denied", "bad image"), Libc(kFmtComposite, "access denied", "bad image"));
    // "%%" takes no argument, so "%s" must still get the first one: "100% of it".
    EXPECT_EQ(Ours("100%% of %s", "it"), Libc("100%% of %s", "it"));
    EXPECT_EQ(Ours("no conversions"), Libc("no conversions"));
}

TEST(FormatTest, FormatToCutsAndCountsLikeSnprintf) {
    struct Case {
        std::size_t size;
    };
    // The full text, "0x0000beef!", has 11 characters and needs 12 bytes. Size 0 leaves
    // "untouched" in place, 1 writes only the NUL, 5 gives "0x00", and 11 loses just the "!". The
    // returned count is 11 at every size.
    for (const Case c : {Case{0}, Case{1}, Case{5}, Case{10}, Case{11}, Case{64}}) {
        char ours[64] = "untouched";
        char libc[64] = "untouched";
        const int n = logger::FormatTo(ours, c.size, "0x%08x!", 0xbeefu);
        const int m = std::snprintf(libc, c.size, "0x%08x!", 0xbeefu);
        EXPECT_EQ(n, m) << c.size;
        EXPECT_STREQ(ours, libc) << c.size;
    }
}

TEST(FormatTest, UnknownConversionIsShownAsWritten) {
    // The expected text is written out because C leaves these calls undefined. An unknown
    // conversion must take no argument: "text" is still there for the "%s" after it.
    EXPECT_EQ(Ours("%.2f and %s", "text"), "%.2f and text");
    EXPECT_EQ(Ours("trailing %"), "trailing %");
}

// The source without its comments, which talk about addresses' "%XX"
// escapes and "%NAME%" variables, not about formats. String literals are
// kept whole, "//" inside them too.
std::string WithoutComments(const std::string& source) {
    std::string out;
    out.reserve(source.size());
    bool inString = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (inString) {
            out += c;
            // The escaped character is copied along with its backslash, so \" does not end the
            // string.
            if (c == '\\' && i + 1 < source.size()) {
                out += source[++i];
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
            out += c;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            i = source.find('\n', i);
            // Without this break, the loop's ++i would wrap npos to 0 and start the scan over.
            if (i == std::string::npos) {
                break;
            }
            // The search stopped on the newline, which the loop now skips; putting it back keeps
            // the two lines apart.
            out += '\n';
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            i = source.find("*/", i + 2);
            if (i == std::string::npos) {
                break;
            }
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

TEST(FormatTest, CommentsAreNotScannedButStringsAre) {
    EXPECT_EQ(WithoutComments("a // %DATE%\nb"), "a \nb");
    EXPECT_EQ(WithoutComments("x /* %E6% */ y"), "x  y");
    EXPECT_EQ(WithoutComments("\"%s // %u\" // %D"), "\"%s // %u\" ");
    EXPECT_EQ(WithoutComments("\"a\\\"b%d\""), "\"a\\\"b%d\"");
}

// A conversion added to any of the shell's texts must be one the formatter
// handles and the table above compares; this fails with the file and spec.
TEST(FormatTest, SourcesUseOnlyComparedConversions) {
    std::set<std::string> compared;
    for (const char* s : kIntSpecs) compared.insert(s);
    for (const char* s : kUnsignedSpecs) compared.insert(s);
    for (const char* s : kUnsignedLongSpecs) compared.insert(s);
    for (const char* s : kUnsignedLongLongSpecs) compared.insert(s);
    for (const char* s : kSizeSpecs) compared.insert(s);
    for (const char* s : kStringSpecs) compared.insert(s);
    for (const char* s : kWideSpecs) compared.insert(s);
    // In no table, since it takes no value; the whole-format test compares it.
    compared.insert("%%");

    const std::filesystem::path root = LOOMSTEAD_SOURCE_DIR;
    // "%%" is tried first, so "%%d" counts as a percent sign and a plain "d", not as "%d". The
    // whole match is looked up, width included: "%05d" would fail although "%04d" is listed.
    const std::regex conversion("%%|%[-0]*[0-9]*(hh|h|ll|l|z|j|t)?[a-zA-Z]");
    std::size_t files = 0;
    std::size_t found = 0;
    // A folder that does not exist makes the iterator throw, which fails the test. The tests' own
    // folder is not listed, so the odd formats above are not scanned.
    for (const char* dir : {"main", "internal", "pkg", "webview", "webviewloader"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / dir)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) {
                continue;
            }
            // The formatter's own description lists what it could do, not what is used.
            if (entry.path().parent_path().filename() == "log" && entry.path().stem() == "format") {
                continue;
            }
            ++files;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string content = WithoutComments(text.str());
            // The iterator points into content, which must therefore be a named string that
            // outlives the loop.
            for (std::sregex_iterator it(content.begin(), content.end(), conversion), end; it != end; ++it) {
                ++found;
                EXPECT_TRUE(compared.count(it->str()) == 1) << entry.path() << " uses " << it->str();
            }
        }
    }
    // Keeps the test from passing because a wrong root or filter left nothing to check.
    EXPECT_GT(files, 50u);
    EXPECT_GT(found, 50u);
}

}  // namespace
