#!/usr/bin/env bash
# Start-up and redraw benchmarks of the optimised build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/build/startup_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
"$root/build/redraw_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# Analysis over generated recordings of 10 minutes (10,923 ticks) each:
# stats, heatmap and aoi (four areas: two rectangles, an ellipse and a star
# whose edges cross) over 1,000 of them on all cores, render of one to H.264
# on one core (it prints its own speed and the shares of drawing and encoding).
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/build/generate-recordings" "$work/rec" 1000 10923
"$root/build/generate-demo-set" "$work/SET" >/dev/null
cat > "$work/areas.toml" <<'AREAS'
[[data_set.BENCH.area]]
name = "Centre"
rectangle = { x = 220, y = 130, width = 200, height = 140 }
[[data_set.BENCH.area]]
name = "Ring"
ellipse = { cx = 160, cy = 100, rx = 90, ry = 60 }
[[data_set.BENCH.area]]
name = "Star"
polygon = { points = [[500, 220], [530, 390], [400, 280], [600, 280], [470, 390]] }
[[data_set.BENCH.area]]
name = "Corner"
rectangle = { x = 540, y = 0, width = 100, height = 100 }
AREAS
hyperfine --runs 5 \
  "'$root/build/mosaic-tool' stats $work/rec/*.TRJ --csv -o $work/stats.csv" \
  "'$root/build/mosaic-tool' heatmap $work/rec/*.TRJ -o $work/heat.png" \
  "'$root/build/mosaic-tool' aoi $work/rec/*.TRJ --aois $work/areas.toml -o $work/aoi.csv --transitions $work/moves.csv"
# Dwell events beside a numpy script that writes the same table
# (python3-numpy); the two outputs are compared too.
hyperfine --runs 5 \
  "'$root/build/mosaic-tool' export --events $work/rec/*.TRJ -o $work/events.csv" \
  "'$root/bench/events_numpy.py' $work/events_numpy.csv $work/rec/*.TRJ"
cmp "$work/events.csv" "$work/events_numpy.csv"
taskset -c 0 "$root/build/mosaic-tool" render "$work/rec/R00000.TRJ" --data-set "$work/SET" -o "$work/replay.mp4"

# mosaic-serve's results accepted per second on SQLite and on PostgreSQL, with
# 200 participants posting 100 KB results at once, beside the disk's rate of
# durable writes of that size.
"$root/build/serve_benchmark"
