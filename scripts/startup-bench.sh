#!/usr/bin/env bash
# Start-up figure: seconds from starting a program under Wine until its first
# visible window is mapped on the X screen, for loomstead.exe (its window,
# then its missing-runtime box) against the test probe that shows only a
# message box (the floor the platform sets). Private Xvfb, one warm prefix.
#   startup-bench.sh <build/win> [rounds]
set -euo pipefail
build=$(cd "${1:-build/win}" && pwd)
rounds=${2:-10}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEDEBUG=-all WINEPREFIX=$build/wine-bench
export WINEDLLOVERRIDES="mscoree,mshtml="

displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
export DISPLAY=:$(tr -d '[:space:]' <"$displayfile")
"$wine" wineboot -i >/dev/null 2>&1 || true
wineserver -w || true

measure() {  # name, window title, program...
    local name=$1 title=$2
    shift 2
    local times=()
    for _ in $(seq "$rounds"); do
        local t0 t1
        t0=$(date +%s.%N)
        "$wine" "$@" >/dev/null 2>&1 &
        local pid=$!
        # Poll every 10 ms: xdotool's own --sync waits in half-second steps.
        until xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do sleep 0.01; done
        t1=$(date +%s.%N)
        times+=("$(echo "$t1 - $t0" | bc)")
        wineserver -k 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    printf '%s\n' "${times[@]}" | sort -n | awk -v n="$name" '{a[NR]=$1} END {printf "%-28s median %.3f s  min %.3f s  max %.3f s  (%d rounds)\n", n, a[int((NR+1)/2)], a[1], a[NR], NR}'
}

measure "probe: message box" "Harness probe" "$build/tests/e2e/e2e_probe.exe" box
measure "loomstead: first window" "Loomstead" "$build/loomstead.exe"
