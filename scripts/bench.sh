#!/usr/bin/env bash
# Builds the benchmarks in release trees of their own (CMakePresets.json's
# bench-native and bench-win) and runs them:
#   build/bench-native  host-side cost of one page call (Google Benchmark), and
#                       peak memory of a page call with a 10 MiB message
#   build/bench-win     mapping the carried loader against LoadLibrary, under Wine
# Ends with exit code 2 when the build carries no WebView2 loader (nothing for
# the second benchmark to map); see the README.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

cmake --preset bench-native
cmake --build --preset bench-native --target page_call_bench page_call_memory
build/bench-native/bench/page_call_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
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
