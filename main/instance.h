// One Loomstead per user session: the launch sequence takes the instance lock
// before it creates any window; the restart after a browser failure gives it back.
#pragma once

#include <string_view>

namespace shell {

// The session-wide mutex whose existence marks a running Loomstead.
inline constexpr wchar_t kInstanceMutexName[] = L"Local\\Tamberlyn.Loomstead.Instance";

// How long a second start looks for the first one's window, which may still
// be on its way up when the two starts come close together (a double click).
inline constexpr unsigned kFindWindowMilliseconds = 3000;
inline constexpr unsigned kFindWindowStepMilliseconds = 100;

inline constexpr char kAlreadyRunningFormat[] = "%s is already running: its window is brought to the front";
inline constexpr char kAlreadyRunningNoWindow[] = "%s is already running, but its window was not found";
inline constexpr char kInstanceLockFailedFormat[] = "instance lock %s cannot be created: %s";

// The box a second start shows when the lock is held but no window of this
// program can be found: the user started Loomstead and would otherwise see
// nothing at all.
inline constexpr char kAlreadyRunningBoxText[] =
    "Loomstead is already running, but its window could not be brought to the front.\n\n"
    "Look for Loomstead on the taskbar. If it is not there, end loomstead.exe in Task Manager "
    "(or sign out of Windows and sign in again), then start Loomstead again.";
// Shows kAlreadyRunningBoxText, with the product's name as the caption.
void TellAlreadyRunningWithoutWindow();

// True when this process is now the one Loomstead of the session. False when
// another one runs: its window has then been brought to the front (restored
// if it was minimised) and the caller should end; when no window of this
// program could be found, `noWindow` has told the user so. A lock that cannot
// be created at all (for a reason other than another instance) is logged and
// counts as taken: the shell starts rather than not at all.
bool AcquireInstanceLock(void (*noWindow)() = &TellAlreadyRunningWithoutWindow);

// Gives the lock back (a no-op when it is not held), so that a new process
// started next, such as a restart, can take it.
void ReleaseInstanceLock();

// The restart Windows offers after an update restarts the computer: the shell
// asks for it with no command line (it takes none), and not after a crash or
// a hang (RESTART_NO_CRASH | RESTART_NO_HANG), so it comes back only where the
// system ended it; the window then opens where the user left it. A system
// without the function, or one that refuses, is logged and otherwise ignored.
inline constexpr unsigned long kRestartOnlyAfterUpdates = 1 | 2;  // RESTART_NO_CRASH | RESTART_NO_HANG
inline constexpr char kRestartNotOfferedText[] = "no restart after updates: not offered by this system";
inline constexpr char kRestartRegistrationFailedFormat[] = "no restart after updates: error %08x";
void RegisterForUpdateRestart();

// A second start's link for the running shell: handed to its window
// (WM_COPYDATA, webview.h), which checks it again, comes to the front and goes
// there. The outcome is logged; the second start ends either way.
inline constexpr unsigned kHandOverMilliseconds = 5000;
inline constexpr char kLinkHandedOverText[] = "the link was handed to the running instance";
inline constexpr char kLinkNotTakenText[] = "the running instance did not take the link";
inline constexpr char kLinkNoWindowText[] = "the link was not handed over: no window of the running instance";
inline constexpr char kLinkHandOverFailedFormat[] = "the link was not handed over: %s";
void HandLinkOver(std::string_view link);

// Brings the window of class `windowClass` titled `title` that belongs to a
// process running this program's executable (the same image path: another
// program's window of that class and title is left alone) to the front,
// restoring it first if it is minimised; false when there is no such window.
bool BringToFront(const wchar_t* windowClass, const wchar_t* title);

}  // namespace shell
