/*
 * Shows a modal question about an unresponsive page and turns the pressed button into an answer.
 * AskWaitOrReload looks up the task dialog function at run time; when it is absent or its call
 * fails, AskWithBox asks with a message box, which has no timer and stays until answered. While
 * the task dialog shows, DialogCallback gets its ticks and reads the rule through a DialogState on
 * AskWaitOrReload's stack.
 */
#include "features/unresponsive.h"

#include <commctrl.h>

#include <iterator>
#include <string>

#include "internal/log/log.h"
#include "internal/product/product.h"
#include "internal/w32/structs.h"
#include "internal/w32/wide.h"

namespace edge {

namespace {

// What the dialog's timer looks at: the view's reports, and whether it has
// dismissed the question itself.
struct DialogState {
    // Not owned: the caller's rule, read again at each tick, so reports recorded while the dialog
    // shows still count.
    const ProcessFailureRule* rule;
    bool recovered = false;
};

HRESULT CALLBACK DialogCallback(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
    auto* state = reinterpret_cast<DialogState*>(data);
    if (notification == TDN_TIMER && state != nullptr && !state->recovered &&
        state->rule->QuietFor(::GetTickCount64(), kUnresponsiveRecoveredMs)) {
        // Set before the click is posted, so that later ticks post no second one.
        state->recovered = true;
        // As if the user had pressed the default button.
        w32::PostMessageW(dialog, TDM_CLICK_BUTTON, kWaitButtonId, 0);
    }
    // For a button click, S_OK also lets the dialog close; another value would keep it open.
    return S_OK;
}

UnresponsiveAnswer AskWithBox(HWND owner, const std::wstring& caption) {
    const std::wstring body = w32::WideArg(kPageUnresponsiveText, "box text").value_or(std::wstring());
    const int answer =
        w32::MessageBoxW(owner, body.c_str(), caption.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON1);
    // A box that could not be shown returns 0, which is not IDNO and so means Wait.
    return answer == IDNO ? UnresponsiveAnswer::Reload : UnresponsiveAnswer::Wait;
}

}  // namespace

UnresponsiveAnswer AskWaitOrReload(HWND owner, const ProcessFailureRule& rule) {
    const std::wstring caption = w32::WideArg(shell::ProductName, "box caption").value_or(std::wstring());
    const auto taskDialog = w32::TaskDialogIndirect.Get();
    if (taskDialog == nullptr) {
        // No call was made that could give a code, so one is made up: 127 (0x7f) is logged as
        // 8007007f.
        logger::Printf(kTaskDialogMissingFormat, static_cast<unsigned>(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)));
        return AskWithBox(owner, caption);
    }
    const TASKDIALOG_BUTTON buttons[] = {{kWaitButtonId, kWaitButtonText}, {kReloadButtonId, kReloadButtonText}};
    DialogState state{&rule};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_CALLBACK_TIMER | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = caption.c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszMainInstruction = kUnresponsiveInstruction;
    config.pszContent = kUnresponsiveContent;
    config.cButtons = static_cast<UINT>(std::size(buttons));
    config.pButtons = buttons;
    config.nDefaultButton = kWaitButtonId;
    config.pfCallback = &DialogCallback;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&state);
    int pressed = 0;
    const HRESULT hr = taskDialog(&config, &pressed, nullptr, nullptr);
    if (FAILED(hr)) {
        logger::Printf(kTaskDialogMissingFormat, static_cast<unsigned>(hr));
        return AskWithBox(owner, caption);
    }
    // Checked before `pressed`: the posted click reports kWaitButtonId just as the user's own
    // does, and only the flag tells them apart.
    if (state.recovered) {
        logger::Printf("%s", kUnresponsiveRecoveredText);
        return UnresponsiveAnswer::Wait;
    }
    // Closed any other way (Escape, the caption's button): waiting loses nothing.
    const bool reload = pressed == kReloadButtonId;
    logger::Printf(kUnresponsiveAnswerFormat, reload ? "reload the page" : "wait");
    return reload ? UnresponsiveAnswer::Reload : UnresponsiveAnswer::Wait;
}

}  // namespace edge
