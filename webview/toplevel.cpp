#include "webview/toplevel.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "internal/log/log.h"

namespace webview::toplevel {

namespace {

struct Entry {
    const void* kind;
    void* record;
};

std::shared_mutex& TableLock() {
    static std::shared_mutex lock;
    return lock;
}

// The main window's record stays in here after its window is gone (it lives
// for the whole run); a pop-up's goes with its window.
std::unordered_map<HWND, Entry>& Table() {
    static std::unordered_map<HWND, Entry> table;
    return table;
}

}  // namespace

void Remember(HWND hwnd, const void* kind, void* record) {
    std::unique_lock<std::shared_mutex> hold(TableLock());
    // A handle Windows hands out again after its window went belongs to the new window.
    Table()[hwnd] = Entry{kind, record};
}

void* Find(HWND hwnd, const void* kind) {
    std::shared_lock<std::shared_mutex> hold(TableLock());
    const auto it = Table().find(hwnd);
    return it == Table().end() || it->second.kind != kind ? nullptr : it->second.record;
}

void Forget(HWND hwnd) {
    std::unique_lock<std::shared_mutex> hold(TableLock());
    Table().erase(hwnd);
}

void LogMessageFailure(UINT message, const char* what) noexcept {
    try {
        logger::Printf(kWindowMessageFailedFormat, message, what);
    } catch (...) {
    }
}

void TakeSuggestedRectangle(HWND hwnd, LPARAM suggested) {
    const auto* r = reinterpret_cast<const RECT*>(suggested);
    if (r == nullptr) {
        return;
    }
    w32::SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                      SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace webview::toplevel
