# Sourced by the zelscan benchmark scripts (bench/zelscan_*.sh): builds the
# targets they name in a Release tree of its own, and gives them a scratch
# directory, zelscan's own configuration in it, and the timing helpers.
#
#   . bench/zelscan_bench.sh TARGET...    then: $top, $zelscan, $work
#
# Every zelscan run gets a configuration of its own ($ZEL_WINDIR in the
# scratch directory), so that no SETSCAN.INI of the user chooses another
# scanner.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

scripts/dev.sh deps  # sane-utils and the codec libraries are among the packages
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_BUILD_BENCH=ON >/dev/null
cmake --build build-bench --target "$@" >/dev/null
zelscan=$top/build-bench/bin/zelscan

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZEL_WINDIR=$work/zel

now() { local t=${EPOCHREALTIME/./}; echo "${t#0}"; }  # microseconds
median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
