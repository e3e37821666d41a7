#!/usr/bin/env bash
# The SANE bridges' speed against SANE's own scanimage, the programs
# alternating run by run; prints the medians and three ratios:
#
# - listing, SANE asked: `zelscan --list --refresh` against `scanimage -L`
#   with SANE's configuration as the system has it (Debian's dll.conf, whose
#   network backends wait seconds for scanners that are not there). Goal: at
#   most 1.0.
# - listing, the kept list: `zelscan --list` answering SANE's devices from
#   the list ZELSANE kept the last time, against the 20 ms goal (the ratio
#   printed is the median over 20 ms; goal: below 1.0).
# - a slow backend: SANE's test backend with a read delay of 200 ms, a
#   150 dpi gray page, scanned by zelscan through ZELSANE and by scanimage,
#   PNM to /dev/null. Goal: at most 1.1.
#
#   bench/zelscan_sane_bridges.sh [RUNS]     RUNS per program, default 5
set -euo pipefail

runs=${1:-5}
# shellcheck source=zelscan_bench.sh
. "$(dirname "${BASH_SOURCE[0]}")/zelscan_bench.sh" zelscan zelsane testscan
timed() { local start end; start=$(now); "$@" >/dev/null 2>&1 || true; end=$(now); echo $((end - start)); }

# 1. Listing when SANE must be asked: the system's SANE configuration.
unset SANE_CONFIG_DIR
list_zel="" list_sane=""
for ((run = 0; run < runs; ++run)); do
    list_zel+="$(timed "$zelscan" --list --refresh) "
    list_sane+="$(timed scanimage -L) "
done

# 2. Listing from the kept list (the runs above kept it).
kept=""
for ((run = 0; run < runs * 4; ++run)); do kept+="$(timed "$zelscan" --list) "; done

# 3. A slow backend.
mkdir -p "$work/slow"
echo test >"$work/slow/dll.conf"
printf 'resolution 150.0\nread-delay true\nread-delay-duration 200000\n' >"$work/slow/test.conf"
export SANE_CONFIG_DIR=$work/slow
slow_zel="" slow_sane=""
for ((run = 0; run < runs; ++run)); do
    slow_zel+="$(timed "$zelscan" -q -d test:0 -f pnm -o /dev/null) "
    slow_sane+="$(timed scanimage -d test:0 --format=pnm) "
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v u="$1" 'BEGIN { printf "%.1f ms", u / 1000 }'; }
lz=$(median "$list_zel") ls=$(median "$list_sane") k=$(median "$kept")
sz=$(median "$slow_zel") ss=$(median "$slow_sane")
echo "SANE bridges ($(nproc) CPUs), medians of $runs alternating runs (the kept list: $((runs * 4)))"
printf '%-34s %12s %12s %8s %s\n' "" zelscan scanimage ratio goal
printf '%-34s %12s %12s %8s %s\n' "listing, SANE asked" "$(ms "$lz")" "$(ms "$ls")" "$(ratio "$lz" "$ls")" "<= 1.0"
printf '%-34s %12s %12s %8s %s\n' "listing, the kept list (vs 20 ms)" "$(ms "$k")" "20.0 ms" "$(ratio "$k" 20000)" "< 1.0"
printf '%-34s %12s %12s %8s %s\n' "slow backend (200 ms a read)" "$(ms "$sz")" "$(ms "$ss")" "$(ratio "$sz" "$ss")" "<= 1.1"
