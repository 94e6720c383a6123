#!/usr/bin/env bash
# Builds the benchmarks in release trees of their own and runs them:
#   build/bench-native  host-side cost of one page call (Google Benchmark), and
#                       peak memory of a page call with a 10 MiB message
#   build/bench-win     mapping the carried loader against LoadLibrary, under Wine
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

cmake -S "$top" -B "$top/build/bench-native" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLOOMSTEAD_SANITIZE=OFF -DLOOMSTEAD_BENCHMARKS=ON
cmake --build "$top/build/bench-native" --target page_call_bench page_call_memory
"$top/build/bench-native/bench/page_call_bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
"$top/build/bench-native/bench/page_call_memory"

cmake -S "$top" -B "$top/build/bench-win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DLOOMSTEAD_BENCHMARKS=ON
cmake --build "$top/build/bench-win" --target webviewloader_bench
"$top/scripts/wine-run.sh" "$top/build/bench-win/bench/webviewloader/webviewloader_bench.exe" 300
