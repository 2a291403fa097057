#!/usr/bin/env bash
# A one-trial study of the demo data set, the Earth from the Blue Marble map
# that Debian's xplanet-images installs (or a generated picture where that map
# is missing): in a window when a display is reachable, explored until Esc;
# otherwise headless on a short scripted path that records. Either way the
# recording and its sidecar land in build/demo/results/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
demo="$root/build/demo"
"$root/scripts/demo-study.sh"
participant="demo-$(date -u +%Y%m%dT%H%M%SZ)"
MOSAIC_SCREENSHOT="$demo/screenshot.png" \
  "$root/build/mosaic-study" run "$demo/study.toml" --participant "$participant"
echo "Screenshot of the last picture: $demo/screenshot.png"
