#!/usr/bin/env bash
# Checks that a source builds to the same bytes wherever and from whatever
# copy of it it is built: two copies in two folders of different paths each
# build loomstead.exe, both MSI packages and what the build writes beside
# them (no tests), compared byte for byte. Also checks that no file names a
# folder of either build, that the executable's PE checksum is correct and
# that no PE header carries a link time.
#
#   reproducible.sh [--source DIR] [--commit REV] [--keep] [-DNAME=VALUE ...]
#
# DIR (default: this checkout) is what is built. Without --commit, its
# tracked files as they are now, committed or not (untracked files left
# out): one copy with the repository's history, as a developer's checkout
# has it, and one with none, which carries the commit time in
# cmake/commit-time.txt as a source archive does. This is what the test
# suite runs, so that the tree it tests is the tree that is checked.
#
# With --commit REV (a release's commit, say), the commit as it is stored: a
# full clone and a shallow one (`git clone --depth 1`), and a source archive
# of it (`git archive`, no .git) configured to the same version and time.
#
# The settings go to every configure step (the carried loader's path, say:
# the copies have no ../shared beside them). Without a certificate setting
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
commit=
keep=
while [ $# -gt 0 ]; do
    case $1 in
        --source) source=$2; shift 2 ;;
        --commit) commit=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        *) break ;;
    esac
done
source=$(cd "$source" && pwd)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

work=$(mktemp -d "${TMPDIR:-/tmp}/loomstead-reproducible.XXXXXX")
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
sha=$(git -C "$source" rev-parse --verify "${commit:-HEAD}^{commit}")
url=file://$source
# A fetch of any commit, not only a branch's tip, from the source.
upload_pack="git -c uploadpack.allowAnySHA1InWant=true upload-pack"

configure() {  # configure SOURCE BUILD LOG [settings...]
    local src=$1 build=$2 log=$3
    shift 3
    cmake -S "$src" -B "$build" -G Ninja --toolchain "$src/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
}

# The checkout's tracked files as they are now, into DEST: what is in the
# index, with the working tree's content, less what was deleted from it.
copy_checkout() {  # copy_checkout DEST
    (cd "$source" && git ls-files -z --cached | while IFS= read -r -d '' f; do
        if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
    done | tar --null --no-recursion -T - -cf -) | tar -x -C "$1"
}

# Two places that differ in length and name, so that a path in a file shows.
trees=("$work/first" "$work/second/a-longer-folder")
mkdir -p "${trees[@]}"
if [ -z "$commit" ]; then
    # With history: HEAD's clone, the checkout's files laid over it.
    git clone -q --no-checkout "$url" "${trees[0]}/loomstead"
    git -C "${trees[0]}/loomstead" fetch -q --upload-pack "$upload_pack" origin "$sha"
    git -C "${trees[0]}/loomstead" checkout -q --detach "$sha"
    # HEAD's files out first, so that one removed since is not left behind.
    (cd "${trees[0]}/loomstead" && git ls-files -z | xargs -0 -r rm -f --)
    copy_checkout "${trees[0]}/loomstead"
    # Without: as a source archive of the work would be.
    mkdir -p "${trees[1]}/loomstead"
    copy_checkout "${trees[1]}/loomstead"
    if grep -q -x -F '$Format:%ct$' "${trees[1]}/loomstead/cmake/commit-time.txt"; then
        git -C "$source" log -1 --format=%ct "$sha" >"${trees[1]}/loomstead/cmake/commit-time.txt"
    fi
else
    # The full clone in one, the shallow clone in the other.
    git clone -q --no-checkout "$url" "${trees[0]}/loomstead"
    git -C "${trees[0]}/loomstead" fetch -q --upload-pack "$upload_pack" origin "$sha"
    git -C "${trees[0]}/loomstead" checkout -q --detach "$sha"
    git clone -q --depth 1 --no-checkout --upload-pack "$upload_pack" "$url" "${trees[1]}/loomstead"
    git -C "${trees[1]}/loomstead" fetch -q --depth 1 --upload-pack "$upload_pack" origin "$sha"
    git -C "${trees[1]}/loomstead" checkout -q --detach "$sha"
    if [ "$(git -C "${trees[1]}/loomstead" rev-list --count HEAD)" != 1 ]; then
        echo "the shallow clone has more than the one commit" >&2
        exit 1
    fi
fi
for tree in "${trees[@]}"; do
    # A copy with no history must not find one above it (the work folder
    # may be inside a checkout).
    GIT_CEILING_DIRECTORIES=$work configure "$tree/loomstead" "$tree/build" "$tree/configure.log" "$@"
    cmake --build "$tree/build" --target loomstead_package >"$tree/build.log" 2>&1 ||
        { cat "$tree/build.log" >&2; exit 1; }
done

status=0
first=${trees[0]}/build
second=${trees[1]}/build

# The version and time each copy was configured with, the inputs of every
# byte that could differ.
same_configuration() {  # same_configuration OTHER-BUILD WHOSE
    local f
    for f in generated/loomstead-version.h generated/loomstead.manifest generated/loomstead-release.txt; do
        if ! cmp -s "$first/$f" "$1/$f"; then
            echo "DIFFERENT$2: $f" >&2
            diff "$first/$f" "$1/$f" >&2 || true
            status=1
        fi
    done
}
same_configuration "$second" ""

if [ -n "$commit" ]; then
    # The commit's source archive: configured only (a third build would add
    # its time for little), so its version and time are compared.
    mkdir -p "$work/archive/loomstead"
    git -C "$source" archive --format=tar "$sha" | tar -x -C "$work/archive/loomstead"
    if ! grep -q -x '[0-9][0-9]*' "$work/archive/loomstead/cmake/commit-time.txt"; then
        echo "the source archive carries no commit time in cmake/commit-time.txt" >&2
        status=1
    fi
    # As outside any repository: git must not find one above the archive.
    GIT_CEILING_DIRECTORIES=$work/archive \
        configure "$work/archive/loomstead" "$work/archive/build" "$work/archive/configure.log" "$@"
    same_configuration "$work/archive/build" " from the source archive's"
fi

files=(loomstead.exe)
while IFS= read -r f; do files+=("$f"); done < <(cd "$first" && ls loomstead-*.msi loomstead-*.winget.yaml loomstead-*.spdx.json 2>/dev/null)
if [ "${#files[@]}" -lt 3 ]; then
    echo "the build made no packages" >&2
    status=1
fi
for f in "${files[@]}"; do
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
python3 "$top/scripts/pe-checksum.py" --no-link-time "$first/loomstead.exe" "$second/loomstead.exe" || status=1
[ -z "$keep" ] || echo "the two trees are in $work"
exit $status
