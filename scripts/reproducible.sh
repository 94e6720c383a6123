#!/usr/bin/env bash
# Checks that a commit builds to the same bytes wherever it is built: clones
# the commit twice, into two folders of different paths, builds loomstead.exe
# and its MSI package in each (no tests), and compares them byte for byte.
# Also checks that neither file names a folder of either build, and that the
# executable's PE checksum is correct.
#
#   reproducible.sh [--source DIR] [--commit REV] [--keep] [-DNAME=VALUE ...]
#
# DIR (default: this checkout) and REV (default: HEAD) name what is built;
# the settings go to both configure steps (the carried loader's path, say:
# the clones have no ../shared beside them). Without a certificate setting
# the files are unsigned, which is what the comparison is about: a signature
# is added after the build and differs with every signing time.
#
# To check a release against its source, build its commit with the release's
# settings and compare the result with the published files before signing:
# `osslsigncode remove-signature -in <published> -out <unsigned>` gives the
# file as it was before it was signed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source=$top
commit=HEAD
keep=
while [ $# -gt 0 ]; do
    case $1 in
        --source) source=$2; shift 2 ;;
        --commit) commit=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        *) break ;;
    esac
done
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

work=$(mktemp -d "${TMPDIR:-/tmp}/loomstead-reproducible.XXXXXX")
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
# Two places that differ in length and name, so that a path in a file shows.
trees=("$work/first" "$work/second/a-longer-folder")
for tree in "${trees[@]}"; do
    mkdir -p "$tree"
    git clone -q --no-checkout "$source" "$tree/loomstead"
    git -C "$tree/loomstead" checkout -q --detach "$commit"
    cmake -S "$tree/loomstead" -B "$tree/build" -G Ninja \
        --toolchain "$tree/loomstead/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF "$@" >"$tree/configure.log" 2>&1 ||
        { cat "$tree/configure.log" >&2; exit 1; }
    cmake --build "$tree/build" --target loomstead_package >"$tree/build.log" 2>&1 ||
        { cat "$tree/build.log" >&2; exit 1; }
done

status=0
first=${trees[0]}/build
second=${trees[1]}/build
msi=$(cd "$first" && ls loomstead-*.msi)
for f in loomstead.exe "$msi"; do
    if cmp -s "$first/$f" "$second/$f"; then
        echo "same bytes: $f ($(stat -c %s "$first/$f") bytes, SHA-256 $(sha256sum "$first/$f" | cut -d' ' -f1))"
    else
        echo "DIFFERENT: $f ($(cmp -l "$first/$f" "$second/$f" | wc -l) bytes differ)" >&2
        status=1
    fi
    for tree in "${trees[@]}"; do
        if grep -q -a -F "$tree" "$first/$f" "$second/$f"; then
            echo "$f names the build folder $tree" >&2
            status=1
        fi
    done
done
python3 "$top/scripts/pe-checksum.py" "$first/loomstead.exe" || status=1
[ -z "$keep" ] || echo "the two trees are in $work"
exit $status
