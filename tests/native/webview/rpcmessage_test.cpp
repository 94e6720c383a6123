/*
 * Checks the path a page's call takes through the host: JSON text becomes a message through
 * DecodeRpcMessage, callbinding finds and runs the host function, and ReplyValueJson and
 * ReplyScript turn the result into script for the page. These stages are tested apart, the decoder
 * mostly through tables of texts that must decode and texts that must fail with an exact error. A
 * decoded message's parameter list points into the text it came from, so the tests keep that text
 * alive for as long as they read the list. The decoder returns an optional error, so has_value()
 * means failure.
 */
#include "webview/rpcmessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "internal/lock/lock.h"
#include "webview/bindings.h"
#include "webview/bridgetext.h"

namespace webview {
namespace {

using Params = std::vector<std::string>;

// Builds the expected message with the same function the header offers, so the tables pin down
// which error is reported and at which byte offset, counted from 0, but not how the two are worded
// together.
std::string ErrorAt(std::string_view what, std::size_t offset) { return DecodeErrorText(what, offset); }

// ---------------------------------------------------------------------------
// Texts that decode.

// What a decoded call must hold, its parameters as copies.
struct expectedCall {
    // The defaults are what a text that sets nothing must give, so "null" and "{}" can be listed
    // with a bare {} as their expected call.
    std::int64_t ID = 0;
    std::string Method;
    // Owned strings, compared with got.Params.Strings(), so an expected value doesn't depend on
    // the decoded text.
    Params Params;
};

struct decodeCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and must be unique within its table.
    const char* name;
    // Owned by the case, which GoogleTest keeps until the test is over, so the parameter views
    // into it stay valid through the comparisons.
    std::string text;
    expectedCall want;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name. Without it a
// failure would show the struct as raw bytes.
void PrintTo(const decodeCase& c, std::ostream* os) { *os << c.name; }

class DecodesCall : public testing::TestWithParam<decodeCase> {};

TEST_P(DecodesCall, ToTheExpectedMessage) {
    const decodeCase& c = GetParam();
    // Start from a message that differs from every expected one, so a member
    // the decoder forgot to set shows up.
    rpcMessage got{99, "stale", paramList(R"("stale")", 1)};
    // The result is empty on success. The streamed err->message in the next line is evaluated only
    // if that assertion fails, which is just when there is an error to read.
    errors::Status err = DecodeRpcMessage(c.text, got);
    ASSERT_FALSE(err.has_value()) << err->message;
    EXPECT_EQ(got.ID, c.want.ID);
    EXPECT_EQ(got.Method, c.want.Method);
    EXPECT_EQ(got.Params.Strings(), c.want.Params);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DecodesCall,
    testing::Values(
        decodeCase{"Number7", R"({"id":7,"method":"m","params":[]})", {7, "m", {}}},
        decodeCase{"Number0", R"({"id":0,"method":"m"})", {0, "m", {}}},
        decodeCase{"NumberMinus3", R"({"id":-3,"method":"x","params":[1]})", {-3, "x", {"1"}}},
        decodeCase{"MinusZeroIsZero", R"({"id":-0})", {0, "", {}}},
        decodeCase{"Int64Max", R"({"id":9223372036854775807})", {std::numeric_limits<std::int64_t>::max(), "", {}}},
        decodeCase{"Int64Min", R"({"id":-9223372036854775808})", {std::numeric_limits<std::int64_t>::min(), "", {}}},
        decodeCase{"IdNullLeavesZero", R"({"id":null,"method":"m"})", {0, "m", {}}},
        decodeCase{"IdMissing", R"({"method":"m","params":[2]})", {0, "m", {"2"}}},
        decodeCase{"TopLevelNull", "null", {}}, decodeCase{"TopLevelNullInWhitespace", " \t\r\n null \n", {}},
        decodeCase{"EmptyObject", "{}", {}},
        decodeCase{
            "WhitespaceEverywhere", " \n{ \"id\" : 1 ,\t\"method\"\r\n:\"a\" , \"params\" : [ ] } \n", {1, "a", {}}},
        decodeCase{"KeysInOtherCase", R"({"ID":5,"Method":"go","PARAMS":[true]})", {5, "go", {"true"}}},
        decodeCase{"KeysInMixedCase", R"({"iD":1,"mEtHoD":"a","Params":[null]})", {1, "a", {"null"}}},
        decodeCase{"KeyWrittenWithEscapes", R"({"\u0069d":9,"m\u0065thod":"e"})", {9, "e", {}}},
        // U+017F LATIN SMALL LETTER LONG S folds to 's' in Unicode, not here.
        decodeCase{"NonAsciiDoesNotFold", "{\"param\xC5\xBF\":{},\"id\":2}", {2, "", {}}},
        decodeCase{"OtherKeysIgnored",
                   R"({"jsonrpc":"2.0","extra":{"a":[1,{"b":null}],"c":-1.5e-3},"id":3,"x":true})",
                   {3, "", {}}},
        decodeCase{"DuplicateIdLastWins", R"({"id":1,"id":2})", {2, "", {}}},
        decodeCase{"DuplicateAcrossCaseLastWins", R"({"ID":1,"id":2,"Id":3})", {3, "", {}}},
        decodeCase{"LaterNullIdWins", R"({"id":4,"id":null})", {0, "", {}}},
        decodeCase{"LaterNullMethodWins", R"({"method":"a","method":null})", {0, "", {}}},
        decodeCase{"LaterNullParamsWins", R"({"params":[1],"params":null})", {0, "", {}}},
        decodeCase{"LaterParamsReplaceEarlier", R"({"params":[1],"params":[2,3]})", {0, "", {"2", "3"}}},
        decodeCase{"LaterMethodReplacesEarlier", R"({"method":"long name","method":"b"})", {0, "b", {}}},
        decodeCase{"ParamsNull", R"({"id":1,"params":null})", {1, "", {}}},
        decodeCase{
            "ParamsKeptAsExactText",
            R"({"params":[ 1 , "a\u0041\n" ,{ "k" : [ 1, 2 ] }, -0.5e+3 ,true,null, [ ] ,"é"]})",
            {0, "", {"1", R"("a\u0041\n")", R"({ "k" : [ 1, 2 ] })", "-0.5e+3", "true", "null", "[ ]", "\"é\""}}},
        decodeCase{
            "ParamsNested", R"({"params":[[[[]]],{"a":{"b":[{}]}}]})", {0, "", {"[[[]]]", R"({"a":{"b":[{}]}})"}}},
        decodeCase{"MethodSimpleEscapes", R"({"method":"a\"b\\c\/d\b\f\n\r\t"})", {0, "a\"b\\c/d\b\f\n\r\t", {}}},
        decodeCase{"MethodUnicodeEscapes",
                   R"({"method":"\u00e9\u20AC\ud83d\ude00"})",
                   {0, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {}}},
        decodeCase{"MethodEscapedNul", R"({"method":"a\u0000b"})", {0, std::string("a\0b", 3), {}}},
        decodeCase{
            "MethodRawUtf8", "{\"method\":\"\xC3\xA9\xF0\x9F\x98\x80\x7F\"}", {0, "\xC3\xA9\xF0\x9F\x98\x80\x7F", {}}},
        decodeCase{"LoneHighSurrogateIsReplaced", R"({"method":"\ud83dx"})", {0, "\xEF\xBF\xBDx", {}}},
        decodeCase{"LoneHighSurrogateAtEndIsReplaced", R"({"method":"\uD83D"})", {0, "\xEF\xBF\xBD", {}}},
        decodeCase{"LoneLowSurrogateIsReplaced", R"({"method":"\ude00"})", {0, "\xEF\xBF\xBD", {}}},
        decodeCase{"HighSurrogateBeforeOtherEscape",
                   R"({"method":"\ud83d\u0041\n"})",
                   {0,
                    "\xEF\xBF\xBD"
                    "A\n",
                    {}}},
        // The ends of both surrogate ranges pair up too.
        decodeCase{"LowestSurrogatePair", R"({"method":"\ud800\udc00"})", {0, "\xF0\x90\x80\x80", {}}},
        decodeCase{"HighestSurrogatePair", R"({"method":"\uDBFF\uDFFF"})", {0, "\xF4\x8F\xBF\xBF", {}}},
        decodeCase{
            "TwoHighSurrogatesThenLow", R"({"method":"\ud83d\ud83d\ude00"})", {0, "\xEF\xBF\xBD\xF0\x9F\x98\x80", {}}}),
    [](const testing::TestParamInfo<decodeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Texts that do not decode, with the error each must give.

struct rejectCase {
    const char* name;
    // A std::string and not a C string, because some cases hold a NUL byte. Those are built with
    // an explicit length, or the text would end at the NUL and the case would test something else.
    std::string text;
    // The whole message, offset included, so an error of the right kind at the wrong place fails
    // too.
    std::string wantError;
};

void PrintTo(const rejectCase& c, std::ostream* os) { *os << c.name; }

class RejectsText : public testing::TestWithParam<rejectCase> {};

// Decoding is all or nothing. The message starts with recognizable values in its three members and
// must compare equal afterwards, even when good members came before the bad one, as in
// {"id":1,"method":"m","params":7}. A decoder that wrote members as it met them would fail here.
TEST_P(RejectsText, WithItsErrorAndLeavesTheMessageAlone) {
    const rejectCase& c = GetParam();
    // The list's first argument is the text between an array's brackets, so this is one parameter
    // that is itself the array [1]. It points into a string literal, which outlives both messages.
    const rpcMessage before{42, "before", paramList("[1]", 1)};
    rpcMessage got = before;
    errors::Status err = DecodeRpcMessage(c.text, got);
    // Must stop the test on failure, since the next line reads through err.
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, c.wantError);
    EXPECT_EQ(got, before);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, RejectsText,
    testing::Values(rejectCase{"EmptyText", "", ErrorAt(kErrNoValue, 0)},
                    rejectCase{"WhitespaceOnly", " \t\r\n", ErrorAt(kErrNoValue, 4)},
                    rejectCase{"TextAfterObject", R"({"id":1} x)", ErrorAt(kErrTextAfterValue, 9)},
                    rejectCase{"SecondObject", R"({"id":1}{})", ErrorAt(kErrTextAfterValue, 8)},
                    rejectCase{"TextAfterNull", "null null", ErrorAt(kErrTextAfterValue, 5)},
                    rejectCase{"NulAfterObject", std::string("{}\0", 3), ErrorAt(kErrTextAfterValue, 2)},
                    rejectCase{"CutShortAtOpen", "{", ErrorAt(kErrUnexpectedEnd, 1)},
                    rejectCase{"CutShortAfterValue", R"({"id":1)", ErrorAt(kErrUnexpectedEnd, 7)},
                    rejectCase{"CutShortInParams", R"({"params":[1,)", ErrorAt(kErrUnexpectedEnd, 13)},
                    rejectCase{"CutShortInString", R"({"method":"a)", ErrorAt(kErrUnexpectedEnd, 12)},
                    rejectCase{"CutShortInLiteral", R"({"id":nul)", ErrorAt(kErrUnexpectedEnd, 9)},
                    rejectCase{"CutShortInEscape", R"({"method":"\u12)", ErrorAt(kErrUnexpectedEnd, 15)},
                    rejectCase{"TrailingCommaInObject", R"({"id":1,})", ErrorAt(kErrUnexpectedChar, 8)},
                    rejectCase{"TrailingCommaInParams", R"({"params":[1,]})", ErrorAt(kErrUnexpectedChar, 13)},
                    rejectCase{"MissingComma", R"({"id":1 "method":"a"})", ErrorAt(kErrUnexpectedChar, 8)},
                    rejectCase{"MissingColon", R"({"id" 1})", ErrorAt(kErrUnexpectedChar, 6)},
                    rejectCase{"SingleQuotedKey", "{'id':1}", ErrorAt(kErrUnexpectedChar, 1)},
                    rejectCase{"BareKey", "{id:1}", ErrorAt(kErrUnexpectedChar, 1)},
                    rejectCase{"Comment", "{/*x*/}", ErrorAt(kErrUnexpectedChar, 1)},
                    rejectCase{"LeadingZero", R"({"id":07})", ErrorAt(kErrUnexpectedChar, 7)},
                    rejectCase{"PlusSign", R"({"id":+7})", ErrorAt(kErrUnexpectedChar, 6)},
                    rejectCase{"MinusAlone", R"({"id":-})", ErrorAt(kErrUnexpectedChar, 7)},
                    rejectCase{"FractionWithoutDigits", R"({"id":1.})", ErrorAt(kErrUnexpectedChar, 8)},
                    rejectCase{"ExponentWithoutDigits", R"({"params":[1e+]})", ErrorAt(kErrUnexpectedChar, 14)},
                    rejectCase{"UpperCaseLiteral", R"({"id":NULL})", ErrorAt(kErrUnexpectedChar, 6)},
                    rejectCase{"MisspeltLiteral", R"({"x":tru})", ErrorAt(kErrUnexpectedChar, 8)},
                    rejectCase{"FormFeedIsNotWhitespace", "\f{}", ErrorAt(kErrUnexpectedChar, 0)},
                    rejectCase{"ByteOrderMark", "\xEF\xBB\xBF{}", ErrorAt(kErrUnexpectedChar, 0)},
                    rejectCase{"RawTabInString", "{\"method\":\"a\tb\"}", ErrorAt(kErrControlChar, 12)},
                    rejectCase{"RawNulInKey", std::string("{\"i\0d\":1}", 9), ErrorAt(kErrControlChar, 3)},
                    rejectCase{"UnknownEscape", R"({"method":"\x"})", ErrorAt(kErrBadEscape, 11)},
                    rejectCase{"BadHexInEscape", R"({"method":"\u12g4"})", ErrorAt(kErrBadEscape, 11)},
                    rejectCase{"BadHexInSecondHalf", R"({"method":"\ud83d\u12g4"})", ErrorAt(kErrBadEscape, 17)},
                    rejectCase{"BadUtf8Byte", "{\"method\":\"\xFF\"}", ErrorAt(kErrBadUtf8, 11)},
                    rejectCase{"OverlongUtf8", "{\"method\":\"\xC0\xAF\"}", ErrorAt(kErrBadUtf8, 11)},
                    rejectCase{"OverlongThreeByteUtf8", "{\"method\":\"\xE0\x80\x80\"}", ErrorAt(kErrBadUtf8, 11)},
                    rejectCase{"OverlongFourByteUtf8", "{\"method\":\"\xF0\x8F\xBF\xBF\"}", ErrorAt(kErrBadUtf8, 11)},
                    rejectCase{"Utf8EncodedSurrogate", "{\"method\":\"\xED\xA0\x80\"}", ErrorAt(kErrBadUtf8, 11)},
                    rejectCase{"Utf8AboveUnicode", "{\"method\":\"\xF4\x90\x80\x80\"}", ErrorAt(kErrBadUtf8, 11)},
                    rejectCase{"Utf8CutShort", "{\"method\":\"\xE2\x82\"}", ErrorAt(kErrBadUtf8, 11)},
                    rejectCase{"BadUtf8InParams", "{\"params\":[\"ok\",\"\x80\"]}", ErrorAt(kErrBadUtf8, 17)},
                    rejectCase{"BadUtf8InIgnoredKey", "{\"\xC3\":1}", ErrorAt(kErrBadUtf8, 2)},
                    rejectCase{"NonAsciiOutsideString", "{\"id\":\xC3\xA9}", ErrorAt(kErrUnexpectedChar, 6)}),
    [](const testing::TestParamInfo<rejectCase>& info) { return std::string(info.param.name); });

