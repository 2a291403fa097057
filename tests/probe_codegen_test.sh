#!/usr/bin/env bash
# The speed probe must really run its 1,310 conversions, extended-precision
# multiplications and single-precision stores in the built binary: the
# optimiser may neither drop the loop nor fold its products into constants.
set -euo pipefail
binary="$1"
body=$(objdump -d -C --no-show-raw-insn "$binary" |
       awk '/<probeFloatSpeed\(\)>:$/ {inside=1; next} inside && /^$/ {inside=0} inside {print}')
if [ -z "$body" ]; then
  echo "probeFloatSpeed() not found in $binary" >&2
  exit 1
fi
fail=0
check() {
  if ! grep -Eq "$2" <<<"$body"; then
    echo "probe lacks $1" >&2
    fail=1
  fi
}
check "an integer-to-extended conversion" $'\tfild'
check "an extended multiplication" $'\tfmul'
check "a rounding store to single precision" $'\tfstps'
# shellcheck disable=SC2016 # a literal $ of the assembly's immediate, not an expansion
check "the loop bound 1310" '\$0x51[de],'
check "a backward branch" $'\tj(ne|b|be|l|le) '
[ "$fail" -eq 0 ] && echo "probe loop present: fild, fmul, fstps, bound 1310"
exit "$fail"
