#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite through CTest.
#   scripts/test.sh          the suite, then the fuzz targets over their corpus
#   scripts/test.sh asan     the suite built with AddressSanitizer and UBSan
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-default}"
jobs="${PXN_JOBS:-2}"

bash "$root/scripts/deps.sh"

run_suite() { # build-dir, extra cmake args...
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja -DPXN_WERROR=ON "$@"
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300)
}

case "$mode" in
  default)
    run_suite "$root/build"
    # fuzz targets need clang's libFuzzer; only they are built in this tree
    cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DPXN_FUZZ=ON -DPXN_WERROR=ON \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
    cmake --build "$root/build-fuzz" -j"$jobs" --target fuzz_split_rule fuzz_decoders fuzz_dial_request
    (cd "$root/build-fuzz" && ctest --output-on-failure -R '^fuzz_')
    ;;
  asan)
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    run_suite "$root/build-asan" -DPXN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    ;;
  *)
    echo "usage: $0 [asan]" >&2
    exit 2
    ;;
esac