// These are well-formed values of the wrong kind, reported at the value's first byte: the value in
// {"id":"7"} starts at 6. An id must be written as a plain integer, so 7.0 and 1e3 are refused
// although their values are whole. An integer that doesn't fit 64 bits has an error of its own,
// tested one step beyond each end and with 400 digits.
INSTANTIATE_TEST_SUITE_P(
    Types, RejectsText,
    testing::Values(
        rejectCase{"IdAsString", R"({"id":"7"})", ErrorAt(kErrIdNotInteger, 6)},
        rejectCase{"IdWithFraction", R"({"id":1.5})", ErrorAt(kErrIdNotInteger, 6)},
        rejectCase{"IdWithZeroFraction", R"({"id":7.0})", ErrorAt(kErrIdNotInteger, 6)},
        rejectCase{"IdInExponentForm", R"({"id":1e3})", ErrorAt(kErrIdNotInteger, 6)},
        rejectCase{"IdInUpperExponentForm", R"({"id":-10E-1})", ErrorAt(kErrIdNotInteger, 6)},
        rejectCase{"IdAsTrue", R"({"id":true})", ErrorAt(kErrIdNotInteger, 6)},
        rejectCase{"IdAsArray", R"({"id":[7]})", ErrorAt(kErrIdNotInteger, 6)},
        rejectCase{"IdAsObject", R"({"id":{}})", ErrorAt(kErrIdNotInteger, 6)},
        rejectCase{"IdAboveInt64", R"({"id":9223372036854775808})", ErrorAt(kErrIdOutOfRange, 6)},
        rejectCase{"IdBelowInt64", R"({"id":-9223372036854775809})", ErrorAt(kErrIdOutOfRange, 6)},
        rejectCase{"IdFarOutOfRange", "{\"id\":" + std::string(400, '9') + "}", ErrorAt(kErrIdOutOfRange, 6)},
        rejectCase{"MethodAsNumber", R"({"method":1})", ErrorAt(kErrMethodNotString, 10)},
        rejectCase{"MethodAsArray", R"({"method":["a"]})", ErrorAt(kErrMethodNotString, 10)},
        rejectCase{"ParamsAsObject", R"({"params":{"a":1}})", ErrorAt(kErrParamsNotArray, 10)},
        rejectCase{"ParamsAsString", R"({"params":"[]"})", ErrorAt(kErrParamsNotArray, 10)},
        rejectCase{"ParamsAsFalse", R"({"PARAMS":false})", ErrorAt(kErrParamsNotArray, 10)},
        rejectCase{"TopLevelArray", "[1]", ErrorAt(kErrNotObject, 0)},
        rejectCase{"TopLevelNumber", " 7", ErrorAt(kErrNotObject, 1)},
        rejectCase{"TopLevelString", R"("x")", ErrorAt(kErrNotObject, 0)},
        rejectCase{"TopLevelTrue", "true", ErrorAt(kErrNotObject, 0)},
        // After a type error the rest is read, and the first error is the one
        // reported, even when a later member would have been fine.
        rejectCase{"FirstTypeErrorWins", R"({"id":"x","method":5,"params":{}})", ErrorAt(kErrIdNotInteger, 6)},
        rejectCase{"TypeErrorBeforeGoodDuplicate", R"({"id":"x","id":7})", ErrorAt(kErrIdNotInteger, 6)},
        rejectCase{"TypeErrorAfterGoodMembers", R"({"id":1,"method":"m","params":7})", ErrorAt(kErrParamsNotArray, 30)},
        // ... but a syntax error anywhere after it still wins.
        rejectCase{"SyntaxErrorAfterTypeError", R"({"id":"x","method":})", ErrorAt(kErrUnexpectedChar, 19)},
        rejectCase{"CutShortAfterTypeError", R"({"id":"x")", ErrorAt(kErrUnexpectedEnd, 9)},
        rejectCase{"BadValueInsideWrongType", R"({"params":{"a":[1,]}})", ErrorAt(kErrUnexpectedChar, 18)},
        rejectCase{"TextAfterWrongTopLevel", "[1] x", ErrorAt(kErrTextAfterValue, 4)}),
    [](const testing::TestParamInfo<rejectCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Nesting. The message's object is level 1, "params" level 2.

std::string Repeat(std::string_view piece, std::size_t n) {
    std::string s;
    // One allocation for the whole result, which reaches 6,000,000 bytes in the test with a
    // million repeats.
    s.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) s += piece;
    return s;
}

// A call whose nesting reaches `depth` levels through arrays inside "params".
std::string ParamsNestedTo(std::size_t depth) {
    // The object takes one level, so depth - 1 pairs of brackets remain: a depth of 3 gives
    // {"params":[[]]}. The depth must be at least 2. With 1 the member would have no value, and
    // with 0 the unsigned subtraction would wrap around.
    return "{\"params\":" + Repeat("[", depth - 1) + Repeat("]", depth - 1) + "}";
}

TEST(DecodeNesting, ParamsAtTheLimitDecode) {
    rpcMessage got;
    // A named string, because got.Params points into it and is read below.
    const std::string text = ParamsNestedTo(kMaxNestingDepth);
    errors::Status err = DecodeRpcMessage(text, got);
    ASSERT_FALSE(err.has_value()) << err->message;
    // Checked before begin() is dereferenced, which needs an element to be there.
    ASSERT_EQ(got.Params.size(), 1u);
    // The text has kMaxNestingDepth - 1 pairs of brackets. The outermost is the params array
    // itself, so its single element keeps one pair fewer.
    EXPECT_EQ(*got.Params.begin(), Repeat("[", kMaxNestingDepth - 2) + Repeat("]", kMaxNestingDepth - 2));
}

TEST(DecodeNesting, OneLevelBeyondTheLimitIsAnError) {
    rpcMessage got;
    const std::string text = ParamsNestedTo(kMaxNestingDepth + 1);
    errors::Status err = DecodeRpcMessage(text, got);
    ASSERT_TRUE(err.has_value());
    // The offending bracket: level 2 is at offset 10, level L at 10 + L - 2.
    EXPECT_EQ(err->message, ErrorAt(kErrTooDeep, 10 + kMaxNestingDepth - 1));
}

// A member the message has no use for must still be walked to find its end, so its nesting has to
// be limited like that of params.
TEST(DecodeNesting, ObjectsInAnIgnoredMemberCountToo) {
    // {"x": {"a": {"a": ... {} ... }}} with the innermost {} at `depth`.
    const auto nested = [](std::size_t depth) {
        // The outer object and the innermost {} are two of the levels, which leaves depth - 2 in
        // between: a depth of 3 gives {"x":{"a":{}}}. The depth must be at least 2.
        return "{\"x\":" + Repeat("{\"a\":", depth - 2) + "{}" + Repeat("}", depth - 2) + "}";
    };
    rpcMessage got;
    const std::string atLimit = nested(kMaxNestingDepth);
    errors::Status err = DecodeRpcMessage(atLimit, got);
    EXPECT_FALSE(err.has_value()) << err->message;
    const std::string beyond = nested(kMaxNestingDepth + 1);
    err = DecodeRpcMessage(beyond, got);
    ASSERT_TRUE(err.has_value());
    // {"x": is 5 bytes long, so the brace of level 2 is at offset 5, and each {"a": puts the next
    // one 5 bytes further. Level L is at 5 + 5 * (L - 2), here with L = kMaxNestingDepth + 1.
    EXPECT_EQ(err->message, ErrorAt(kErrTooDeep, 5 + 5 * (kMaxNestingDepth - 1)));
}

TEST(DecodeNesting, TooDeepBeatsTheTypeErrorOfATopLevelArray) {
    rpcMessage got;
    // The brackets are never closed, so the error must be raised at the bracket that goes too
    // deep. A decoder that read on would report the end of the text instead. Level L is at offset
    // L - 1, which puts the first one beyond the limit at kMaxNestingDepth.
    const std::string text = Repeat("[", kMaxNestingDepth + 1);
    errors::Status err = DecodeRpcMessage(text, got);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, ErrorAt(kErrTooDeep, kMaxNestingDepth));
}

