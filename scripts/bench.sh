#!/usr/bin/env bash
# Builds the benchmarks in release trees of their own (CMakePresets.json's
# bench-native and bench-win) and runs them:
#   build/bench-native  host-side cost of one page call (Google Benchmark), the
#                       call decoder as shipped and at -O3 against simdjson, and
#                       peak memory of a page call with a 10 MiB message
#   build/bench-win     mapping the carried loader against LoadLibrary, under Wine
# Ends with exit code 2 when the build carries no WebView2 loader (nothing for
# the second benchmark to map); see the README.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

cmake --preset bench-native
cmake --build --preset bench-native --target page_call_bench page_call_memory \
    json_decode_bench json_decode_bench_shipped json_decode_bench_os
build/bench-native/bench/page_call_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
# The decoder in its three builds, then simdjson, on the same messages: median of five.
for b in json_decode_bench_os json_decode_bench_shipped json_decode_bench; do
    build/bench-native/bench/$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_display_aggregates_only=true 2>&1 | grep -v -e '_mean ' -e '_stddev ' -e '_cv '
done
build/bench-native/bench/page_call_memory

cmake --preset bench-win
cmake --build --preset bench-win --target webviewloader_bench
set +e
scripts/wine-run.sh build/bench-win/bench/webviewloader/webviewloader_bench.exe 300
rc=$?
set -e
if [ "$rc" -eq 2 ]; then
    echo "bench.sh: the loader benchmark measured nothing: this build carries no WebView2Loader.dll" \
        "(set LOOMSTEAD_WEBVIEW2_LOADER, see the README)" >&2
fi
exit $rc
