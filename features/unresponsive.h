// The question for a page that stays unresponsive, as a task dialog with two
// buttons named for what they do: "Wait" (the default) and "Reload page". It
// goes away by itself, as "Wait", once no unresponsive report has come for
// kUnresponsiveRecoveredMs (the runtime repeats the report every few seconds
// while the renderer stays unresponsive). Where the task dialog cannot be had
// (no comctl32 version 6), the message box of kPageUnresponsiveText asks.
#pragma once

#include "internal/w32/w32.h"
#include "rules/processfailurerule.h"

namespace edge {

// The task dialog's words; its caption is the product name.
inline constexpr wchar_t kUnresponsiveInstruction[] = L"This page of Loomstead is not responding.";
inline constexpr wchar_t kUnresponsiveContent[] =
    L"You can wait for it to respond, or reload it. Reloading loses what the page shows now.";
inline constexpr wchar_t kWaitButtonText[] = L"Wait";
inline constexpr wchar_t kReloadButtonText[] = L"Reload page";
// The buttons' ids (past the dialog's standard ones).
inline constexpr int kWaitButtonId = 1001;
inline constexpr int kReloadButtonId = 1002;

inline constexpr char kUnresponsiveRecoveredText[] = "The page responds again: the question went away (wait)";
inline constexpr char kUnresponsiveAnswerFormat[] = "The page is not responding: the user chose to %s";
inline constexpr char kTaskDialogMissingFormat[] = "No task dialog (%08x): asking with a message box";

enum class UnresponsiveAnswer { Wait, Reload };

// Asks, owned by `owner` (null when it has gone), while `rule` keeps the
// view's unresponsive reports; returns when answered or dismissed.
UnresponsiveAnswer AskWaitOrReload(HWND owner, const ProcessFailureRule& rule);

}  // namespace edge
