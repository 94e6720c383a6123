// What reading a page call costs: the shell's own decoder against simdjson
// (Debian's libsimdjson-dev, which picks its fastest kernel for the processor
// at run time), on the same messages, each reading the same fields: the
// call's id, its method and the number of its parameters, after checking the
// whole text.
//
// The program is built twice (bench/CMakeLists.txt): json_decode_bench with
// the decoder compiled at the benchmark tree's Release flags, beside simdjson;
// json_decode_bench_shipped with the decoder compiled as loomstead.exe builds
// it (MinSizeRel, and the decoder's own per-file flags). LOOMSTEAD_DECODER_BUILD
// names which, in the benchmark names.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bench/webview/json_messages.h"
#include "webview/rpcmessage.h"

#ifdef LOOMSTEAD_BENCH_SIMDJSON
#include <simdjson.h>
#endif

namespace {

struct Fields {
    std::int64_t id = 0;
    std::string_view method;
    std::size_t params = 0;
};

const std::string& Message(int which) {
    static const std::string call(bench::kCall);
    static const std::string many = bench::OneCharacterParams();
    static const std::string nested = bench::NestedParams(bench::kNestedLevels);
    return which == 0 ? call : which == 1 ? many : nested;
}

const char* const kMessageNames[] = {"call200B", "params10MiB", "nested5000"};

void SetCounters(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void Decoder(benchmark::State& state, int which) {
    const std::string& text = Message(which);
    for (auto _ : state) {
        webview::rpcMessage msg;
        errors::Status err = webview::DecodeRpcMessage(text, msg);
        if (err) {
            state.SkipWithError(err->message.c_str());
            break;
        }
        Fields f{msg.ID, msg.Method, msg.Params.size()};
        benchmark::DoNotOptimize(f);
    }
    SetCounters(state, text);
}

#ifdef LOOMSTEAD_BENCH_SIMDJSON
// Room for the deepest message above; simdjson's default is 1024 levels.
constexpr std::size_t kDepth = bench::kNestedLevels + 8;

// DOM: the whole text is parsed and validated into the tape first, then the
// fields are read from it.
void SimdjsonDom(benchmark::State& state, int which) {
    const std::string& text = Message(which);
    simdjson::dom::parser parser;
    if (parser.allocate(text.size(), kDepth) != simdjson::SUCCESS) {
        state.SkipWithError("simdjson DOM: no memory");
        return;
    }
    const simdjson::padded_string padded(text);
    for (auto _ : state) {
        simdjson::dom::element doc;
        if (parser.parse(padded).get(doc) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson DOM refused the message");
            break;
        }
        Fields f;
        std::string_view method;
        simdjson::dom::array params;
        if (doc["id"].get(f.id) || doc["method"].get(method) || doc["params"].get(params)) {
            state.SkipWithError("simdjson DOM: a field is missing");
            break;
        }
        f.method = method;
        f.params = params.size();
        benchmark::DoNotOptimize(f);
    }
    SetCounters(state, text);
}

// On Demand: only what is read is parsed (the parameters are skipped over to
// be counted); it validates less than the others.
void SimdjsonOnDemand(benchmark::State& state, int which) {
    const std::string& text = Message(which);
    simdjson::ondemand::parser parser;
    if (parser.allocate(text.size(), kDepth) != simdjson::SUCCESS) {
        state.SkipWithError("simdjson On Demand: no memory");
        return;
    }
    const simdjson::padded_string padded(text);
    for (auto _ : state) {
        simdjson::ondemand::document doc;
        if (parser.iterate(padded).get(doc) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson On Demand refused the message");
            break;
        }
        Fields f;
        std::string_view method;
        simdjson::ondemand::array params;
        if (doc["id"].get(f.id) || doc["method"].get(method) || doc["params"].get(params)) {
            state.SkipWithError("simdjson On Demand: a field is missing");
            break;
        }
        f.method = method;
        std::size_t count = 0;
        if (params.count_elements().get(count)) {
            state.SkipWithError("simdjson On Demand: the parameters cannot be counted");
            break;
        }
        f.params = count;
        benchmark::DoNotOptimize(f);
    }
    SetCounters(state, text);
}
#endif

const int kRegistered = [] {
    for (int which = 0; which < 3; ++which) {
        benchmark::RegisterBenchmark(
            (std::string("Decoder_") + LOOMSTEAD_DECODER_BUILD + "/" + kMessageNames[which]).c_str(), Decoder, which);
#ifdef LOOMSTEAD_BENCH_SIMDJSON
        benchmark::RegisterBenchmark((std::string("SimdjsonDom/") + kMessageNames[which]).c_str(), SimdjsonDom, which);
        benchmark::RegisterBenchmark((std::string("SimdjsonOnDemand/") + kMessageNames[which]).c_str(),
                                     SimdjsonOnDemand, which);
#endif
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
