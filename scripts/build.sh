#!/usr/bin/env bash
# Builds loomstead.exe (and, unless testing is off, the Windows tests) into
# build/win: CMakePresets.json's "win" configuration.
#   build.sh [--target T] [-DNAME=VALUE ...]   the settings go to the configure step
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
target=()
if [ "${1:-}" = --target ]; then
    target=(--target "$2")
    shift 2
fi
cd "$top"
cmake --preset win "$@"
cmake --build --preset win "${target[@]}"
