#!/usr/bin/env bash
# The cost of a redraw in the browser build against the native one: the same
# program (bench/redraw_timing.cpp) natively and as WebAssembly under node,
# each case's ratio on one line. Run after make.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
native="$("${MOSAIC_BUILD:-$root/build}/redraw_timing")"
wasm="$(node "${MOSAIC_BUILD:-$root/build}/web-build/redraw_timing.js")"
paste -d'\n' <(echo "$native") <(echo "$wasm") | paste - - |
  awk '{ printf "%-20s native %8d ns  wasm %8d ns  %.2fx\n", $1 " " $2 " " $3, $4, $9, $9 / $4 }'
