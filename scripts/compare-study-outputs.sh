#!/usr/bin/env bash
# Whether two builds keep a study's results alike: a native run of
# mosaic-study, an online run (serve_load_client posting to mosaic-serve as
# the page does) exported by each build's mosaic-serve, and mosaic-tool's
# export and stats over the same results. What differs is printed; the exit
# status is 0 when nothing does.
#   recordings, screens, order.json, unfinished_attempts.csv: byte for byte
#   sidecars and trials.csv: byte for byte, but for the clock's readings
#     (start and end times, durations), which differ between any two runs
#   the online export of one database by both builds: byte for byte, whole
#     but for the times of change that the table's state file records
#   a participant's lock (.ID.running, the host and process): that it is there
# NEW_KEYS (space-separated) names sidecar keys and trials.csv columns that
# the new build adds on purpose; they are left out of the comparison.
# Usage: [NEW_KEYS="KEY ..."] compare-study-outputs.sh OLD_BUILD NEW_BUILD
set -euo pipefail
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/mosaic-compare-XXXXXX")
server_pid=
# shellcheck disable=SC2317 # run by the EXIT trap below
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2> /dev/null && wait "$server_pid" 2> /dev/null
  rm -rf "$work"
}
[[ -n ${KEEP_WORK:-} ]] || trap cleanup EXIT
differences=0
differ() { echo "differs: $1"; differences=$((differences + 1)); }

# One study folder, copied for each build: a data set, a scripted trial that
# records, and a replay of a recording.
base="$work/base"
mkdir -p "$base/sets"
"$new/generate-demo-set" "$base/sets/EARTH" > /dev/null
cat > "$base/explore.txt" <<'SCRIPT'
0   key r
0   mouse 250 160
60  mouse 160 100
61  buttons 1
75  buttons 0
90  key 0x1B
SCRIPT
cat > "$base/study.toml" <<'STUDY'
data = "sets"
results = "results"
instructions = "Look around."

[[trial]]
data_set = "EARTH"
script = "explore.txt"

[[trial]]
data_set = "EARTH"
script = "explore.txt"
viewport = { width = 120, height = 100, x = 8, y = 20 }
vars = { size = "small" }
STUDY

# A sidecar, trials.csv or the table's state without NEW_KEYS, and with the
# clock's readings set aside unless the second argument is "whole".
mask() {
  NEW_KEYS="${NEW_KEYS:-}" python3 - "$1" "${2:-}" <<'PY'
import csv, io, json, os, sys
path, whole = sys.argv[1], sys.argv[2] == "whole"
clock = {"start_time", "end_time", "duration_seconds", "instructions_seconds", "seconds_before_recording",
         "received_at", "modified_seconds", "modified_nanoseconds"}
if path.endswith(".state"):
    clock.add("size")  # of trials.csv, which holds the clock's readings
    clock.add("sidecar_sum")  # of the sidecars' times of change
    whole = False
if whole:
    clock = set()
added = set(os.environ["NEW_KEYS"].split())
text = open(path, encoding="utf-8").read()
if path.endswith(".json") or path.endswith(".state"):
    def strip(value, top):
        if isinstance(value, dict):
            return {k: ("<clock>" if k in clock else strip(v, False)) for k, v in value.items()
                    if not (top and k in added)}
        return value
    print(json.dumps(strip(json.loads(text), True), indent=2, sort_keys=True))
else:
    rows = list(csv.reader(io.StringIO(text)))
    header = rows[0]
    for row in rows:
        print([("<clock>" if header[k] in clock and row is not header else cell) for k, cell in enumerate(row)
               if header[k] not in added])
PY
}

compare_trees() {
  local a=$1 b=$2 what=$3 masked=$4
  local listing_a listing_b
  listing_a=$(cd "$a" && find . -type f | sort) listing_b=$(cd "$b" && find . -type f | sort)
  [[ $listing_a == "$listing_b" ]] || differ "$what: the files ($(diff <(echo "$listing_a") <(echo "$listing_b") | tr '\n' ' '))"
  while read -r file; do
    [[ -f $b/$file ]] || continue
    # A participant's lock names the host and process that ran it.
    [[ $file == ./.*.running ]] && continue
    # The table's state holds its file's time of change, whichever build wrote it.
    if [[ $file == ./.trials.csv.state || $file == *.json && $file != */order.json || $file == ./trials.csv ]]; then
      if [[ $masked == masked || -n ${NEW_KEYS:-} || $file == ./.trials.csv.state ]]; then
        cmp -s <(mask "$a/$file" "$masked") <(mask "$b/$file" "$masked") || differ "$what: $file"
      else
        cmp -s "$a/$file" "$b/$file" || differ "$what: $file (bytes)"
      fi
    else
      cmp -s "$a/$file" "$b/$file" || differ "$what: $file (bytes)"
    fi
  done <<< "$listing_a"
}

