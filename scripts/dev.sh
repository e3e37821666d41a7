#!/usr/bin/env bash
# Developer entry point.
#
#   scripts/dev.sh scan                       install what is missing, build, and scan
#                                             one page with the virtual scanner to
#                                             page.tiff in the current directory
#   scripts/dev.sh test [--sanitize|--tsan]   install what is missing, build, run every test
#   scripts/dev.sh build [--sanitize|--tsan]  install what is missing and build
#   scripts/dev.sh deps                       only install what is missing
#
# Builds go to build/ (or build-sanitize/ with --sanitize, an ASan+UBSan
# build, or build-tsan/ with --tsan, a ThreadSanitizer build whose tests are
# the thread tests). Builds and tests use every processor unless
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL say otherwise. Packages
# come from Debian's archive; as a user other than root the install step
# uses sudo.
set -euo pipefail

caller=$(pwd)
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

# What `scan` asks zelscan for (a test runs the same and checks the page).
scan_arguments=(--driver=TESTSCAN --output=page.tiff)

install_missing() {
    local wanted missing=()
    mapfile -t wanted < <(grep -v '^\s*#' scripts/packages.txt | sed '/^\s*$/d')
    for pkg in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "installing: ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

build() {
    # Warnings are errors in the developer's builds (and so in CI's).
    local dir=build options=(-DZEL_WERROR=ON)
    if [ "${1:-}" = "--sanitize" ]; then
        dir=build-sanitize
        options+=(-DZEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    elif [ "${1:-}" = "--tsan" ]; then
        dir=build-tsan
        options+=(-DZEL_TSAN=ON)
    fi
    cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null
    cmake --build "$dir"
    BUILD_DIR=$dir
}

run_tests() {
    local jobs launch=()
    jobs=${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
    # ThreadSanitizer cannot map its shadow memory where the kernel puts
    # programs at random with many bits of entropy; without the randomness
    # (where the system allows turning it off) it always can.
    if [ "$BUILD_DIR" = build-tsan ] && setarch "$(uname -m)" -R true 2>/dev/null; then
        launch=(setarch "$(uname -m)" -R)
    fi
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
        "${launch[@]}" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$jobs"
}

scan_page() {
    (cd "$caller" && "$top/$BUILD_DIR/bin/zelscan" "${scan_arguments[@]}")
}

command=${1:-test}
shift || true
case "$command" in
deps) install_missing ;;
scan) install_missing && build && scan_page ;;
build) install_missing && build "$@" ;;
test) install_missing && build "$@" && run_tests ;;
*)
    sed -n '2,16p' "$0" >&2
    exit 2
    ;;
esac
