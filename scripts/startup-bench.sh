#!/usr/bin/env bash
# Start-up figures under Wine. Two measures, each on one private Xvfb and one
# warm prefix (a copy of the build tree's template), with a warm-up round
# first (not counted) and then the two programs of the measure alternating,
# so that a change in the machine's load falls on both; medians.
#
# window: seconds from starting a program until its windows are mapped on
#   the X screen, for loomstead.exe as a plain clone runs it (no runtime: its
#   window, then its missing-runtime box) against the test probe that shows
#   only a message box (the floor the platform sets); last the ratio of the
#   medians.
# steps: the start-up step by step, for loomstead.exe and for the bare host
#   (tests/e2e/bare_host.cpp: a window, the same WebView2Loader.dll found the
#   same way, environment, controller, Navigate, nothing else), each with the
#   tests' runtime double beside it. The double writes the time of each call
#   it sees to a times file (LOOMSTEAD_FAKE_TIMES, tests/fakes/runtime/
#   README.md), the window's appearance is seen from outside (xdotool), and
#   the table gives, per step, the median milliseconds from the process's
#   creation, the median of the step's own cost (from the step before), and
#   the ratio of the shell's time to Navigate to the bare host's. The Wine
#   session stays up between the runs (a message box of the test probe keeps
#   it), each program is ended by its process's kill, so that a run's figures
#   hold the program's own start and not Wine's services starting again;
#   LOOMSTEAD_STARTUP_COLD=1 ends the session after every run instead, as the
#   window measure does.
#
#   startup-bench.sh [build/win] [rounds] [window|steps|all]   (default: 10 rounds, all)
# LOOMSTEAD_STARTUP_SHELL names another loomstead.exe to measure (an older
# build, say) instead of the tree's; LOOMSTEAD_STARTUP_RAW=<prefix> keeps the
# steps measure's moments of every round in <prefix>.shell and <prefix>.bare.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-build/win}" && pwd)
rounds=${2:-10}
mode=${3:-all}
case "$mode" in
window | steps | all) ;;
*) echo "$0: the measure is window, steps or all, not '$mode'" >&2; exit 2 ;;
esac
probe=$build/tests/e2e/e2e_probe.exe
bare=$build/tests/e2e/e2e_bare_host.exe
double=$build/tests/fakes/runtime/double/WebView2Loader.dll
shell=${LOOMSTEAD_STARTUP_SHELL:-$build/loomstead.exe}
needed=("$shell" "$probe")
[ "$mode" = window ] || needed+=("$bare" "$double")
for f in "${needed[@]}"; do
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
template=$(loomstead_wine_template "$(loomstead_wine_root "$build/loomstead.exe")")
loomstead_wine_copy "$template" "$work/prefix"
export WINEDEBUG=-all WINEPREFIX=$work/prefix WINEDLLOVERRIDES="mscoree,mshtml="

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(tr -d '[:space:]' <"$work/display")

now_ms() { echo $(($(date +%s%N) / 1000000)); }
now_us() { echo $(($(date +%s%N) / 1000)); }

median() { sort -n "$1" | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# ---- window: the first window and the missing-runtime box ----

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
    # Gone before the next run starts, which would otherwise meet the server
    # as it ends.
    "$wineserver" -w 2>/dev/null || true
    echo "${figures[*]}"
}

window_measure() {
    : >"$work/probe" >"$work/window" >"$work/box"
    local round p w b
    for round in $(seq 0 "$rounds"); do
        p=$(run_once "Harness probe" 1 "$probe" box)
        read -r w b <<<"$(run_once Loomstead 2 "$shell")"
        [ -n "$p" ] && [ -n "$b" ] || exit 1
        [ "$round" -gt 0 ] || continue  # the warm-up round
        echo "$p" >>"$work/probe"
        echo "$w" >>"$work/window"
        echo "$b" >>"$work/box"
    done
    report() {  # name, file
        sort -n "$2" | awk -v n="$1" -v m="$(median "$2")" \
            '{a[NR]=$1} END {printf "%-30s median %.3f s  min %.3f s  max %.3f s  (%d rounds)\n", n, m/1000, a[1]/1000, a[NR]/1000, NR}'
    }
    report "probe: message box" "$work/probe"
    report "loomstead: first window" "$work/window"
    report "loomstead: missing-runtime box" "$work/box"
    awk -v p="$(median "$work/probe")" -v w="$(median "$work/window")" -v b="$(median "$work/box")" \
        'BEGIN {printf "ratio of medians: first window / probe %.2f, box / probe %.2f\n", w/p, b/p}'
}

