#!/usr/bin/env bash
# Builds loomstead.exe (and the Windows tests) into build/win.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build/win" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel "$@"
cmake --build "$top/build/win"