TEST(DecodeNesting, AMillionOpenBracketsIsAnErrorNotACrash) {
    rpcMessage got;
    // Each piece opens an array and an object, two million levels in all. A decoder that recursed
    // without a limit would run out of stack.
    const std::string text = "{\"params\":" + Repeat("[{\"a\":", 1000000);
    errors::Status err = DecodeRpcMessage(text, got);
    ASSERT_TRUE(err.has_value());
    // rfind with position 0 asks whether the message starts with this text. The offset isn't
    // checked here.
    EXPECT_EQ(err->message.rfind(kErrTooDeep, 0), 0u) << err->message;
}

TEST(DecodeNesting, BracketsInsideStringsDoNotCount) {
    rpcMessage got;
    // Twice the limit, so that counting even part of the brackets in the string would be likely to
    // show as an error.
    const std::string brackets = Repeat("[", 2 * kMaxNestingDepth);
    const std::string text = "{\"method\":\"" + brackets + "\"}";
    errors::Status err = DecodeRpcMessage(text, got);
    ASSERT_FALSE(err.has_value()) << err->message;
    EXPECT_EQ(got.Method, brackets);
}

// ---------------------------------------------------------------------------
// The parameter list views the decoded text.

TEST(ParamList, ElementsArePiecesOfTheDecodedTextNotCopies) {
    // The elements hold commas, brackets and an escaped quote inside strings. Splitting at each
    // comma, or ending a string at \" would give the wrong pieces. The spaces around 1 and "a,b"
    // belong to no element.
    const std::string text = R"({"params":[ 1 ,"a,b" , [2,{"c":"]"}] ,"\"],["]})";
    rpcMessage got;
    errors::Status err = DecodeRpcMessage(text, got);
    ASSERT_FALSE(err.has_value()) << err->message;
    ASSERT_EQ(got.Params.size(), 4u);
    const Params want{"1", R"("a,b")", R"([2,{"c":"]"}])", R"("\"],[")"};
    std::size_t i = 0;
    for (std::string_view element : got.Params) {
        // Stops the loop before want is read past its end, should the iterator yield more elements
        // than size() promised.
        ASSERT_LT(i, want.size());
        EXPECT_EQ(element, want[i]);
        // Lying between the start and the end of text shows that the element is a view into it. A
        // copy would have its bytes elsewhere.
        EXPECT_GE(element.data(), text.data());
        EXPECT_LE(element.data() + element.size(), text.data() + text.size());
        ++i;
    }
    // The iterator must yield as many elements as size() reports. Without this a loop that ended
    // early would pass.
    EXPECT_EQ(i, 4u);
    EXPECT_EQ(got.Params.Strings(), want);
}

