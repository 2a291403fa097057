#!/usr/bin/env bash
# scripts/include-graph.py on a small tree of its own: the drawing it makes
# passes its check, and the check fails once an include is added that the
# drawing lacks, and when two rooms include each other.
# Usage: include_graph_test.sh CHECKOUT
set -euo pipefail
script="$1/scripts/include-graph.py"
tree=$(mktemp -d "${TMPDIR:-/tmp}/mosaic-include-graph-XXXXXX")
trap 'rm -rf "$tree"' EXIT
failures=0
fail() { echo "$1"; failures=$((failures + 1)); }

mkdir -p "$tree/src/platform" "$tree/src/base" "$tree/tools/common"
echo '#pragma once' > "$tree/src/platform/pc.h"
printf '#include "platform/pc.h"\n' > "$tree/src/base/state.cpp"
printf '#pragma once\n#include "platform/pc.h"\n' > "$tree/tools/common/files.h"
draw() {
  { echo '# Architecture'
    echo '<!-- include-graph: drawn by scripts/include-graph.py, checked by the CTest ArchitectureDrawnFromIncludes -->'
    python3 "$script" "$tree"
    echo '<!-- end of include-graph -->'; } > "$tree/ARCHITECTURE.md"
}
draw
grep -q '^    2  src/base      -> src/platform$' "$tree/ARCHITECTURE.md" || fail "the drawing: $(cat "$tree/ARCHITECTURE.md")"
python3 "$script" "$tree" --check > /dev/null || fail "its own drawing does not pass the check"

printf '#include "common/files.h"\n' >> "$tree/src/base/state.cpp"
if python3 "$script" "$tree" --check 2> /dev/null; then fail "an include the drawing lacks passes the check"; fi
draw
python3 "$script" "$tree" --check > /dev/null || fail "the drawing with the new include does not pass"

printf '#include "base/state.h"\n' >> "$tree/tools/common/files.h"
echo '#pragma once' > "$tree/src/base/state.h"
if python3 "$script" "$tree" --check 2> "$tree/errors"; then fail "a circle passes the check"; fi
grep -q 'circle: ' "$tree/errors" || fail "the circle is not named: $(cat "$tree/errors")"

if (( failures )); then exit 1; fi
echo "the include graph's check holds the drawing to the includes"
