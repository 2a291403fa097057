#!/usr/bin/env bash
# A one-trial study of the demo data set, the Earth from the Blue Marble map
# that Debian's xplanet-images installs (or a generated picture where that map
# is missing): in a window when a display is reachable, explored until Esc;
# otherwise headless on a short scripted path that records. Either way the
# recording and its sidecar land in build/demo/results/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
demo="$root/build/demo"
mkdir -p "$demo/sets"
earth=/usr/share/xplanet/images/earth.jpg
if [ -r "$earth" ]; then
  "$root/build/mosaic-tool" pack "$earth" "$demo/sets/EARTH" > /dev/null
else
  "$root/build/generate-demo-set" "$demo/sets/EARTH"
fi
cat > "$demo/explore.txt" <<'SCRIPT'
# record, pan right and down, zoom in, then stop
0   key r
0   mouse 250 160
60  mouse 160 100
61  buttons 1
75  buttons 0
90  key 0x1B
SCRIPT
cat > "$demo/study.toml" <<'STUDY'
data = "sets"
instructions = """
The Earth is larger than the screen. Steer with the mouse: the farther the
pointer is from the centre, the faster the view moves. Left button zooms in,
right button zooms out, space centres the pointer.
Press R to record your path, and Esc when you are done."""

[[trial]]
data_set = "EARTH"
script = "explore.txt"
STUDY
participant="demo-$(date -u +%Y%m%dT%H%M%SZ)"
MOSAIC_SCREENSHOT="$demo/screenshot.png" \
  "$root/build/mosaic-study" run "$demo/study.toml" --participant "$participant"
echo "Screenshot of the last picture: $demo/screenshot.png"
