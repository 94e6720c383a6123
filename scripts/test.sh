#!/usr/bin/env bash
# Installs what is missing, builds both trees and runs every test:
#   build/win     loomstead.exe, Windows tests and end-to-end tests (under Wine)
#   build/native  the portable code's tests under ASan/UBSan, and the fuzzers
# LOOMSTEAD_JOBS caps parallel compiles and tests (default: all processors).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${LOOMSTEAD_JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs

"$top/scripts/install-deps.sh" test
"$top/scripts/build.sh" -DBUILD_TESTING=ON

cd "$top"
cmake --preset native
cmake --build --preset native

status=0
ctest --preset native -j "$jobs" || status=1
ctest --preset win -j "$jobs" || status=1
exit $status
