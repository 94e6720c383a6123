#!/usr/bin/env bash
# Installs what is missing, builds both trees and runs every test:
#   build/win     loomstead.exe, Windows tests and end-to-end tests (under Wine)
#   build/native  the portable code's tests under ASan/UBSan, and the fuzzers
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$top/scripts/install-deps.sh" test
"$top/scripts/build.sh"

CC=clang CXX=clang++ cmake -S "$top" -B "$top/build/native" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DLOOMSTEAD_EXE="$top/build/win/loomstead.exe"
cmake --build "$top/build/native"

status=0
ctest --test-dir "$top/build/native" --output-on-failure -j "$jobs" || status=1
ctest --test-dir "$top/build/win" --output-on-failure -j "$jobs" || status=1
exit $status
