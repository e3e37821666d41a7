#!/usr/bin/env bash
# zelscan's two ways to a form that both can make: its own writer (libtiff,
# libjpeg-turbo) against the chain of conversion filters behind the scanner
# (--via=pipe), the two alternating run by run, on an A4 page at 300 dpi:
# black and white to CCITT G4 and G3 TIFF, gray and colour to JPEG. Prints
# the medians and the ratio pipe / writer; where it is above 1 the writer
# is the faster, which is the way zelscan takes by default (--via=auto).
#
#   bench/zelscan_forms.sh [RUNS]     RUNS per way and form, default 5
set -euo pipefail

runs=${1:-5}
# shellcheck source=zelscan_bench.sh
. "$(dirname "${BASH_SOURCE[0]}")/zelscan_bench.sh" zelscan testscan zel_filter_modules

forms=("bw -c g4 -o $work/p.tif" "bw -c g3 -o $work/p.tif" "gray -o $work/p.jpg" "color -o $work/p.jpg")
names=("G4 TIFF, black and white" "G3 TIFF, black and white" "JPEG, gray" "JPEG, colour")
echo "A4 at 300 dpi ($(nproc) CPUs), median of $runs alternating runs"
printf '%-26s %12s %12s %12s\n' form writer pipe "pipe/writer"
for i in "${!forms[@]}"; do
    writer="" pipe=""
    for ((run = 0; run < runs; ++run)); do
        # shellcheck disable=SC2086
        start=$(now); "$zelscan" -q -r 300 -a a4 --via=writer -m ${forms[$i]}; end=$(now)
        writer+="$((end - start)) "
        # shellcheck disable=SC2086
        start=$(now); "$zelscan" -q -r 300 -a a4 --via=pipe -m ${forms[$i]}; end=$(now)
        pipe+="$((end - start)) "
    done
    w=$(median "$writer") p=$(median "$pipe")
    printf '%-26s %9.1f ms %9.1f ms %12.2f\n' "${names[$i]}" "$(awk -v u="$w" 'BEGIN { print u / 1000 }')" \
        "$(awk -v u="$p" 'BEGIN { print u / 1000 }')" "$(awk -v a="$p" -v b="$w" 'BEGIN { print a / b }')"
done
