#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them on scratch copies of
# their corpora, as many at once as the machine holds. Fails, with the
# input that did it kept under the scratch directory, when a target
# crashes, fails a check, leaks, runs out of memory or hangs.
#
#   fuzz/run.sh [SECONDS] [TARGET...]           each target for SECONDS (60 by default)
#   fuzz/run.sh --budget SECONDS [TARGET...]    all of them within about SECONDS: each
#                                               target gets what the budget leaves for it
#                                               (at least 10 s, at most FUZZ_MAX_SECONDS,
#                                               60 by default), given how many there are
#                                               and how many run at once
#
# Targets are named by stem (ini, pipe_zone, ...); all of them when none is
# named. FUZZ_JOBS sets how many run at once: by default one per processor,
# fewer where memory would not hold that many at their limit. The build
# goes to build-fuzz/ (BUILD_DIR overrides it), with -Werror unless
# ZEL_WERROR=OFF. The checked-in corpora stay as they are: what a run finds
# goes to the scratch copy, which is removed after a clean run.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

budget=
if [ "${1:-}" = "--budget" ]; then
    budget=${2:?"--budget needs a number of seconds"}
    shift 2
fi
seconds=60
if [ -z "$budget" ] && [[ ${1:-} =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi
build=${BUILD_DIR:-build-fuzz}
rss_limit_mb=2048

werror=()
[ "${ZEL_WERROR:-ON}" = "ON" ] && werror=(-DZEL_WERROR=ON)
cmake -S . -B "$build" -G Ninja -DZEL_BUILD_FUZZ=ON -DZEL_BUILD_TESTS=OFF "${werror[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target zel_fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/*.cpp; do
        source=${source##*/}
        targets+=("${source%.cpp}")
    done
fi
for stem in "${targets[@]}"; do
    [ -x "$build/bin/fuzz_$stem" ] || { echo "no fuzz target $stem (fuzz/$stem.cpp)" >&2; exit 2; }
done

jobs=${FUZZ_JOBS:-}
if [ -z "$jobs" ]; then
    jobs=$(nproc 2>/dev/null || echo 1)
    memory_mb=$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo 2>/dev/null || echo 0)
    # Each target may grow to its limit; half a gigabyte more is left for
    # libFuzzer's own and the system's.
    fit=$((memory_mb / (rss_limit_mb + 512)))
    [ "$fit" -ge 1 ] && [ "$fit" -lt "$jobs" ] && jobs=$fit
fi
[ "$jobs" -ge 1 ] || jobs=1

if [ -n "$budget" ]; then
    rounds=$(((${#targets[@]} + jobs - 1) / jobs))
    seconds=$((budget / rounds))
    longest=${FUZZ_MAX_SECONDS:-60}
    [ "$seconds" -gt "$longest" ] && seconds=$longest
    [ "$seconds" -lt 10 ] && seconds=10
fi
echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at once (built in ${SECONDS}s)"
fuzzing_started=$SECONDS

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zel-fuzz-XXXXXX")

# Runs one target; its log and its outcome ("ok" or "failed") go to the
# scratch directory.
run_target() {
    local stem=$1 program=$build/bin/fuzz_$1 corpus=$scratch/$1
    mkdir -p "$corpus" "$scratch/$stem-artifacts"
    [ -d "fuzz/corpus/$stem" ] && cp -r "fuzz/corpus/$stem/." "$corpus/"
    local options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb="$rss_limit_mb" -print_final_stats=1
                   -artifact_prefix="$scratch/$stem-artifacts/")
    [ -f "fuzz/$stem.dict" ] && options+=(-dict="fuzz/$stem.dict")
    if "$program" "${options[@]}" "$corpus" >"$scratch/$stem.log" 2>&1; then
        echo ok >"$scratch/$stem.outcome"
    else
        echo failed >"$scratch/$stem.outcome"
    fi
}

for stem in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_target "$stem" &
done
wait

failed=()
for stem in "${targets[@]}"; do
    log=$scratch/$stem.log
    if [ "$(cat "$scratch/$stem.outcome" 2>/dev/null)" = ok ]; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
        echo "fuzz_$stem: ${runs:-?} runs in ${seconds}s, peak ${rss:-?} MB, corpus $(ls "$scratch/$stem" | wc -l) inputs"
    else
        echo "fuzz_$stem FAILED; the last lines of its log ($log):" >&2
        tail -n 40 "$log" >&2
        failed+=("$stem")
    fi
done

echo "fuzzing took $((SECONDS - fuzzing_started))s"
echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz targets that failed: ${failed[*]} (inputs under $scratch)" >&2
    exit 1
fi
rm -rf "$scratch"
