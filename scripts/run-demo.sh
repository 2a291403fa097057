#!/usr/bin/env bash
# Explores the demo data set, the Earth from the Blue Marble map that Debian's
# xplanet-images installs (or a generated picture where that map is missing):
# in a window when a display is reachable, explored until Esc; otherwise a
# short scripted path headless, ending with Esc, and prints where the
# screenshot of the last picture went.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
demo="$root/build/demo"
mkdir -p "$demo"
earth=/usr/share/xplanet/images/earth.jpg
if [ -r "$earth" ]; then
  "$root/build/mosaic-tool" pack "$earth" "$demo/DEMO" > /dev/null
else
  "$root/build/generate-demo-set" "$demo/DEMO"
fi
printf '\000\000' > "$demo/arg"
cat > "$demo/script.txt" <<'SCRIPT'
# pan right and down, zoom in, then stop
0   mouse 250 160
60  mouse 160 100
61  buttons 1
75  buttons 0
90  key 0x1B
SCRIPT
cd "$demo"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # 125: no window could be opened on that display; the scripted run stands in.
  status=0
  MOSAIC_DISPLAY=window "$root/build/mosaic" TILE1 TILE2 TILE3 TILE4 || status=$?
  if [ "$status" -ne 125 ]; then exit "$status"; fi
  echo "No window could be opened: the scripted demo runs headless instead." >&2
fi
MOSAIC_DISPLAY=headless MOSAIC_SCRIPT="$demo/script.txt" MOSAIC_SCREENSHOT="$demo/screenshot.png" \
  "$root/build/mosaic" TILE1 TILE2 TILE3 TILE4
echo "Screenshot of the last picture: $demo/screenshot.png"