# ---- steps: each step of the start, the shell against the bare host ----

# The moments of one run, in microseconds since 1970, in this order:
#   launch (the bench starts wine), created (the process's creation time),
#   shown (its window seen on the screen), entry (the loader's entry called),
#   environment (its completion handed to the program), controller (its
#   completion), bridge (the bridge script's completion; the shell only, "-"
#   for the bare host), navigate (the first Navigate returned).
steps_fields=(launch created shown entry environment controller bridge navigate)

# The first line of the times file that matches, as its time.
first_time() {  # file, pattern
    awk -v p="$2" '$0 ~ p {print $1; exit}' "$1"
}

steps_once() {  # title, folder, program
    local title=$1 folder=$2 program=$3 times=$work/times
    rm -f "$times"
    local t0 shown= deadline pid
    t0=$(now_us)
    (cd "$folder" && LOOMSTEAD_FAKE_TIMES=$times exec "$wine" "$program" >/dev/null 2>"$work/stderr") &
    pid=$!
    # A program that ends early: its exit code and what it said.
    ended() {
        local code=0
        wait "$pid" 2>/dev/null || code=$?
        echo "$0: $title $1 (exit code $code)" >&2
        tail -n 20 "$work/stderr" >&2
        exit 1
    }
    deadline=$(($(now_ms) + 60000))
    # The window, seen from outside (every 10 ms; xdotool's --sync waits in
    # half-second steps), then the double's Navigate line.
    while [ -z "$shown" ]; do
        if [ -n "$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null)" ]; then
            shown=$(now_us)
            break
        fi
        kill -0 "$pid" 2>/dev/null || ended "ended before its window came up"
        [ "$(now_ms)" -lt "$deadline" ] || { echo "$0: no window of $title within a minute" >&2; exit 1; }
        sleep 0.01
    done
    until [ -f "$times" ] && grep -q ' call ICoreWebView2\.Navigate ' "$times"; do
        kill -0 "$pid" 2>/dev/null || ended "ended before its first Navigate"
        [ "$(now_ms)" -lt "$deadline" ] || { echo "$0: no Navigate of $title within a minute" >&2; exit 1; }
        sleep 0.01
    done
    if [ -n "${LOOMSTEAD_STARTUP_COLD:-}" ]; then
        "$wineserver" -k 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
    else
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        # Its window goes with its process; the next run starts without it.
        while [ -n "$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null)" ]; do sleep 0.01; done
    fi
    local bridge
    bridge=$(first_time "$times" ' invoke ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler\.Invoke ')
    echo "$t0" \
        "$(first_time "$times" ' process-created$')" \
        "$shown" \
        "$(first_time "$times" ' entry-called$')" \
        "$(first_time "$times" ' invoke ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler\.Invoke ')" \
        "$(first_time "$times" ' invoke ICoreWebView2CreateCoreWebView2ControllerCompletedHandler\.Invoke ')" \
        "${bridge:--}" \
        "$(first_time "$times" ' call ICoreWebView2\.Navigate ')"
}

