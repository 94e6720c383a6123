#!/usr/bin/env bash
# Runs the native tree's libFuzzer targets for a while and says how fast they
# went: for each target the executions, the wall time, executions per second
# and whether anything was found. A measurement, not a test.
#
#   scripts/fuzz-bench.sh [options] [seconds] [target...]
#     seconds        how long each target runs (default 60); ignored with --runs
#     target         any of the fuzz targets (default: all of them)
#     --runs N       run each target until it has made N executions instead
#     --jobs J       J workers per target sharing one corpus (default 1); the
#                    total is the sum of the workers' executions, and
#                    executions per second that total over the target's wall time
#     --concurrent   run the targets at the same time instead of one after
#                    another (processors used: targets x jobs)
#     --grow         copy what the run added back into the tree's corpus
#     --no-build     use the targets as built
#     -- ARGS        more libFuzzer flags, for every worker
#
# It builds only the fuzz targets and their seed writers in build/native
# (configuring it with the native preset first if need be), with
# CMAKE_BUILD_PARALLEL_LEVEL. Each target runs on a copy of its corpus and
# seeds, with the flags CTest gives it (-timeout=10 -rss_limit_mb=2048,
# LOOMSTEAD_FUZZ_FLAGS, leak checks on), so the tree's corpus does not grow
# unless --grow is given. Logs and anything found stay in
# build/native/fuzz-bench/<time>-<process>/<target>/.
# Exit status: 0 when nothing was found, 1 when something was, 2 on bad usage.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

