#!/usr/bin/env bash
# make serve: the demo study online on 127.0.0.1:8080 until Ctrl+C, its
# results in build/demo/online.results.sqlite. mosaic-serve prints the
# participants' and the admin's links, and the admin token at the first start.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/demo-study.sh"
if [ ! -r "$root/build/web/index.html" ]; then
  echo "serve-demo: no browser build in build/web/; make deps installs emscripten, make web builds it" >&2
  exit 1
fi
# The demo's database is made at its first start and used from then on.
first=()
[ -e "$root/build/demo/online.results.sqlite" ] || first=(--create-database)
exec "$root/build/mosaic-serve" run "$root/build/demo/online.toml" --listen 127.0.0.1:8080 "${first[@]}"