steps_measure() {
    local app round
    for app in shell bare; do mkdir -p "$work/$app" && cp "$double" "$work/$app/"; done
    cp "$shell" "$work/shell/loomstead.exe"
    cp "$bare" "$work/bare/"
    : >"$work/steps-shell" >"$work/steps-bare"
    if [ -z "${LOOMSTEAD_STARTUP_COLD:-}" ]; then
        # The session's keeper: a box of the probe, up before the first run.
        "$wine" "$probe" box >/dev/null 2>&1 &
        local deadline=$(($(now_ms) + 60000))
        until [ -n "$(xdotool search --onlyvisible --name '^Harness probe$' 2>/dev/null)" ]; do
            [ "$(now_ms)" -lt "$deadline" ] || { echo "$0: the probe's box did not come up" >&2; exit 1; }
            sleep 0.05
        done
    fi
    for round in $(seq 0 "$rounds"); do
        local s b
        b=$(steps_once "Bare host" "$work/bare" "$(basename "$bare")")
        s=$(steps_once Loomstead "$work/shell" loomstead.exe)
        [ "$round" -gt 0 ] || continue  # the warm-up round
        echo "$s" >>"$work/steps-shell"
        echo "$b" >>"$work/steps-bare"
    done
    # Per round: each moment in milliseconds from the process's creation
    # (launch: from the bench's start of wine to the creation), and each
    # step's own cost. Then the medians of the rounds.
    awk -v rounds="$rounds" '
        function median(list, n,    i, j, t, a) {
            for (i = 1; i <= n; i++) a[i] = list[i]
            for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
            return (n % 2) ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2
        }
        FNR == 1 { prog++ }
        {
            r = FNR
            at[prog, r, 1] = ($2 - $1) / 1000  # launch to creation
            at[prog, r, 2] = 0
            for (f = 3; f <= 8; f++) at[prog, r, f] = ($f == "-") ? "-" : ($f - $2) / 1000
            # The window (seen from outside) and the entry both count from
            # the creation; each later step from the one before it, Navigate
            # from the bridge where there is one.
            split("0 2 2 2 4 5 6 7", base, " ")
            if (at[prog, r, 7] == "-") base[8] = 6
            for (f = 3; f <= 8; f++)
                cost[prog, r, f] = (at[prog, r, f] == "-") ? "-" : at[prog, r, f] - at[prog, r, base[f]]
            n[prog] = r
        }
        END {
            split("Wine: launch to process creation|process created|window shown (xdotool)|loader entry called|environment completion|controller completion|bridge script completion|first Navigate", name, "|")
            printf "%-34s %24s %24s\n", "step (ms, medians)", "loomstead: at / own", "bare host: at / own"
            for (f = 1; f <= 8; f++) {
                line = sprintf("%-34s", name[f])
                for (p = 1; p <= 2; p++) {
                    k = 0; kc = 0; dash = 0
                    for (r = 1; r <= n[p]; r++) {
                        if (at[p, r, f] == "-") { dash = 1; continue }
                        va[++k] = at[p, r, f]
                        if (f >= 3) vc[++kc] = cost[p, r, f]
                    }
                    if (dash || k == 0) { line = line sprintf(" %24s", "-"); continue }
                    m = median(va, k)
                    if (p == 1 && f == 8) shellNav = m
                    if (p == 2 && f == 8) bareNav = m
                    if (f >= 3) line = line sprintf(" %13.1f / %8.1f", m, median(vc, kc))
                    else line = line sprintf(" %13.1f / %8s", m, "")
                }
                print line
            }
            printf "ratio of the medians to the first Navigate (from process creation): loomstead / bare host %.2f (%d rounds)\n", shellNav / bareNav, rounds
            # The two runs of a round follow one another: the ratio within a
            # round, and the extra time of the shell before and after the
            # entry, are less moved by a load that changes over the measure.
            for (r = 1; r <= n[1] && r <= n[2]; r++) {
                pr[r] = at[1, r, 8] / at[2, r, 8]
                pe[r] = at[1, r, 4] - at[2, r, 4]
                pn[r] = (at[1, r, 8] - at[1, r, 4]) - (at[2, r, 8] - at[2, r, 4])
            }
            k = r - 1
            printf "per round, medians: loomstead / bare host %.2f; extra ms of loomstead to the entry %.1f, from the entry to Navigate %.1f\n", median(pr, k), median(pe, k), median(pn, k)
        }' "$work/steps-shell" "$work/steps-bare"
    # From the bench's own start of wine, as the window measure counts.
    awk '{print ($8 - $1) / 1000}' "$work/steps-shell" >"$work/nav-shell"
    awk '{print ($8 - $1) / 1000}' "$work/steps-bare" >"$work/nav-bare"
    awk -v s="$(median "$work/nav-shell")" -v b="$(median "$work/nav-bare")" \
        'BEGIN {printf "from the launch of wine to the first Navigate: loomstead %.1f ms, bare host %.1f ms, ratio %.2f\n", s, b, s/b}'
    if [ -n "${LOOMSTEAD_STARTUP_RAW:-}" ]; then
        cp "$work/steps-shell" "$LOOMSTEAD_STARTUP_RAW.shell"
        cp "$work/steps-bare" "$LOOMSTEAD_STARTUP_RAW.bare"
    fi
}

if [ "$mode" != steps ]; then window_measure; fi
if [ "$mode" = all ]; then echo; fi
if [ "$mode" != window ]; then steps_measure; fi
