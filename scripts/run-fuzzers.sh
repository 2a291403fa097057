#!/usr/bin/env bash
# make fuzz: every fuzz target of BUILD for SECONDS each, all at once, then a
# line per target with its executions, coverage and verdict.
# Usage: run-fuzzers.sh BUILD SECONDS RSS_LIMIT_MB
set -uo pipefail
build=$1 seconds=$2 rss=$3
root=$(cd "$(dirname "$0")/.." && pwd)
logs="$build/fuzz/logs"
mkdir -p "$logs"
pids=()
names=()
for target in "$build"/fuzz/fuzz_*; do
  name=${target##*/fuzz_}
  names+=("$name")
  "$root/scripts/run-fuzzer.sh" "$target" "$root/fuzz/seeds/$name" "$build/fuzz/corpus/$name" "$seconds" "$rss" \
    >"$logs/$name.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then verdict=ok; else verdict=FAILED; failed=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$logs/${names[$i]}.log" | grep -o '[0-9]*$')
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$logs/${names[$i]}.log" | tail -1)
  printf '%-14s %-6s %12s runs  %s\n' "${names[$i]}" "$verdict" "${runs:-?}" "$coverage"
done
[ $failed -eq 0 ] || echo "see $logs and the findings beside each corpus" >&2
exit $failed
