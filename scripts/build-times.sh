#!/usr/bin/env bash
# Times clean builds with the compiler cache off, with the flags the scripts
# use: the plain tree, the ASan/UBSan tree and the fuzz targets' tree, then the
# plain suite's wall time. Prints one table of wall and CPU (user + system)
# seconds.
#   scripts/build-times.sh          this checkout
#   scripts/build-times.sh TREE     another checkout (an older commit, say),
#                                   built with this checkout's flags
#   PXN_TIMES_STEPS="asan fuzz"     only those steps (plain, asan, fuzz, suite;
#                                   the suite needs the plain tree)
# Each tree goes to TREE/build-times/ and is removed first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="$(cd "${1:-$root}" && pwd)"
jobs="${PXN_JOBS:-2}"
out="$tree/build-times"

bash "$root/scripts/deps.sh" >/dev/null
source "$root/scripts/lib/build-flags.sh"
export CCACHE_DISABLE=1
steps=" ${PXN_TIMES_STEPS:-plain asan fuzz suite} "
mkdir -p "$out"

rows=()
TIMEFORMAT='%R %U %S'
# measure LABEL COMMAND...: appends "LABEL wall cpu" to rows
measure() {
  local label=$1; shift
  local t log="$out/${label// /-}.log"
  { t=$( { time "$@" >"$log" 2>&1; } 2>&1 ); } || {
    echo "$label failed, see $log" >&2
    tail -n 30 "$log" >&2
    exit 1
  }
  read -r real user sys <<<"$t"
  rows+=("$(printf '%-24s %9.0f %9.0f' "$label" "$real" "$(awk "BEGIN{print $user + $sys}")")")
}

build_tree() { # dir, target, cmake args...
  local dir=$1 target=$2; shift 2
  rm -rf "$dir"
  cmake -S "$tree" -B "$dir" "$@" && cmake --build "$dir" -j"$jobs" --target "$target"
}

step() { [[ "$steps" == *" $1 "* ]]; }
! step plain || measure "build plain" build_tree "$out/plain" all "${pxn_plain_flags[@]}"
! step asan || measure "build asan" build_tree "$out/asan" all "${pxn_asan_flags[@]}"
! step fuzz || measure "build fuzz targets" build_tree "$out/fuzz" fuzz_targets "${pxn_fuzz_flags[@]}"
# a failing test is in the log; the time is still the suite's
! step suite || measure "suite plain" bash -c "cd '$out/plain' && { ctest -j$jobs --timeout 300 || true; }"

printf '%-24s %9s %9s\n' "step ($(git -C "$tree" rev-parse --short HEAD))" "wall s" "cpu s"
printf '%s\n' "${rows[@]}"
for dir in plain asan fuzz; do
  ! step "$dir" || du -sh "$out/$dir" | awk '{print "size " $2 ": " $1}'
done
