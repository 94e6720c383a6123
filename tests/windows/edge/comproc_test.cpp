// ComProc and Call: what reaches a native method, what comes back, and the
// thread's last-error code around the call.
#include "pkg/edge/comproc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace edge {
namespace {

// What a recording method saw.
struct Seen {
    // Zeroed at start, then overwritten as a whole by each RecordSeven call.
    std::array<std::uintptr_t, 7> words{};
    // Nonzero until a method has run, so an untouched record cannot pass for a cleared last-error
    // code.
    DWORD lastErrorOnEntry = 0xFFFFFFFF;
};
// Plain functions have no object to record into, so they share this one. Nothing resets it between
// tests; read it only after the test's own call.
Seen seen;

// Seven words: the object and six arguments, so that two of them travel on
// the stack rather than in registers.
std::uintptr_t RecordSeven(std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d, std::uintptr_t e,
                           std::uintptr_t f, std::uintptr_t g) {
    seen.words = {a, b, c, d, e, f, g};
    seen.lastErrorOnEntry = ::GetLastError();
    return 0;
}

std::uintptr_t ReturnWord(std::uintptr_t self) {
    seen.lastErrorOnEntry = ::GetLastError();
    return self;  // the test passes the value it wants back as the "object"
}

// Sets a last-error code of the caller's choosing and returns 0, so the code can come back only
// through the result's lastError.
std::uintptr_t LeaveLastError(std::uintptr_t self, std::uintptr_t code) {
    (void)self;
    ::SetLastError(static_cast<DWORD>(code));
    return 0;
}

enum SmallEnum : std::uint32_t { kSmall = 0xFFFFFFFEu };
// The value that tells the two widenings apart: sign-extended, -1 would arrive as
// 0xFFFFFFFFFFFFFFFF, but the test wants 0x00000000FFFFFFFF.
enum class SignedEnum : std::int32_t { kMinusOne = -1 };

TEST(ComProcTest, ArgumentsArriveAsWordsInOrder) {
    const ComProc proc = NewComProc(&RecordSeven);
    int record = 0;
    const auto result = proc.Call(&record, true, false, std::int32_t{-1}, kSmall, SignedEnum::kMinusOne, nullptr);

    EXPECT_EQ(result.raw, 0u);
    EXPECT_EQ(seen.words[0], reinterpret_cast<std::uintptr_t>(&record));
    EXPECT_EQ(seen.words[1], 1u) << "true travels as 1";
    EXPECT_EQ(seen.words[2], 0u) << "false travels as 0";
    EXPECT_EQ(seen.words[3], 0xFFFFFFFFu) << "32-bit integers are zero-extended";
    EXPECT_EQ(seen.words[4], 0xFFFFFFFEu) << "enumerations are zero-extended";
    EXPECT_EQ(seen.words[5], 0xFFFFFFFFu) << "signed enumerations are zero-extended too";
    EXPECT_EQ(seen.words[6], 0u) << "null travels as 0";
}

TEST(ComProcTest, RawResultComesBackBitForBit) {
    const ComProc proc = NewComProc(&ReturnWord);
    // 0x80004005 would change if it were sign-extended, and 0xFEDCBA9876543210 if it were cut to
    // 32 bits. These constants need a 64-bit uintptr_t.
    for (const std::uintptr_t word :
         {std::uintptr_t{0}, std::uintptr_t{0x80004005}, std::uintptr_t{0xFEDCBA9876543210}, ~std::uintptr_t{0}}) {
        const auto result = proc.Call(word);
        EXPECT_EQ(result.raw, word);
    }
}

TEST(ComProcTest, HresultIsTheLowHalfOfTheResult) {
    const ComProc proc = NewComProc(&ReturnWord);
    // The upper half is all ones and the lower half 0, so a test of the whole word against 0, or
    // of its top bit, would wrongly see a failure.
    EXPECT_EQ(proc.Call(std::uintptr_t{0xFFFFFFFF00000000}).Hresult(), S_OK);
    EXPECT_FALSE(proc.Call(std::uintptr_t{0xFFFFFFFF00000000}).Failed());
    // The reverse case: bit 32 is set as well, and dropping the upper half leaves 0x80004005,
    // which is E_FAIL.
    EXPECT_EQ(proc.Call(std::uintptr_t{0x0000000180004005}).Hresult(), E_FAIL);
    EXPECT_TRUE(proc.Call(std::uintptr_t{0x0000000180004005}).Failed());
    EXPECT_FALSE(proc.Call(std::uintptr_t{1}).Failed()) << "S_FALSE is a success code";
}

TEST(ComProcTest, LastErrorIsClearedBeforeTheCall) {
    const ComProc proc = NewComProc(&ReturnWord);
    ::SetLastError(ERROR_ACCESS_DENIED);
    // ReturnWord sets no code itself, so both the value seen on entry and the one reported
    // afterwards must be 0, not the ERROR_ACCESS_DENIED set above.
    const auto result = proc.Call(std::uintptr_t{0});
    EXPECT_EQ(seen.lastErrorOnEntry, 0u) << "the method starts with a clean last-error code";
    EXPECT_EQ(result.lastError, 0u) << "an earlier code does not reach the caller";
}

TEST(ComProcTest, LastErrorIsReadRightAfterTheCall) {
    const ComProc proc = NewComProc(&LeaveLastError);
    // The second code fills all 32 bits, which shows that it survives the trip out as a word and
    // back as a DWORD.
    for (const DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{0xABCD1234}}) {
        const auto result = proc.Call(nullptr, code);
        EXPECT_EQ(result.lastError, code);
    }
}

TEST(ComProcTest, CheckCallJudgesByTheHresultAlone) {
    // A leftover last-error code beside S_OK gives no status; below, a failing HRESULT beside last
    // error 0 gives one that carries the HRESULT as its code.
    EXPECT_FALSE(CheckCall(CallResult{S_OK, ERROR_ACCESS_DENIED}).has_value());
    const errors::Status err = CheckCall(CallResult{0x80004005u, 0});
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->code, 0x80004005u);
}

}  // namespace
}  // namespace edge
