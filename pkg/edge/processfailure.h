// What the host does when a browser process of a view fails: reload the page,
// ask whether to reload it, or (the browser process itself gone) ask whether
// to restart Loomstead. The launch sequence sets the hook that runs before a
// restart.
#pragma once

#include <functional>

#include "internal/w32/w32.h"
#include "pkg/edge/ICoreWebView2ProcessFailedEventArgs.h"
#include "pkg/edge/processfailurerule.h"

namespace edge {

struct ICoreWebView2;

// Texts of the two boxes (captioned with the product name) and the log lines.
inline constexpr char kPageFailedAgainText[] =
    "This page of Loomstead stopped working again.\n\nReload it?\n(No = leave the page as it is)";
inline constexpr char kBrowserStoppedText[] =
    "The browser control that shows Loomstead has stopped.\n\nRestart Loomstead now?\n(No = close Loomstead)";
inline constexpr char kRenderFailedFormat[] = "A page's browser process failed (kind %u): reloading";
inline constexpr char kRenderFailedAgainFormat[] = "A page's browser process failed again (kind %u)";
inline constexpr char kBrowserExitedText[] = "The browser process exited";
inline constexpr char kRestartFailedFormat[] = "Restarting Loomstead failed: error %lu";

// Runs just before a restart starts the new instance, for what this instance
// must give up first (an instance lock, for example). Set it once, before the
// window exists; none by default.
void SetBeforeRestart(std::function<void()> hook);

// The event for `view`, whose box (if any) `owner` owns. `failures` is the
// view's own memory of earlier render failures. After a browser process exit
// this does not return: the process ends (0 after a restart was started, 1
// when the user declines or no new instance could be started).
void HandleProcessFailed(ICoreWebView2* view, ICoreWebView2ProcessFailedEventArgs* args, RenderFailures& failures,
                         HWND owner);

}  // namespace edge
