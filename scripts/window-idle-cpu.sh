#!/usr/bin/env bash
# The host's cost of the viewer in a window with a still view: each viewer
# given (default: this build's) explores the demo data set on a private Xvfb
# with no input, in turn, in one run. After two seconds to settle, its
# processor time is read from /proc/PID/task/*/schedstat (nanoseconds on a
# core, all its threads) over SECONDS_MEASURED (default 10), then,
# with strace, its reads of the X connection (recvmsg) and its waits on it
# (poll) over as long again. Each line gives the share of a core, the calls a
# second, and the ratio of the share to the first viewer's. Run after make.
#   scripts/window-idle-cpu.sh [VIEWER...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MOSAIC_BUILD:-$root/build}"
seconds="${SECONDS_MEASURED:-10}"
viewers=("$@")
[ ${#viewers[@]} -gt 0 ] || viewers=("$build/mosaic")
for i in "${!viewers[@]}"; do viewers[i]="$(realpath "${viewers[i]}")"; done

work="$(mktemp -d)"
xvfb_pid=""
viewer_pid=""
cleanup() {
  [ -z "$viewer_pid" ] || kill "$viewer_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/generate-demo-set" "$work/DEMO" >/dev/null
printf '\0\0' >"$work/arg"
exec {display_pipe}<> <(:)
Xvfb -displayfd "$display_pipe" -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 10 display <&"$display_pipe"

cpu_nanoseconds() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%.0f", sum }'; }
first=""
for viewer in "${viewers[@]}"; do
  (cd "$work" && DISPLAY=":$display" MOSAIC_DISPLAY=window MOSAIC_DRIVE="$work" \
    exec "$viewer" TILE1 TILE2 TILE3 TILE4) &
  viewer_pid=$!
  sleep 2
  before="$(cpu_nanoseconds "$viewer_pid")"
  sleep "$seconds"
  after="$(cpu_nanoseconds "$viewer_pid")"
  calls="$work/calls.txt"
  timeout -s INT "$seconds" strace -f -c -e trace=recvmsg,poll -o "$calls" -p "$viewer_pid" 2>/dev/null || true
  kill -TERM "$viewer_pid"
  wait "$viewer_pid" || true
  viewer_pid=""
  share="$(awk -v t=$((after - before)) -v s="$seconds" 'BEGIN { printf "%.3f", 100 * t / 1e9 / s }')"
  reads="$(awk -v s="$seconds" '$NF == "recvmsg" { printf "%.0f", $4 / s }' "$calls")"
  waits="$(awk -v s="$seconds" '$NF == "poll" { printf "%.0f", $4 / s }' "$calls")"
  [ -n "$first" ] || first="$share"
  ratio="$(awk -v a="$share" -v b="$first" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
  printf '%s: %s%% of a core, X reads %s/s, X waits %s/s, %sx the first\n' \
    "$viewer" "$share" "${reads:-0}" "${waits:-0}" "$ratio"
done
