// Starting the browser control: which codes of the loader's entry point mean
// that the WebView2 Runtime is missing (the missing-runtime prompt) and which
// are a failure to tell in the start-failure box, and what follows a failed
// controller creation: another try from a new environment, the start-failure
// box, or a quiet end because the user closed the window. Portable: the
// host's start-up (chromium.cpp) asks it, native tests check it.
#pragma once

#include <cstdint>

namespace edge {

inline constexpr std::uint32_t kRuntimeNotFound = 0x80070002;  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// Another instance uses the profile folder with other environment options:
// trying again cannot help (HRESULT_FROM_WIN32(ERROR_INVALID_STATE)).
inline constexpr std::uint32_t kInvalidStateCode = 0x8007139F;
// The parent window was destroyed before the creation completed; only then
// is it the user's close (IsUserClose).
inline constexpr std::uint32_t kAbortCode = 0x80004004;  // E_ABORT

// How many times a failed controller creation is tried again, each from a
// new environment (a runtime update may have removed the version the old
// one used), and the pause before each try.
inline constexpr int kControllerRetries = 2;
inline constexpr std::uint32_t kControllerRetryPauseMs = 500;

// The loader's entry point (CreateCoreWebView2EnvironmentWithOptions)
// answered at once.
enum class LoaderEntryOutcome {
    Started,         // a success code: the environment's completion follows
    MissingRuntime,  // no runtime, or no loader to ask: the missing-runtime prompt
    StartFailure,    // any other failure (access denied, disk full, a runtime being removed): the box, exit 1
};

// `loaderLoaded` false: the loader could not be brought in at all (no
// `code` then).
LoaderEntryOutcome ClassifyLoaderEntry(bool loaderLoaded, std::uint32_t code);

enum class ControllerFailureStep {
    Retry,       // after kControllerRetryPauseMs, start again from a new environment
    GiveUp,      // the start-failure box with the code, exit 1
    UserClosed,  // the user closed the window meanwhile: exit 0, no box
};

// A controller creation failed with `code` (its completion's, or the call's
// own) on try number `tries` (1 is the first). `windowClosing`: the window
// is being or has been destroyed.
ControllerFailureStep AfterControllerFailure(std::uint32_t code, int tries, bool windowClosing);

// An environment completion or any other start-up failure that came while
// the window was closing is the user's close: no box. Any code, E_ABORT
// included, that comes while the window is up is a failure.
bool IsUserClose(std::uint32_t code, bool windowClosing);

// The environment's creation met the profile folder still held by a browser
// process that is ending (a quick restart): HRESULT_FROM_WIN32(ERROR_BUSY).
// It lasts as long as the old process takes to end, so it is tried again,
// from a new environment, every kBusyRetryPauseMs up to kBusyRetries times.
inline constexpr std::uint32_t kBusyCode = 0x800700AA;
inline constexpr int kBusyRetries = 40;
inline constexpr std::uint32_t kBusyRetryPauseMs = 500;

// An environment completion failed with `code` after `busyTries` earlier
// busy answers: true when it is to be tried again (the window is up and the
// code is kBusyCode with tries left).
bool RetryEnvironment(std::uint32_t code, int busyTries, bool windowClosing);

inline constexpr char kEnvironmentBusyFormat[] = "The profile folder is busy (%08x): trying again (%d)";

// Logged before each new try: the try's number (2 and 3) and the code the
// one before failed with.
inline constexpr char kControllerRetryFormat[] = "Starting the browser control again (try %d) after %08x";

}  // namespace edge
