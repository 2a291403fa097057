#!/usr/bin/env bash
# Runs one libFuzzer target for a given time on its seed corpus, new inputs
# going to a corpus of the build's own, with a memory limit, so that a crash,
# a leak, a slow input or a memory blow-up fails the run.
# Usage: run-fuzzer.sh TARGET SEEDS CORPUS SECONDS [RSS_LIMIT_MB]
set -euo pipefail
target=$1 seeds=$2 corpus=$3 seconds=$4 rss=${5:-2048}
mkdir -p "$corpus" "$corpus-findings"
exec "$target" -max_total_time="$seconds" -rss_limit_mb="$rss" -malloc_limit_mb="$rss" -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$corpus-findings/" "$corpus" "$seeds"
