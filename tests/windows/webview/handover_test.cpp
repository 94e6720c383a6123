// A link handed to the running window by a second start (WM_COPYDATA with the
// link tag): checked again by the link rule, answered, and gone to from the
// window's queue once the control is up; a link that comes before it is the
// first navigation instead of the launch's address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/product/product.h"
#include "webview/webview.h"
#include "window_harness.h"

namespace {

LRESULT SendLink(HWND hwnd, ULONG_PTR tag, const std::string& bytes) {
    COPYDATASTRUCT data{};
    data.dwData = tag;
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = bytes.empty() ? nullptr : const_cast<char*>(bytes.data());
    return ::SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

std::vector<std::string> Navigations(const windowtest::RecordingBrowser& host) {
    std::vector<std::string> found;
    for (const std::string& call : host.calls)
        if (call.rfind("Navigate ", 0) == 0) found.push_back(call.substr(9));
    return found;
}

struct HandOverCase {
    const char* name;
    ULONG_PTR tag;
    std::string bytes;
    LRESULT answer;
    std::vector<std::string> navigations;
};

class HandOver : public windowtest::WindowTest, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(HandOver, TakesOnlyALinkTheRuleTakes) {
    const HandOverCase& c = GetParam();
    auto w = Open(windowtest::ShellFrame(), true);
    ASSERT_TRUE(w.created);
    w.host.calls.clear();
    EXPECT_EQ(SendLink(w.record.hwnd, c.tag, c.bytes), c.answer);
    EXPECT_TRUE(Navigations(w.host).empty()) << "gone to from the queue, not inside the message";
    windowtest::DrainThreadQueue();
    EXPECT_EQ(Navigations(w.host), c.navigations);
}

const std::string kApp = shell::ProductAddress();

INSTANTIATE_TEST_SUITE_P(
    Links, HandOver,
    ::testing::Values(
        HandOverCase{"Link", webview::kLinkCopyDataTag, "loomstead://open/a/./b/../c?d#e", TRUE, {kApp + "a/c?d#e"}},
        HandOverCase{"Traversal", webview::kLinkCopyDataTag, "loomstead://open/%2e%2e/x", FALSE, {}},
        HandOverCase{"OtherHost", webview::kLinkCopyDataTag, "loomstead://evil.example/", FALSE, {}},
        HandOverCase{"NulInside", webview::kLinkCopyDataTag, std::string("loomstead://open/a\0b", 20), FALSE, {}},
        HandOverCase{"TooLong", webview::kLinkCopyDataTag, "loomstead://open/" + std::string(70000, 'a'), FALSE, {}},
        HandOverCase{"Empty", webview::kLinkCopyDataTag, "", FALSE, {}},
        HandOverCase{"OtherTag", webview::kLinkCopyDataTag + 1, "loomstead://open/a", FALSE, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Before the control is up there is no view to go anywhere: the latest link
// handed over replaces the launch's address in the first navigation, and
// only in that one.
class HandOverBeforeTheControl : public windowtest::WindowTest {};

TEST_F(HandOverBeforeTheControl, LinkIsTheFirstNavigationOnly) {
    auto w = Open(windowtest::ShellFrame(), false);
    w.host.calls.clear();
    EXPECT_EQ(SendLink(w.record.hwnd, webview::kLinkCopyDataTag, "loomstead://open/first"), TRUE);
    EXPECT_EQ(SendLink(w.record.hwnd, webview::kLinkCopyDataTag, "loomstead://open/latest"), TRUE);
    windowtest::DrainThreadQueue();
    EXPECT_TRUE(Navigations(w.host).empty());
    w.record.Navigate(kApp);
    w.record.Navigate(kApp + "again");
    EXPECT_EQ(Navigations(w.host), (std::vector<std::string>{kApp + "latest", kApp + "again"}));
}

}  // namespace
