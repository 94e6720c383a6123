// The browser host's WebResourceRequested handler, driven directly: the
// runtime raises the event only for a filter the host added, and the host adds
// none, so no end-to-end run reaches it. It fetches the request and does
// nothing more; a request it cannot fetch ends the run with code 1.
#include <gtest/gtest.h>

#include <cstdint>

#include "pkg/edge/ICoreWebView2WebResourceRequestedEventArgs.h"
#include "pkg/edge/chromium.h"

namespace edge {
namespace {

struct FakeArgs {
    const ICoreWebView2WebResourceRequestedEventArgsVtbl* vtbl;
    int getRequestCalls = 0;
};

int gOtherCalls = 0;
int gRequestObject = 0;  // its address stands for the request

std::uintptr_t Other(FakeArgs*) {
    ++gOtherCalls;
    return 0x80004001;  // E_NOTIMPL
}

std::uintptr_t RequestGiven(FakeArgs* self, void** request) {
    ++self->getRequestCalls;
    *request = &gRequestObject;
    return 0;
}

std::uintptr_t RequestRefused(FakeArgs* self, void** request) {
    ++self->getRequestCalls;
    *request = nullptr;
    return 0x80004005;  // E_FAIL
}

std::uintptr_t RequestMissing(FakeArgs* self, void** request) {
    ++self->getRequestCalls;
    *request = nullptr;
    return 0;
}

ICoreWebView2WebResourceRequestedEventArgsVtbl Table(std::uintptr_t (*getRequest)(FakeArgs*, void**)) {
    const ComProc other = NewComProc(&Other);
    return {other, other, other, NewComProc(getRequest), other, other, other, other};
}

ICoreWebView2WebResourceRequestedEventArgs* As(FakeArgs& args) {
    return reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(&args);
}

TEST(ResourceHandler, FetchesTheRequestAndDoesNothingMore) {
    const auto table = Table(&RequestGiven);
    FakeArgs args{&table};
    gOtherCalls = 0;
    Chromium* host = NewChromium();
    EXPECT_EQ(host->WebResourceRequested(nullptr, As(args)), 0u);
    EXPECT_EQ(args.getRequestCalls, 1);
    EXPECT_EQ(gOtherCalls, 0);
}

TEST(ResourceHandlerDeathTest, ARequestThatCannotBeFetchedEndsTheRun) {
    const auto table = Table(&RequestRefused);
    FakeArgs args{&table};
    EXPECT_EXIT(NewChromium()->WebResourceRequested(nullptr, As(args)), ::testing::ExitedWithCode(1), "");
}

TEST(ResourceHandlerDeathTest, ASuccessWithoutARequestEndsTheRun) {
    const auto table = Table(&RequestMissing);
    FakeArgs args{&table};
    EXPECT_EXIT(NewChromium()->WebResourceRequested(nullptr, As(args)), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace edge