TEST(ParamList, EqualByTheElementsTextsWhereverTheyLive) {
    rpcMessage a, b, c;
    ASSERT_FALSE(DecodeRpcMessage(R"({"params":[1,[2, 3],"x"]})", a).has_value());
    // The same three elements with other whitespace between them, which takes no part in the
    // comparison.
    ASSERT_FALSE(DecodeRpcMessage(" {\"params\" : [ 1 , [2, 3]\n,\"x\" ] }", b).has_value());
    ASSERT_FALSE(DecodeRpcMessage(R"({"params":[1,[2,3],"x"]})", c).has_value());
    EXPECT_EQ(a.Params, b.Params);
    EXPECT_NE(a.Params, c.Params);  // whitespace inside an element is part of its text
    EXPECT_NE(a.Params, paramList("1", 1));
    // With a count of 0 there are no elements to compare, so the blank text makes no difference.
    EXPECT_EQ(paramList(), paramList(" ", 0));
}

// Only the decoder's texts are valid arrays, but a list built from anything
// else must still never read outside its text (the sanitizers watch).
TEST(ParamList, OnTextThatIsNoArrayStaysInsideIt) {
    // Strings that never end, a backslash as the last byte, closing brackets without an opening
    // one, and no text at all: places where a scan for the element's end could step over the end
    // of the text.
    const std::string texts[] = {"\"a\\", "\"", "]]],", ",", "", "[\"\\"};
    for (const std::string& text : texts) {
        const std::string copy = text;  // a copy of its own, so that reading past it shows
        // The count promises three elements whatever the text holds, so the list can't rely on it
        // to stop in time.
        const paramList list(copy, 3);
        for (std::string_view element : list.Strings()) {
            // Strings() gives copies, so their addresses say nothing and just the length can be
            // checked. The views in the next loop are checked by address.
            EXPECT_LE(element.size(), copy.size()) << text;
        }
        for (std::string_view element : list) {
            // An empty element is exempt because an empty view need not point into the text.
            EXPECT_TRUE(element.empty() ||
                        (element.data() >= copy.data() && element.data() + element.size() <= copy.data() + copy.size()))
                << text;
        }
    }
}

