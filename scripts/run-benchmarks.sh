#!/usr/bin/env bash
# Start-up and redraw benchmarks of the optimised build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/build/startup_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
"$root/build/redraw_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
