#!/usr/bin/env bash
# Checks a published (signed) release against its source:
#
#   check-release.sh [--source DIR] [--commit REV] [--built BUILD] [-DNAME=VALUE ...] FILE...
#
# FILE: the release's loomstead.exe and its packages (loomstead-*.msi). The
# commit REV of DIR (default: this checkout, HEAD) is built once, in a fresh
# clone, with the settings given (the release's: the loader file, the hosts),
# unless --built names a build tree of that commit already made with them.
#
#   the executable: its signature removed (osslsigncode remove-signature),
#     it must be the built loomstead.exe byte for byte;
#   a package: the executable inside (msiextract), its signature removed,
#     must be the built one; and the package made again from the release's
#     own executable, as the build makes it (package-rebuild-<scope>.cmake),
#     must have the release package's tables, summary information and
#     files. Its bytes differ only by the package's own signature, which is
#     added after the build, so they are not compared.
#
# Ends with 0 when every file matches, else 1, naming what differs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source=$top
commit=HEAD
built=
settings=()
while [ $# -gt 0 ]; do
    case $1 in
        --source) source=$2; shift 2 ;;
        --commit) commit=$2; shift 2 ;;
        --built) built=$(cd "$2" && pwd); shift 2 ;;
        -D*) settings+=("$1"); shift ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
for tool in osslsigncode msiextract msiinfo cmake; do
    command -v "$tool" >/dev/null || { echo "check-release.sh: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/loomstead-release-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ -z "$built" ]; then
    sha=$(git -C "$source" rev-parse --verify "$commit^{commit}")
    git clone -q --no-checkout "$source" "$work/loomstead"
    git -C "$work/loomstead" checkout -q --detach "$sha"
    cmake -S "$work/loomstead" -B "$work/build" -G Ninja --toolchain "$work/loomstead/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF "${settings[@]}" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log" >&2; exit 1; }
    cmake --build "$work/build" --target loomstead_package >"$work/build.log" 2>&1 ||
        { cat "$work/build.log" >&2; exit 1; }
    built=$work/build
fi
[ -f "$built/loomstead.exe" ] || { echo "check-release.sh: no loomstead.exe in $built" >&2; exit 1; }

# unsigned IN OUT: IN without its Authenticode signature (IN itself when it has none).
unsigned() {
    if ! osslsigncode remove-signature -in "$1" -out "$2" >/dev/null 2>&1; then
        cp "$1" "$2"
    fi
}

# tables MSI OUT: every table of MSI exported as text, and its summary
# information without the package code's signature-independent fields
# changed, into the folder OUT.
tables() {
    local msi=$1 out=$2 table
    mkdir -p "$out"
    for table in $(msiinfo tables "$msi" | sort); do
        # Each table in a folder of its own: msiinfo writes a table's streams beside it.
        mkdir -p "$out/$table.streams"
        (cd "$out/$table.streams" && msiinfo export "$msi" "$table") >"$out/$table.idt"
    done
    msiinfo suminfo "$msi" >"$out/suminfo.txt"
}

status=0
n=0
for file in "$@"; do
    n=$((n + 1))
    file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")
    case $file in
        *.exe)
            unsigned "$file" "$work/$n.exe"
            if cmp -s "$work/$n.exe" "$built/loomstead.exe"; then
                echo "same as the build: $(basename "$file") (its signature removed)"
            else
                echo "DIFFERENT: $(basename "$file") is not the built loomstead.exe" >&2
                status=1
            fi
            ;;
        *.msi)
            name=$(basename "$file")
            mkdir -p "$work/$n/extracted"
            msiextract -C "$work/$n/extracted" "$file" >/dev/null
            exe=$(find "$work/$n/extracted" -name loomstead.exe -type f)
            if [ "$(printf '%s\n' "$exe" | grep -c .)" != 1 ]; then
                echo "DIFFERENT: $name holds no single loomstead.exe" >&2
                status=1
                continue
            fi
            unsigned "$exe" "$work/$n/unsigned.exe"
            if cmp -s "$work/$n/unsigned.exe" "$built/loomstead.exe"; then
                echo "same as the build: the loomstead.exe in $name (its signature removed)"
            else
                echo "DIFFERENT: the loomstead.exe in $name is not the built one" >&2
                status=1
            fi
            scope=user
            # The table is read whole first: `grep -q` ends at its first match,
            # and under pipefail the writer's broken pipe would then count as
            # no match (a per-machine package taken for a per-user one).
            properties=$(msiinfo export "$file" Property)
            if grep -q -P '^ALLUSERS\t1\r?$' <<<"$properties"; then
                scope=machine
            fi
            if ! cmake -DEXE="$exe" -DSTAGING="$work/$n/staging" -DOUTPUT="$work/$n/rebuilt.msi" \
                -P "$built/package-rebuild-$scope.cmake" >"$work/$n/rebuild.log" 2>&1; then
                cat "$work/$n/rebuild.log" >&2
                status=1
                continue
            fi
            tables "$file" "$work/$n/release-tables"
            tables "$work/$n/rebuilt.msi" "$work/$n/rebuilt-tables"
            mkdir -p "$work/$n/rebuilt-extracted"
            msiextract -C "$work/$n/rebuilt-extracted" "$work/$n/rebuilt.msi" >/dev/null
            if diff -r "$work/$n/release-tables" "$work/$n/rebuilt-tables" >"$work/$n/tables.diff" &&
                diff -r "$work/$n/extracted" "$work/$n/rebuilt-extracted" >>"$work/$n/tables.diff"; then
                echo "same as the build: the tables, summary and files of $name ($scope package, made again from its executable)"
            else
                echo "DIFFERENT: $name is not the $scope package the source makes of its executable:" >&2
                head -40 "$work/$n/tables.diff" >&2
                status=1
            fi
            ;;
        *)
            echo "check-release.sh: $file is neither an .exe nor an .msi" >&2
            status=1
            ;;
    esac
done
exit $status