TEST(ParamList, EmptyArraysAndNullGiveNoElements) {
    for (const char* text : {R"({"params":[]})", R"({"params":[ ]})", R"({"params":null})", "{}"}) {
        // Starts with one parameter, so a decoder that left the old list in place for an absent or
        // null params would be caught.
        rpcMessage got{1, "", paramList("1", 1)};
        ASSERT_FALSE(DecodeRpcMessage(text, got).has_value()) << text;
        EXPECT_TRUE(got.Params.empty()) << text;
        EXPECT_EQ(got.Params.begin(), got.Params.end()) << text;
    }
}

// ---------------------------------------------------------------------------
// The reply script.

struct replyCase {
    std::int64_t id;
    // The number as it must appear inside the script's brackets, both times.
    std::string idText;
    std::string script;
};

class BuildsReply : public testing::TestWithParam<replyCase> {};

// The script resolves the page's pending call first and clears its slot second. In the other order
// resolve would be looked up on undefined and the call would never be answered.
TEST_P(BuildsReply, FromTheNumberAndNull) {
    const replyCase& c = GetParam();
    EXPECT_EQ(CallNumberText(c.id), c.idText);
    EXPECT_EQ(ReplyScript(CallNumberText(c.id), kNoValueJson), c.script);
}

// The lowest 64-bit number is the delicate case: its magnitude doesn't fit the signed type, so
// formatting it by negating first would overflow.
INSTANTIATE_TEST_SUITE_P(
    Numbers, BuildsReply,
    testing::Values(replyCase{7, "7", "window._rpc[7].resolve(null); window._rpc[7] = undefined"},
                    replyCase{-3, "-3", "window._rpc[-3].resolve(null); window._rpc[-3] = undefined"},
                    replyCase{0, "0", "window._rpc[0].resolve(null); window._rpc[0] = undefined"},
                    replyCase{42, "42", "window._rpc[42].resolve(null); window._rpc[42] = undefined"},
                    replyCase{std::numeric_limits<std::int64_t>::min(), "-9223372036854775808",
                              "window._rpc[-9223372036854775808].resolve(null); "
                              "window._rpc[-9223372036854775808] = undefined"},
                    replyCase{std::numeric_limits<std::int64_t>::max(), "9223372036854775807",
                              "window._rpc[9223372036854775807].resolve(null); "
                              "window._rpc[9223372036854775807] = undefined"}));

