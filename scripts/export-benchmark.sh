#!/bin/sh
# The admin export of a study made by build/export_study_setup, measured for
# one mosaic-serve binary: seconds to the first byte and to the last, the
# zip's size, the server's peak resident memory during the export (VmHWM,
# reset just before it) and the most its scratch folder under TMPDIR held.
# usage: scripts/export-benchmark.sh SERVER STUDY_FOLDER
set -eu
server=$1
study=$2
scratch=$(mktemp -d)
logs=$(mktemp -d)
pid=
sampler=
finish() {
    if [ -n "$sampler" ]; then kill "$sampler" 2>/dev/null || true; fi
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$scratch" "$logs"
}
trap finish EXIT

: >"$logs/out"
TMPDIR=$scratch "$server" run "$study/study.toml" --web "$study/web" --listen 127.0.0.1:0 \
    >"$logs/out" 2>"$logs/errors" &
pid=$!
tries=0
until grep -q '^listening on' "$logs/out"; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || { cat "$logs/errors" >&2; exit 1; }
    sleep 0.1
done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$logs/out")
url=http://127.0.0.1:$port
cookie=$(curl -s -D - -o /dev/null --data "token=$(cat "$study/admin-token")" "$url/admin/login" |
    sed -n 's/^Set-Cookie: \([^;]*\);.*/\1/p')

echo 5 >"/proc/$pid/clear_refs"
(
    most=0
    while :; do
        held=$(du -sb "$scratch" 2>/dev/null | cut -f1)
        [ "${held:-0}" -gt "$most" ] && most=$held && echo "$most" >"$logs/most-scratch"
        sleep 0.1
    done
) &
sampler=$!
timing=$(curl -s -o /dev/null -w '%{time_starttransfer} %{time_total} %{size_download} %{http_code}' \
    -H "Cookie: $cookie" "$url/admin/export.zip")
kill "$sampler"
sampler=
peak=$(sed -n 's/^VmHWM:[^0-9]*\([0-9]*\) kB/\1/p' "/proc/$pid/status")
# shellcheck disable=SC2086 # the four figures, split on purpose
set -- $timing
echo "status $4: first byte $1 s, last byte $2 s, zip $(($3 / 1048576)) MiB," \
    "peak resident $((peak / 1024)) MiB, scratch at most $(($(cat "$logs/most-scratch" 2>/dev/null || echo 0) / 1048576)) MiB"
