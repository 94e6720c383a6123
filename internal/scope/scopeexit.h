// A cleanup that belongs to no resource an owning type holds (a flag to put
// back, a window to close at the end of the launch): written once where it is
// needed, run however the scope is left. Portable: it needs nothing of Windows.
#pragma once

#include <utility>

namespace scope {

// Runs `f` once, when the scope it was made in is left (a return, the end of
// the block, an exception passing through). Neither copied nor moved: it runs
// where it was written, and nowhere else.
template <class F>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

}  // namespace scope
