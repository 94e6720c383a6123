// Host-side cost of one page call: decode the posted text, look the method up
// in the window's (empty) host-function table under its lock, and build the
// reply script. The runtime's own message round trip is not part of it.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "internal/lock/lock.h"
#include "webview/bindings.h"
#include "webview/bridgetext.h"
#include "webview/rpcmessage.h"

namespace {

// A 200-byte call with the usual mix: nested object, strings with escapes,
// numbers of each form, literals.
constexpr std::string_view kCall =
    R"({"id":1234567,"method":"documents.save","params":[{"title":"Quarterly report 2024",)"
    R"("folder":"/shared/finance","tags":["draft","q3"]},"autosave:on",42000,true,null,)"
    R"([1.5,-2,3e2],"caf\u00e9 \"quoted\""]})";
static_assert(kCall.size() == 200);

void BM_PageCall(benchmark::State& state) {
    locks::Lock m;
    const webview::bindingTable bindings;
    for (auto _ : state) {
        webview::rpcMessage msg;
        errors::Status err = webview::DecodeRpcMessage(kCall, msg);
        if (err) {
            state.SkipWithError(err->message.c_str());
            break;
        }
        const std::string idText = webview::CallNumberText(msg.ID);
        const webview::bindingResult result = webview::callbinding(m, bindings, msg.ID, msg.Method, msg.Params);
        std::string script = webview::ReplyScript(idText, webview::ReplyValueJson(result));
        benchmark::DoNotOptimize(script);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kCall.size()));
}
BENCHMARK(BM_PageCall);

// The pieces on their own, to see where the time goes.
void BM_Decode(benchmark::State& state) {
    for (auto _ : state) {
        webview::rpcMessage msg;
        errors::Status err = webview::DecodeRpcMessage(kCall, msg);
        benchmark::DoNotOptimize(err);
        benchmark::DoNotOptimize(msg);
    }
}
BENCHMARK(BM_Decode);

void BM_LookupEmptyTable(benchmark::State& state) {
    locks::Lock m;
    const webview::bindingTable bindings;
    const webview::paramList params;
    for (auto _ : state) {
        webview::bindingResult r = webview::callbinding(m, bindings, 1234567, "documents.save", params);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LookupEmptyTable);

void BM_ReplyScript(benchmark::State& state) {
    for (auto _ : state) {
        std::string script = webview::ReplyScript(webview::CallNumberText(1234567), webview::kNoValueJson);
        benchmark::DoNotOptimize(script);
    }
}
BENCHMARK(BM_ReplyScript);

}  // namespace

BENCHMARK_MAIN();