// The value goes into the script as it is, neither quoted nor escaped, so what is passed in must
// already be JSON text.
TEST(ReplyScript, CarriesAnyValueTextUnchanged) {
    EXPECT_EQ(ReplyScript("1", R"({"a":[1,"x"]})"),
              R"(window._rpc[1].resolve({"a":[1,"x"]}); window._rpc[1] = undefined)");
}

// What the script does in a page is shown in a real browser engine by the
// page test; here only that it is the whole 64-character shim and no more.
TEST(BridgeScript, IsTheSixtyFourCharacterInvokeShim) {
    // The two pieces checked below are 24 and 40 characters long. Together with the size they
    // cover the whole script, so nothing can follow the closing brace.
    EXPECT_EQ(kBridgeScript.size(), 64u);
    EXPECT_EQ(kBridgeScript.substr(0, 24), "window.external={invoke:");
    EXPECT_EQ(kBridgeScript.substr(24), "s=>window.chrome.webview.postMessage(s)}");
}

// ---------------------------------------------------------------------------
// The host-function table.

TEST(CallBinding, EmptyTableGivesNoValueNoErrorAndNull) {
    locks::Lock m;
    const bindingTable none;
    bindingResult r = callbinding(m, none, 7, "anything", paramList("1", 1));
    EXPECT_FALSE(r.valueJson.has_value());
    EXPECT_FALSE(r.err.has_value());
    EXPECT_EQ(ReplyValueJson(r), "null");
    // The lookup released the lock.
    ASSERT_TRUE(m.TryAcquire());
    // Gives back what the check above acquired, so the lock isn't destroyed while held.
    m.Release();
}

