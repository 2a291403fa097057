#!/usr/bin/env bash
# Start-up and redraw benchmarks of the optimised build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/build/startup_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
"$root/build/redraw_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# Analysis over generated recordings of 10 minutes (10,923 ticks) each:
# stats and heatmap over 1,000 of them on all cores, render of one to H.264
# on one core (it prints its own speed and the shares of drawing and encoding).
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/build/generate-recordings" "$work/rec" 1000 10923
"$root/build/generate-demo-set" "$work/SET" >/dev/null
hyperfine --runs 5 \
  "'$root/build/mosaic-tool' stats $work/rec/*.TRJ --csv -o $work/stats.csv" \
  "'$root/build/mosaic-tool' heatmap $work/rec/*.TRJ -o $work/heat.png"
taskset -c 0 "$root/build/mosaic-tool" render "$work/rec/R00000.TRJ" --data-set "$work/SET" -o "$work/replay.mp4"
