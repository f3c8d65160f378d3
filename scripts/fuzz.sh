#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each one for SECONDS (default 10),
# one after the other, then prints per target the executions, the memory
# after start-up and at its peak, and the findings.
#   scripts/fuzz.sh          the short run the test script makes
#   scripts/fuzz.sh 3600     an hour per target
#   PXN_FUZZ_PARALLEL=6 scripts/fuzz.sh 3600   six targets at a time
#   PXN_FUZZ_TARGETS="ppp_log settings_hive" scripts/fuzz.sh 3600   only those
# New inputs go to build-fuzz/fuzz/found/NAME (the seeds in fuzz/corpus stay
# as they are); a finding is saved as build-fuzz/fuzz/findings/NAME/crash-*
# and the script ends with status 1.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-10}"
jobs="${PXN_JOBS:-2}"
build="$root/build-fuzz"

source "$root/scripts/lib/build-flags.sh"
cmake -S "$root" -B "$build" "${pxn_fuzz_flags[@]}" >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_targets
# every seed first, as a regression test
(cd "$build" && ctest --output-on-failure -R '^fuzz_.*_corpus$')

list="$build/fuzz/fuzz-targets.list"
logs="$build/fuzz/logs"
mkdir -p "$logs"
parallel="${PXN_FUZZ_PARALLEL:-1}"

# Runs one target and leaves its report line in $logs/NAME.report; status 1
# when the run ended in a finding.
run_target() {
  local name=$1 program=$2 corpus=$3 dict=$4 max_len=$5
  local found="$build/fuzz/found/$name"
  local findings="$build/fuzz/findings/$name"
  mkdir -p "$found" "$findings"
  local before
  before=$(find "$findings" -type f | wc -l)
  local args=(-max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1
              -artifact_prefix="$findings/")
  [ -z "$dict" ] || args+=(-dict="$dict")
  local log="$logs/$name.log"
  echo "fuzz_$name: ${seconds} s" >&2
  local status=0
  "$program" "${args[@]}" "$found" "$corpus" >"$log" 2>&1 || status=$?

  local runs peak start per_second crashes
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
  start=$(sed -n 's/.*INITED.* rss: \([0-9]*\)Mb.*/\1/p' "$log" | head -1)
  per_second=$(( ${runs:-0} / (seconds > 0 ? seconds : 1) ))
  crashes=$(( $(find "$findings" -type f | wc -l) - before ))
  printf '%-20s %6s s %12s %9s/s %7s MB %7s MB %9s\n' "$name" "$seconds" \
    "${runs:-?}" "$per_second" "${start:-?}" "${peak:-?}" "$crashes" >"$logs/$name.report"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    return 1
  fi
}

# PXN_FUZZ_PARALLEL=N runs up to N targets at once (for the long runs; the
# rates then share the cores)
failed=0
names=()
running=0
only=" ${PXN_FUZZ_TARGETS:-} "
while IFS='|' read -r name program corpus dict max_len; do
  [ -n "$name" ] || continue
  [ "$only" = "  " ] || [[ "$only" == *" $name "* ]] || continue
  names+=("$name")
  rm -f "$logs/$name.report"
  if [ "$parallel" -le 1 ]; then
    run_target "$name" "$program" "$corpus" "$dict" "$max_len" || failed=1
    continue
  fi
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$name" "$program" "$corpus" "$dict" "$max_len" &
  running=$((running + 1))
done <"$list"
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

printf '%-20s %8s %12s %11s %10s %10s %9s\n' target time executions rate 'rss start' 'rss peak' findings
for name in "${names[@]}"; do
  cat "$logs/$name.report" 2>/dev/null || printf '%-20s (no report)\n' "$name"
done
exit "$failed"