// A host function may take long or need the lock itself, so callbinding must hold it for the
// lookup and let go before the call.
TEST(CallBinding, FoundFunctionRunsOutsideTheLockWithTheCall) {
    locks::Lock m;
    bool lockFreeInside = false;
    std::int64_t seenId = 0;
    Params seenParams;
    bindingTable table;
    // Captures the locals by reference, which works because the table is declared after them and
    // used only within this test.
    table["sum"] = [&](std::int64_t id, const paramList& params) {
        // Another thread must be able to take the window's lock meanwhile.
        std::thread other([&] {
            lockFreeInside = m.TryAcquire();
            if (lockFreeInside) m.Release();
        });
        // Joined before lockFreeInside is read, so the other thread's write is finished and
        // visible.
        other.join();
        seenId = id;
        // Copied, since the list is a view and seenParams is read after the call has returned.
        seenParams = params.Strings();
        return bindingResult{std::string("3"), std::nullopt};
    };
    bindingResult r = callbinding(m, table, -3, "sum", paramList("1, 2", 2));
    EXPECT_TRUE(lockFreeInside);
    EXPECT_EQ(seenId, -3);
    EXPECT_EQ(seenParams, (Params{"1", "2"}));
    EXPECT_EQ(ReplyValueJson(r), "3");
}

// Unlike the message's own keys, where "ID" counts as "id", function names are matched with their
// case and without trimming. The last lookup shows that the entry is there to be found.
TEST(CallBinding, NamesMatchExactly) {
    locks::Lock m;
    bindingTable table;
    table["sum"] = [](std::int64_t, const paramList&) { return bindingResult{std::string("1"), std::nullopt}; };
    EXPECT_FALSE(callbinding(m, table, 1, "Sum", {}).valueJson.has_value());
    EXPECT_FALSE(callbinding(m, table, 1, "sum ", {}).valueJson.has_value());
    EXPECT_TRUE(callbinding(m, table, 1, "sum", {}).valueJson.has_value());
}

}  // namespace
}  // namespace webview
