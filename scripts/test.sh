#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite through CTest.
#   scripts/test.sh          the suite, then the fuzz targets (scripts/fuzz.sh)
#   scripts/test.sh asan     the suite built with AddressSanitizer and UBSan
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-default}"
jobs="${PXN_JOBS:-2}"

bash "$root/scripts/deps.sh"
source "$root/scripts/lib/build-flags.sh"

run_suite() { # build-dir, cmake args...
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" "$@"
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300)
}

case "$mode" in
  default)
    run_suite "$root/build" "${pxn_plain_flags[@]}"
    # the fuzz targets (clang's libFuzzer, their own build tree): every seed,
    # then a short run of each
    bash "$root/scripts/fuzz.sh"
    ;;
  asan)
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    run_suite "$root/build-asan" "${pxn_asan_flags[@]}"
    ;;
  *)
    echo "usage: $0 [asan]" >&2
    exit 2
    ;;
esac
