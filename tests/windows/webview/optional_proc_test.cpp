// Entries of the function table for functions of newer Windows: bound when
// the system has them, null (and the process goes on) when it does not.
#include <gtest/gtest.h>

#include "internal/w32/w32.h"

namespace {

w32::Library g_missingLibrary{L"loomstead-no-such-library"};
w32::OptionalProc<int WINAPI(int)> g_missingFunction{w32::user32, "LoomsteadNoSuchFunction"};
w32::OptionalProc<int WINAPI(int)> g_inMissingLibrary{g_missingLibrary, "GetSystemMetrics"};
w32::OptionalProc<decltype(::GetSystemMetrics)> g_present{w32::user32, "GetSystemMetrics"};

TEST(OptionalProc, AFunctionTheSystemHasIsBoundAndCallable) {
    auto* f = g_present.Get();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(SM_CXSCREEN), ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(g_present.Get(), f);  // kept
}

TEST(OptionalProc, AMissingFunctionOrLibraryIsNullAndTheProcessGoesOn) {
    EXPECT_EQ(g_missingFunction.Get(), nullptr);
    EXPECT_EQ(g_missingFunction.Get(), nullptr);
    EXPECT_EQ(g_inMissingLibrary.Get(), nullptr);
    EXPECT_EQ(g_missingLibrary.TryHandle(), nullptr);
}

TEST(OptionalProc, TheWindowsDpiFunctionsAreFoundWhereTheSystemHasThem) {
    // Wine, like Windows 10, has all four; on older systems they are null.
    EXPECT_NE(w32::GetDpiForWindow.Get(), nullptr);
    EXPECT_NE(w32::AdjustWindowRectExForDpi.Get(), nullptr);
    EXPECT_NE(w32::GetDpiForMonitor.Get(), nullptr);
}

TEST(OptionalProc, SetAndResetStandInForTestsAndThenBindAfresh) {
    w32::OptionalProc<decltype(::GetSystemMetrics)> entry{w32::user32, "GetSystemMetrics"};
    entry.Set(nullptr);
    EXPECT_EQ(entry.Get(), nullptr);
    entry.Reset();
    EXPECT_NE(entry.Get(), nullptr);
}

}  // namespace
