// What every feature component of a view shares: one COM count for all of its
// handler objects, the view its handlers are registered on, and a way to hand
// work to the window's queue. A component registers its handlers when it is
// attached (the Attach… function that makes it) and removes exactly those when
// it is detached; its tokens are its own members.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "pkg/edge/comhandler.h"

namespace edge {

struct ICoreWebView2;

// Runs a function later on the UI thread, from the window's own queue: the
// window's Dispatch. Work given to it runs after the runtime's call that
// handed it over has returned.
using Dispatcher = std::function<void(std::function<void()>)>;

// `Kinds` are the handler-kind interfaces whose objects the component stands
// behind. Counted as COM counts: the one that attached it holds the first
// reference (given back by its Detach), the runtime one per handler it keeps,
// and work handed to the queue one until it has run; the last Release frees
// the component.
template <class... Kinds>
class Component : public Kinds... {
public:
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    std::uintptr_t QueryInterface(const HandlerIdentity& self, const GUID* riid, void** ppvObject) override {
        return QueryHandlerInterface(self, riid, ppvObject);
    }
    std::uintptr_t AddRef() override { return ++refs_; }
    std::uintptr_t Release() override {
        const std::uintptr_t left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // Unregisters the handlers from the view (which must still be usable) and
    // gives back the attacher's reference. Only the first call does anything.
    void Detach() {
        ICoreWebView2* view = std::exchange(view_, nullptr);
        if (view == nullptr) {
            return;
        }
        Unregister(view);
        Release();
    }

    // The view the handlers are registered on; null once detached.
    ICoreWebView2* View() const { return view_; }

protected:
    Component(ICoreWebView2* view, Dispatcher dispatch) : view_(view), dispatch_(std::move(dispatch)) {}
    virtual ~Component() = default;

    // Runs `work` from the window's queue, with the component kept alive until
    // it has run (even when it is detached meanwhile). Without a queue (a
    // component no window set one for) it runs at once.
    void Later(std::function<void()> work) {
        if (!dispatch_) {
            work();
            return;
        }
        AddRef();
        // Given back when the queued function goes, whether it ran or not.
        std::shared_ptr<Component> hold(this, [](Component* self) { self->Release(); });
        dispatch_([hold = std::move(hold), work = std::move(work)] { work(); });
    }

    // Removes, from the view that is still usable, exactly what attaching
    // registered.
    virtual void Unregister(ICoreWebView2* view) = 0;

private:
    ICoreWebView2* view_;  // not counted: the attacher keeps the view alive until it detaches
    Dispatcher dispatch_;
    std::atomic<std::uintptr_t> refs_{1};
};

}  // namespace edge