seconds=60
runs=
jobs=1
concurrent=0
grow=0
build=1
targets=()
extra=()
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=${2:?--runs wants a number}; shift 2 ;;
    --jobs) jobs=${2:?--jobs wants a number}; shift 2 ;;
    --concurrent) concurrent=1; shift ;;
    --grow) grow=1; shift ;;
    --no-build) build=0; shift ;;
    --) shift; extra=("$@"); break ;;
    -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    -*) echo "fuzz-bench.sh: unknown option $1" >&2; exit 2 ;;
    *)
        if [[ $1 =~ ^[0-9]+$ ]] && [ ${#targets[@]} -eq 0 ]; then seconds=$1; else targets+=("$1"); fi
        shift ;;
    esac
done
for n in "$jobs" ${runs:+"$runs"}; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "fuzz-bench.sh: $n is not a positive number" >&2; exit 2; }
done

native=$top/build/native
manifests=$native/fuzz-targets
if [ "$build" = 1 ]; then
    [ -f "$native/CMakeCache.txt" ] || cmake --preset native >/dev/null
    [ -d "$manifests" ] || cmake "$native" >/dev/null
fi
if [ ! -d "$manifests" ]; then
    echo "fuzz-bench.sh: no fuzz targets in $native: configure it with 'cmake --preset native' (clang)" >&2
    exit 2
fi
known=()
for m in "$manifests"/*; do known+=("$(basename "$m")"); done
[ ${#targets[@]} -gt 0 ] || targets=("${known[@]}")
for t in "${targets[@]}"; do
    [ -f "$manifests/$t" ] || { echo "fuzz-bench.sh: no fuzz target $t (there are: ${known[*]})" >&2; exit 2; }
done

# A manifest (written by loomstead_fuzzer, cmake/Testing.cmake) has one
# "key value" a line: exe, corpus (the tree's working corpus), seeds (folders
# read as they are), seed-writer (a program that writes more seeds into the
# folder it is given), flags (libFuzzer flags of every run) and build (the
# build targets it needs).
field() { sed -n "s/^$2 //p" "$manifests/$1"; }

if [ "$build" = 1 ]; then
    wanted=()
    for t in "${targets[@]}"; do
        # shellcheck disable=SC2207
        wanted+=($(field "$t" build))
    done
    cmake --build "$native" --target "${wanted[@]}"
fi

for t in "${targets[@]}"; do
    [ -x "$(field "$t" exe)" ] || { echo "fuzz-bench.sh: $t is not built (run without --no-build)" >&2; exit 2; }
done

out=$native/fuzz-bench/$(date -u +%Y%m%dT%H%M%SZ)-$$
mkdir -p "$out"

now() { date +%s.%N; }

# run_target NAME: runs its workers, then writes NAME/result (one line).
run_target() {
    local t=$1 dir=$out/$1 exe corpus start end
    exe=$(field "$t" exe)
    corpus=$(field "$t" corpus)
    mkdir -p "$dir/corpus" "$dir/seeds" "$dir/artifacts"
    cp -r "$corpus/." "$dir/corpus/" 2>/dev/null || true
    local i=0 seeddirs=()
    while IFS= read -r s; do
        [ -n "$s" ] || continue
        i=$((i + 1))
        mkdir -p "$dir/seeds/$i"
        cp -r "$s/." "$dir/seeds/$i/"
        seeddirs+=("$dir/seeds/$i")
    done < <(field "$t" seeds)
    while IFS= read -r w; do
        [ -n "$w" ] || continue
        i=$((i + 1))
        mkdir -p "$dir/seeds/$i"
        "$w" "$dir/seeds/$i" >"$dir/seed-writer.log" 2>&1
        seeddirs+=("$dir/seeds/$i")
    done < <(field "$t" seed-writer)
    cp -r "$dir/corpus" "$dir/corpus-before"

    local limit=(-max_total_time="$seconds")
    [ -z "$runs" ] || limit=(-runs=$(((runs + jobs - 1) / jobs)))
    start=$(now)
    local flags
    read -r -a flags <<<"$(field "$t" flags)"
    local pids=() j
    for ((j = 1; j <= jobs; j++)); do
        ASAN_OPTIONS=detect_leaks=1 "$exe" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 ${flags[@]+"${flags[@]}"} \
            -print_final_stats=1 \
            -artifact_prefix="$dir/artifacts/" ${extra[@]+"${extra[@]}"} "$dir/corpus" ${seeddirs[@]+"${seeddirs[@]}"} \
            >"$dir/worker-$j.log" 2>&1 &
        pids+=($!)
    done
    local failed=0
    for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done
    end=$(now)

    local total=0 n
    for ((j = 1; j <= jobs; j++)); do
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/worker-$j.log" | tail -1)
        total=$((total + ${n:-0}))
    done
    local found
    found=$(find "$dir/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    local slow
    slow=$(find "$dir/artifacts" -type f -name 'slow-unit-*' | wc -l)
    local verdict=none
    if [ "$found" -gt 0 ] || [ "$failed" -gt 0 ]; then verdict="FOUND ($found inputs, $failed workers failed)"; fi
    local added
    added=$(comm -13 <(ls "$dir/corpus-before") <(ls "$dir/corpus") | wc -l)
    if [ "$grow" = 1 ]; then
        comm -13 <(ls "$dir/corpus-before") <(ls "$dir/corpus") | while IFS= read -r f; do
            cp "$dir/corpus/$f" "$corpus/"
        done
    fi
    awk -v t="$t" -v j="$jobs" -v w="$(echo "$end - $start" | bc)" -v n="$total" -v a="$added" -v s="$slow" -v v="$verdict" \
        'BEGIN { printf "%-20s %4d %10.1f %14d %12.0f %8d %6d  %s\n", t, j, w, n, (w > 0 ? n / w : 0), a, s, v }' \
        >"$dir/result"
    rm -rf "$dir/corpus-before" "$dir/seeds"
    [ "$grow" = 1 ] || rm -rf "$dir/corpus"
}

echo "fuzz-bench.sh: $(if [ -n "$runs" ]; then echo "$runs executions"; else echo "$seconds s"; fi) per target," \
    "$jobs worker(s) each, $(if [ "$concurrent" = 1 ]; then echo "all targets at once"; else echo "one target at a time"; fi);" \
    "logs in $out"
if [ "$concurrent" = 1 ]; then
    pids=()
    for t in "${targets[@]}"; do run_target "$t" & pids+=($!); done
    for p in "${pids[@]}"; do wait "$p"; done
else
    for t in "${targets[@]}"; do run_target "$t"; done
fi

printf "%-20s %4s %10s %14s %12s %8s %6s  %s\n" target jobs wall_s executions execs_per_s added slow found
status=0
for t in "${targets[@]}"; do
    cat "$out/$t/result"
    grep -q ' none$' "$out/$t/result" || status=1
done
[ "$status" = 0 ] || echo "fuzz-bench.sh: something was found; the inputs are in $out/<target>/artifacts/" >&2
exit $status
