#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/) and runs them all, or the
# ones whose names match the arguments (e.g. scripts/bench.sh tags).
# Warnings are shown and do not stop this build: the optimizer's false
# alarms (GCC 12 at -O3) are not a reason to measure nothing. The tests'
# fixture modules are built too: benchmarks load them.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
scripts/dev.sh deps
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_BUILD_BENCH=ON -DZEL_BUILD_TESTS=ON >/dev/null
cmake --build build-bench
for program in build-bench/bin/bench_*; do
    name=$(basename "$program")
    if [ $# -gt 0 ]; then
        match=0
        for want in "$@"; do [[ $name == *"$want"* ]] && match=1; done
        [ $match -eq 1 ] || continue
    fi
    echo "== $name"
    "$program"
done
