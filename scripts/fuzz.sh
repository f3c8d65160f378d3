#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each one for SECONDS (default 10),
# one after the other, then prints per target the executions, the memory
# after start-up and at its peak, and the findings.
#   scripts/fuzz.sh          the short run the test script makes
#   scripts/fuzz.sh 3600     an hour per target
# New inputs go to build-fuzz/fuzz/found/NAME (the seeds in fuzz/corpus stay
# as they are); a finding is saved as build-fuzz/fuzz/findings/NAME/crash-*
# and the script ends with status 1.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-10}"
jobs="${PXN_JOBS:-2}"
build="$root/build-fuzz"

# -O2 with line tables: fast targets whose reports still name the lines
cmake -S "$root" -B "$build" -G Ninja -DPXN_FUZZ=ON -DPXN_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_targets
# every seed first, as a regression test
(cd "$build" && ctest --output-on-failure -R '^fuzz_.*_corpus$')

list="$build/fuzz/fuzz-targets.list"
logs="$build/fuzz/logs"
mkdir -p "$logs"
report=()
failed=0
while IFS='|' read -r name program corpus dict max_len; do
  [ -n "$name" ] || continue
  found="$build/fuzz/found/$name"
  findings="$build/fuzz/findings/$name"
  mkdir -p "$found" "$findings"
  before=$(find "$findings" -type f | wc -l)
  args=(-max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1
        -artifact_prefix="$findings/")
  [ -z "$dict" ] || args+=(-dict="$dict")
  log="$logs/$name.log"
  echo "fuzz_$name: ${seconds} s" >&2
  status=0
  "$program" "${args[@]}" "$found" "$corpus" >"$log" 2>&1 || status=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
  start=$(sed -n 's/.*INITED.* rss: \([0-9]*\)Mb.*/\1/p' "$log" | head -1)
  per_second=$(( ${runs:-0} / (seconds > 0 ? seconds : 1) ))
  crashes=$(( $(find "$findings" -type f | wc -l) - before ))
  if [ "$status" -ne 0 ]; then
    failed=1
    tail -n 40 "$log" >&2
  fi
  report+=("$(printf '%-20s %6s s %12s %9s/s %7s MB %7s MB %9s' "$name" "$seconds" \
    "${runs:-?}" "$per_second" "${start:-?}" "${peak:-?}" "$crashes")")
done <"$list"

printf '%-20s %8s %12s %11s %10s %10s %9s\n' target time executions rate 'rss start' 'rss peak' findings
printf '%s\n' "${report[@]}"
exit "$failed"
