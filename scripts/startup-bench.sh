#!/usr/bin/env bash
# Start-up figure: seconds from starting a program under Wine until its
# windows are mapped on the X screen, for loomstead.exe (its window, then its
# missing-runtime box) against the test probe that shows only a message box
# (the floor the platform sets). One private Xvfb, one warm prefix (a copy of
# the build tree's template); a warm-up round first, not counted; then the
# two programs alternate, so that a change in the machine's load falls on
# both. Medians, and last the ratio of the medians.
#   startup-bench.sh [build/win] [rounds]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-build/win}" && pwd)
rounds=${2:-10}
probe=$build/tests/e2e/e2e_probe.exe
shell=$build/loomstead.exe
for f in "$probe" "$shell"; do
    [ -f "$f" ] || { echo "$0: $f is missing: build the tree with its tests first (scripts/build.sh)" >&2; exit 2; }
done
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 127; }
done
# shellcheck source=wine-prefix.sh
. "$here/wine-prefix.sh"
loomstead_find_wine

work=$(mktemp -d "$build/startup-bench.XXXXXX")
xvfb=
cleanup() {
    WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
template=$(loomstead_wine_template "$(loomstead_wine_root "$shell")")
loomstead_wine_copy "$template" "$work/prefix"
export WINEDEBUG=-all WINEPREFIX=$work/prefix WINEDLLOVERRIDES="mscoree,mshtml="

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(tr -d '[:space:]' <"$work/display")

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One run: starts the program and prints the milliseconds until 1, 2, ...
# visible windows of the title are up (one figure per window wanted).
run_once() {  # title, windows wanted, program...
    local title=$1 wanted=$2
    shift 2
    local t0 seen=0 n figures=()
    t0=$(now_ms)
    "$wine" "$@" >/dev/null 2>&1 &
    local pid=$!
    # Poll every 10 ms: xdotool's own --sync waits in half-second steps.
    while [ "$seen" -lt "$wanted" ]; do
        n=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | wc -l)
        while [ "$seen" -lt "$n" ] && [ "$seen" -lt "$wanted" ]; do
            figures+=($(($(now_ms) - t0)))
            seen=$((seen + 1))
        done
        [ "$seen" -ge "$wanted" ] || sleep 0.01
        if ! kill -0 "$pid" 2>/dev/null && [ "$seen" -lt "$wanted" ]; then
            echo "$0: $1 ended before its windows came up" >&2
            exit 1
        fi
    done
    "$wineserver" -k 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "${figures[*]}"
}

: >"$work/probe" >"$work/window" >"$work/box"
for round in $(seq 0 "$rounds"); do
    p=$(run_once "Harness probe" 1 "$probe" box)
    read -r w b <<<"$(run_once Loomstead 2 "$shell")"
    [ -n "$p" ] && [ -n "$b" ] || exit 1
    [ "$round" -gt 0 ] || continue  # the warm-up round
    echo "$p" >>"$work/probe"
    echo "$w" >>"$work/window"
    echo "$b" >>"$work/box"
done

median() { sort -n "$1" | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
report() {  # name, file
    sort -n "$2" | awk -v n="$1" -v m="$(median "$2")" \
        '{a[NR]=$1} END {printf "%-30s median %.3f s  min %.3f s  max %.3f s  (%d rounds)\n", n, m/1000, a[1]/1000, a[NR]/1000, NR}'
}
report "probe: message box" "$work/probe"
report "loomstead: first window" "$work/window"
report "loomstead: missing-runtime box" "$work/box"
awk -v p="$(median "$work/probe")" -v w="$(median "$work/window")" -v b="$(median "$work/box")" \
    'BEGIN {printf "ratio of medians: first window / probe %.2f, box / probe %.2f\n", w/p, b/p}'
