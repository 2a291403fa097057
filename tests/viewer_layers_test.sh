#!/usr/bin/env bash
# The viewer's folders include one way only: base, then devices, then tiles and
# render, then interact, then driver; each may include the platform interface,
# folders below it and standard C++ headers, and nothing of a host.
set -euo pipefail
src="$1/src"
declare -A rank=([base]=0 [devices]=1 [tiles]=2 [render]=2 [interact]=3 [driver]=4)
failures=0
for folder in "${!rank[@]}"; do
  for file in "$src/$folder"/*; do
    while IFS= read -r line; do
      if [[ $line =~ ^#include\ \"([a-z_]+)/[a-z_]+\.h\"$ ]]; then
        target="${BASH_REMATCH[1]}"
        if [[ $target == platform ]]; then continue; fi
        if [[ -z ${rank[$target]+set} ]]; then
          echo "$file: includes outside the viewer: $line"; failures=$((failures + 1))
        elif [[ $target != "$folder" && ${rank[$target]} -ge ${rank[$folder]} ]]; then
          echo "$file: includes a layer at or above its own: $line"; failures=$((failures + 1))
        fi
      elif [[ $line =~ ^#include\ \<([a-z_]+)\>$ ]]; then
        continue
      elif [[ $line =~ ^#include ]]; then
        echo "$file: not a standard C++ header or a viewer header: $line"; failures=$((failures + 1))
      fi
    done < "$file"
  done
done
if [ "$failures" -ne 0 ]; then exit 1; fi
echo "viewer includes run one way"
