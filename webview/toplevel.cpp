#include "webview/toplevel.h"

#include <unordered_map>

#include "internal/lock/lock.h"
#include "internal/log/log.h"

namespace webview::toplevel {

namespace {

struct Entry {
    const void* kind;
    void* record;
};

locks::Lock& TableLock() {
    static locks::Lock lock;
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
    locks::Hold hold(TableLock());
    // A handle Windows hands out again after its window went belongs to the new window.
    Table()[hwnd] = Entry{kind, record};
}

void* Find(HWND hwnd, const void* kind) {
    locks::SharedHold hold(TableLock());
    const auto it = Table().find(hwnd);
    return it == Table().end() || it->second.kind != kind ? nullptr : it->second.record;
}

void Forget(HWND hwnd) {
    locks::Hold hold(TableLock());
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
