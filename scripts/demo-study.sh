#!/usr/bin/env bash
# The demo study in build/demo/: the Earth from the Blue Marble map that
# Debian's xplanet-images installs (or a generated picture where that map is
# missing) as data set EARTH, study.toml that runs it on a short scripted
# path where no display is reachable, and online.toml, the same trial for
# participants in a browser.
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
study='data = "sets"
instructions = """
The Earth is larger than the screen. Steer with the mouse: the farther the
pointer is from the centre, the faster the view moves. Left button zooms in,
right button zooms out, space centres the pointer.

Your path is recorded from the moment the trial starts. Press Esc when you
are done."""

[[trial]]
data_set = "EARTH"'
printf '%s\nscript = "explore.txt"\n' "$study" > "$demo/study.toml"
printf '%s\n' "$study" > "$demo/online.toml"