# Native: each build's mosaic-study on its own copy, headless.
for side in old new; do
  cp -r "$base" "$work/native-$side"
  build=${!side}
  (cd "$work/native-$side" && "$build/mosaic-study" run study.toml --participant P01 --display headless \
     --viewer "$build/mosaic" > /dev/null)
done
count() { find "$1" -name 'R*.json' | wc -l; }
[[ $(count "$work/native-old/results") -eq 2 ]] || differ "native: not the 2 trials run"
compare_trees "$work/native-old/results" "$work/native-new/results" native masked

# The analysis over one results folder, by each build.
for side in old new; do
  build=${!side}
  "$build/mosaic-tool" export "$work/native-old/results" --data-root "$work/native-old/sets" \
    -o "$work/export-$side.csv" > /dev/null
  "$build/mosaic-tool" stats "$work/native-old/results" --data-root "$work/native-old/sets" --csv \
    -o "$work/stats-$side.csv" > /dev/null
done
cmp -s "$work/export-old.csv" "$work/export-new.csv" || differ "mosaic-tool export"
cmp -s "$work/stats-old.csv" "$work/stats-new.csv" || differ "mosaic-tool stats"

# Online: participants posting to each build's server, with its own load client.
mkdir -p "$work/recordings"
cp "$work/native-old/results/P01/"*.TRJ "$work/recordings/"
mkdir -p "$work/web"
echo '<!doctype html><title>page</title>' > "$work/web/index.html"
for side in old new; do
  build=${!side}
  cp -r "$base" "$work/online-$side"
  "$build/mosaic-serve" run "$work/online-$side/study.toml" --listen 127.0.0.1:0 --web "$work/web" \
    --database "sqlite:$work/online-$side.sqlite" --create-database > "$work/serve-$side.out" \
    2> "$work/serve-$side.err" &
  server_pid=$!
  for _ in $(seq 100); do grep -q '^listening on' "$work/serve-$side.out" && break; sleep 0.1; done
  port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/serve-$side.out")
  if [[ -z $port ]]; then
    echo "the $side build's mosaic-serve did not start:" >&2
    cat "$work/serve-$side.err" >&2
    exit 2
  fi
  "$build/serve_load_client" --server "http://127.0.0.1:$port" --recordings "$work/recordings" \
    --participants 3 --clients 1 --report "$work/load-$side.json" > /dev/null
  kill "$server_pid"
  wait "$server_pid" 2> /dev/null || true
  server_pid=
done
# One database exported by each build: the whole tree byte for byte.
"$old/mosaic-serve" export --database "sqlite:$work/online-old.sqlite" "$work/exported-old-by-old" > /dev/null
"$new/mosaic-serve" export --database "sqlite:$work/online-old.sqlite" "$work/exported-old-by-new" > /dev/null
[[ $(count "$work/exported-old-by-old") -eq 6 ]] || differ "online: not the 6 results posted"
compare_trees "$work/exported-old-by-old" "$work/exported-old-by-new" "online export of one database" whole
# The new build's own run beside the old one's, the draws of each aside.
"$new/mosaic-serve" export --database "sqlite:$work/online-new.sqlite" "$work/exported-new-by-new" > /dev/null
for tree in exported-old-by-old exported-new-by-new; do
  (cd "$work/$tree" && find . -type f | sed 's#^\./L[^/]*#./PARTICIPANT#' | sort | uniq -c) > "$work/$tree.files"
done
cmp -s "$work/exported-old-by-old.files" "$work/exported-new-by-new.files" || differ "online run: the files of the export"

echo "compared: native results, mosaic-tool export and stats, online export ($differences differences)"
exit $((differences > 0))
