// The pop-up window's record: stored when the window is made, found for its
// handle and for no other, gone with its window; its placement at 96 DPI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "webview/popup.h"
#include "webview/webview.h"
#include "window_harness.h"

namespace {

class Popup : public windowtest::WindowTest {};

TEST_F(Popup, ItsRecordIsFoundForItsHandleOnlyAndGoesWithTheWindow) {
    auto main = Open();
    webview::PopupWindow* popup =
        webview::PopupWindow::Create(webview::PopupLook{"Loomstead", 2}, main.record.hwnd, {}, 0);
    ASSERT_NE(popup, nullptr);
    // Copied out now because the record goes with its window: after WM_CLOSE below, popup must not
    // be dereferenced.
    const HWND hwnd = popup->hwnd;
    ASSERT_TRUE(::IsWindow(hwnd));
    EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC)), &webview::popupwndproc);
    EXPECT_EQ(::GetWindow(hwnd, GW_OWNER), main.record.hwnd);
    EXPECT_FALSE(::IsWindowVisible(hwnd)) << "shown only once its control is ready";

    EXPECT_EQ(webview::PopupWindow::FromHandle(hwnd), popup);
    // Each kind finds only its own records.
    EXPECT_EQ(webview::getWindowContext(hwnd), nullptr);
    // Checked in both directions: the main window's handle yields no pop-up record, just as the
    // pop-up's handle yields no main record.
    EXPECT_EQ(webview::PopupWindow::FromHandle(main.record.hwnd), nullptr);
    EXPECT_EQ(webview::getWindowContext(main.record.hwnd), &main.record);

    // The direct call returns only after the window is destroyed, so the lookups below run against
    // a dead handle.
    EXPECT_EQ(webview::popupwndproc(hwnd, WM_CLOSE, 0, 0), 0);

    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(webview::PopupWindow::FromHandle(hwnd), nullptr);
    // Closing the owned window must leave its owner's record in place.
    EXPECT_EQ(webview::getWindowContext(main.record.hwnd), &main.record);
}

TEST_F(Popup, WithoutFeaturesItHasTheDefaultClientSizeOneStepFromItsOwner) {
    auto main = Open();
    webview::PopupWindow* popup =
        webview::PopupWindow::Create(webview::PopupLook{"Loomstead", 2}, main.record.hwnd, {}, 0);
    ASSERT_NE(popup, nullptr);

    // A client rectangle starts at 0, 0, so its right and bottom are the width and height. The two
    // window rectangles are in screen coordinates and can be compared with each other for the
    // cascade step.
    const RECT client = windowtest::ClientRect(popup->hwnd);
    const RECT window = windowtest::WindowRect(popup->hwnd);
    const RECT owner = windowtest::WindowRect(main.record.hwnd);
    EXPECT_EQ(client.right, webview::kPopupClientWidth);
    EXPECT_EQ(client.bottom, webview::kPopupClientHeight);
    EXPECT_EQ(window.left, owner.left + webview::kPopupCascadeStep);
    EXPECT_EQ(window.top, owner.top + webview::kPopupCascadeStep);
    wchar_t title[32] = {};
    ::GetWindowTextW(popup->hwnd, title, 32);
    // The look carries a narrow string, and the window must show it as the same wide text.
    EXPECT_STREQ(title, L"Loomstead");
}

}  // namespace
