#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each on a scratch copy of its
# corpus for SECONDS (60 by default), as many at once as there are
# processors (FUZZ_JOBS overrides it). Fails, with the input that did it
# kept under the scratch directory, when a target crashes, fails a check,
# leaks, runs out of memory or hangs.
#
#   fuzz/run.sh [SECONDS] [TARGET...]     targets by stem (ini, pipe_zone, ...);
#                                         all of them when none is named
#
# The build goes to build-fuzz/ (BUILD_DIR overrides it), with -Werror
# unless ZEL_WERROR=OFF. The checked-in corpora stay as they are: what a
# run finds goes to the scratch copy, which is removed after a clean run.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

seconds=${1:-60}
shift || true
build=${BUILD_DIR:-build-fuzz}

werror=()
[ "${ZEL_WERROR:-ON}" = "ON" ] && werror=(-DZEL_WERROR=ON)
cmake -S . -B "$build" -G Ninja -DZEL_BUILD_FUZZ=ON -DZEL_BUILD_TESTS=OFF "${werror[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target zel_fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for program in "$build"/bin/fuzz_*; do targets+=("${program##*/fuzz_}"); done
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zel-fuzz-XXXXXX")

# Runs one target; its log and its outcome ("ok" or "failed") go to the
# scratch directory.
run_target() {
    local stem=$1 program=$build/bin/fuzz_$1 corpus=$scratch/$1
    mkdir -p "$corpus" "$scratch/$stem-artifacts"
    [ -d "fuzz/corpus/$stem" ] && cp -r "fuzz/corpus/$stem/." "$corpus/"
    local options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1
                   -artifact_prefix="$scratch/$stem-artifacts/")
    [ -f "fuzz/$stem.dict" ] && options+=(-dict="fuzz/$stem.dict")
    if "$program" "${options[@]}" "$corpus" >"$scratch/$stem.log" 2>&1; then
        echo ok >"$scratch/$stem.outcome"
    else
        echo failed >"$scratch/$stem.outcome"
    fi
}

jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}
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
        echo "fuzz_$stem: ${runs:-?} runs in ${seconds}s, corpus $(ls "$scratch/$stem" | wc -l) inputs"
    else
        echo "fuzz_$stem FAILED; the last lines of its log ($log):" >&2
        tail -n 40 "$log" >&2
        failed+=("$stem")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz targets that failed: ${failed[*]} (inputs under $scratch)" >&2
    exit 1
fi
rm -rf "$scratch"
