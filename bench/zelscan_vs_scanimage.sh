#!/usr/bin/env bash
# zelscan with the virtual scanner TESTSCAN side by side with scanimage and
# the SANE test backend: an A4 page at 600 dpi in colour, gray and black
# and white, written as PNM to /dev/null by both (the same image size, so
# the same bytes go through each program), the two programs alternating
# run by run. Prints the median time of each, their ratio, and the colour
# scan's throughput against a plain memcpy of the same number of bytes.
#
#   bench/zelscan_vs_scanimage.sh [RUNS]     RUNS per program and mode, default 11
#
# Goals: zelscan at least 2x faster than scanimage in colour and gray, and
# the colour scan at least half as fast as the memcpy.
#
# Both times are of whole processes (start, loading, scan, output). The
# SANE test backend draws its default picture, solid black, which is the
# cheapest it has; TESTSCAN draws its test page. PNM is the raw rows behind
# a header of a few bytes, and the one raw form both programs write.
set -euo pipefail

runs=${1:-11}
# shellcheck source=zelscan_bench.sh
. "$(dirname "${BASH_SOURCE[0]}")/zelscan_bench.sh" zelscan testscan

# SANE: the test backend alone, with a sheet large enough for A4.
mkdir -p "$work/sane"
echo test >"$work/sane/dll.conf"
sed -e 's/^geometry_max .*/geometry_max 297.0/' /etc/sane.d/test.conf >"$work/sane/test.conf"
export SANE_CONFIG_DIR=$work/sane

declare -A sane_mode=([colour]="--mode Color --depth 8" [gray]="--mode Gray --depth 8" [bw]="--mode Gray --depth 1")
declare -A zel_mode=([colour]=color [gray]=gray [bw]=bw)
modes=(colour gray bw)

scan_sane() { # mode output
    # shellcheck disable=SC2086
    scanimage -d test ${sane_mode[$1]} --resolution 600 -l 0 -t 0 -x 210 -y 297 --format=pnm >"$2"
}
scan_zel() { # mode width length output
    "$zelscan" -q -d TESTSCAN -m "${zel_mode[$1]}" -r 600 --set ImageWidth="$2" --set ImageLength="$3" \
        -f pnm -o "$4"
}

# "WIDTH LENGTH BYTES" of a PNM file: the image size from its header and
# the number of bytes behind the header.
pnm_image() {
    local header
    read -r w l header < <(LC_ALL=C awk '
        NR == 1 { kind = $1; header = length($0) + 1; next }
        /^#/ { header += length($0) + 1; next }
        size == "" { size = $0; header += length($0) + 1; if (kind == "P4") { print size, header; exit }; next }
        { header += length($0) + 1; print size, header; exit }' "$1")
    echo "$w $l $(( $(stat -c %s "$1") - header ))"
}

declare -A width length bytes
for mode in "${modes[@]}"; do
    scan_sane "$mode" "$work/sane.pnm"
    read -r w l sane_bytes < <(pnm_image "$work/sane.pnm")
    width[$mode]=$w
    length[$mode]=$l
    scan_zel "$mode" "$w" "$l" "$work/zel.pnm"
    read -r zw zl zel_bytes < <(pnm_image "$work/zel.pnm")
    if [ "$zw $zl" != "$w $l" ] || [ "$sane_bytes" != "$zel_bytes" ]; then
        echo "$mode: the images differ: scanimage $w x $l ($sane_bytes bytes)," \
             "zelscan $zw x $zl ($zel_bytes bytes)" >&2
        exit 1
    fi
    bytes[$mode]=$zel_bytes
done
rm -f "$work/sane.pnm" "$work/zel.pnm"

declare -A zel_times sane_times
for ((run = 0; run < runs; ++run)); do
    # Start-up alone: loading the program and its libraries.
    start=$(now); "$zelscan" --version >/dev/null; end=$(now)
    zel_times[start-up]+="$((end - start)) "
    start=$(now); scanimage --version >/dev/null; end=$(now)
    sane_times[start-up]+="$((end - start)) "
    for mode in "${modes[@]}"; do
        start=$(now); scan_zel "$mode" "${width[$mode]}" "${length[$mode]}" /dev/null; end=$(now)
        zel_times[$mode]+="$((end - start)) "
        start=$(now); scan_sane "$mode" /dev/null; end=$(now)
        sane_times[$mode]+="$((end - start)) "
    done
done

# memcpy of the colour page's bytes between two buffers already in memory.
cat >"$work/copy.c" <<'CODE'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
static int compare(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}
int main(int argc, char **argv) {
    size_t bytes = strtoull(argv[1], 0, 10);
    int runs = atoi(argv[2]);
    char *from = malloc(bytes), *to = malloc(bytes);
    double *times = malloc(sizeof(double) * runs);
    if (!from || !to || !times) return 1;
    memset(from, 1, bytes);
    memset(to, 2, bytes);
    for (int i = 0; i < runs; ++i) {
        struct timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        memcpy(to, from, bytes);
        __asm__ volatile("" : : "r"(to) : "memory");
        clock_gettime(CLOCK_MONOTONIC, &b);
        times[i] = (b.tv_sec - a.tv_sec) * 1e6 + (b.tv_nsec - a.tv_nsec) / 1e3;
        from[i % bytes] ^= to[(i * 7919) % bytes];
    }
    qsort(times, runs, sizeof(double), compare);
    printf("%.0f\n", times[runs / 2]);
    return 0;
}
CODE
cc -O2 -o "$work/copy" "$work/copy.c"
memcpy_us=$("$work/copy" "${bytes[colour]}" "$runs")

z0=$(median "${zel_times[start-up]}")
s0=$(median "${sane_times[start-up]}")
echo "A4 at 600 dpi ($(nproc) CPUs), PNM to /dev/null, median of $runs alternating runs"
printf '%-9s %-12s %11s %11s %12s %12s\n' mode image zelscan scanimage "scanimage /" "the same,"
printf '%-9s %-12s %11s %11s %12s %12s\n' "" "" "" "" zelscan "start-up off"
declare -A zel_median
width[start-up]="(--version)"
for mode in "${modes[@]}" start-up; do
    z=$(median "${zel_times[$mode]}")
    s=$(median "${sane_times[$mode]}")
    zel_median[$mode]=$z
    size=${width[$mode]}${length[$mode]:+x${length[$mode]}}
    awk -v m="$mode" -v w="$size" -v z="$z" -v s="$s" -v z0="$z0" -v s0="$s0" 'BEGIN {
        printf "%-9s %-12s %8.1f ms %8.1f ms %11.2fx", m, w, z / 1000, s / 1000, s / z
        if (m != "start-up" && z > z0) printf " %11.2fx", (s - s0) / (z - z0)
        printf "\n" }'
done
awk -v b="${bytes[colour]}" -v z="${zel_median[colour]}" -v c="$memcpy_us" 'BEGIN {
    printf "colour: %.0f MB in %.1f ms = %.0f MB/s; memcpy of the same bytes %.1f ms = %.0f MB/s;", \
        b / 1e6, z / 1000, b / z, c / 1000, b / c
    printf " zelscan at %.2fx of memcpy\n", c / z }'
echo "goals: scanimage / zelscan >= 2 in colour and gray; zelscan >= 0.5x of memcpy"
