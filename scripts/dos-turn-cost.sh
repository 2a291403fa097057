#!/usr/bin/env bash
# The cost of one turn of the live loop on the DOS build: for each zoom level,
# the fewest DOSBox cycles per millisecond (fixed cycles, normal core, a 386)
# at which every turn of a panning recording still lasts one timer tick, and
# the instructions per turn that this gives (cycles x 54.925 ms per tick).
#
#   scripts/dos-turn-cost.sh [-W width -H height] [-j jobs] [-a | ZOOM...]
#
# -a measures every zoom level, 0 to 25; without it and without ZOOM, the
# levels are 0, 10 and 25. Needs `make all dos` (build/generate-demo-set,
# build/dos/MOSAIC.COM and MOUSEKEY.COM) and dosbox. Up to jobs zoom levels
# (default 4) are bisected side by side.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dos="$root/build/dos"
width=256
height=160
parallel=4
allLevels=false
usage="usage: $0 [-W width -H height] [-j jobs] [-a | ZOOM...]"
while getopts "W:H:j:a" option; do
    case "$option" in
        W) width="$OPTARG" ;;
        H) height="$OPTARG" ;;
        j) parallel="$OPTARG" ;;
        a) allLevels=true ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
levels=("$@")
if $allLevels; then
    [ ${#levels[@]} -eq 0 ] || { echo "$usage" >&2; exit 2; }
    levels=({0..25})
fi
[ ${#levels[@]} -gt 0 ] || levels=(0 10 25)
for zoom in "${levels[@]}"; do
    if ! [[ "$zoom" =~ ^[0-9]+$ ]] || ((zoom > 25)); then
        echo "zoom levels are 0 to 25, not $zoom" >&2
        exit 2
    fi
done
[[ "$parallel" =~ ^[1-9][0-9]*$ ]] || { echo "jobs must be a positive count, not $parallel" >&2; exit 2; }

for needed in "$dos/MOSAIC.COM" "$dos/mousekey.com" "$root/build/generate-demo-set"; do
    [ -e "$needed" ] || { echo "$needed is missing: run make all dos" >&2; exit 1; }
done
command -v dosbox >/dev/null || { echo "dosbox is not installed (scripts/install-deps.sh)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/build/generate-demo-set" "$work/SET1" >/dev/null
# The program as it is now, so that a rebuild meanwhile changes no run.
cp "$dos/MOSAIC.COM" "$work/MOSAIC.COM"
cp "$dos/mousekey.com" "$work/MOUSEKEY.COM"

# 50 cycles/ms is about 2,700 instructions a tick, below any turn's cost.
lowestCycles=50
highestCycles=100000
# Turns panning at the zoom level, of which all must last one tick.
panTicks=40
secondsAllowed=120

word() { printf '%b' "\\x$(printf %02x $(($1 & 0xFF)))\\x$(printf %02x $((($1 >> 8) & 0xFF)))"; }
event() { word "$1"; word "$2"; word "$3"; word "$4"; }

# MOUSEKEY.COM's script: pointer centred, R to record, one press of the left
# button per zoom level, each held for one tick and three ticks apart, then
# the pointer right of and below the centre (1.5 and 0.75 pixels a turn) for
# panTicks ticks, then Esc.
mouseScript() {
    local zoom=$1 tick=4 level
    word 0xFFFF
    event 0 1 320 100
    event 2 3 $((0x1372)) 0
    for ((level = 0; level < zoom; ++level)); do
        event $tick 2 1 0
        event $((tick + 1)) 2 0 0
        tick=$((tick + 3))
    done
    tick=$((tick + 3))
    event $tick 1 $((2 * 220)) 130
    event $((tick + panTicks)) 3 $((0x011B)) 0
    event 0 0 0 0
}

# Runs the viewer once at the cycles given; prints the trajectory's records,
# one "column row zoom ticks" line each.
recordAt() {
    local zoom=$1 cycles=$2 run
    run="$(mktemp -d "$work/run.XXXXXX")"
    mkdir -p "$run/c" "$run/d"
    cp -r "$work/SET1" "$run/c/SET1"
    printf '\x00\x00' >"$run/c/arg"
    cp "$work/MOSAIC.COM" "$work/MOUSEKEY.COM" "$run/d/"
    mouseScript "$zoom" >"$run/d/SCRIPT.BIN"
    printf '@echo off\r\nset MOSAIC_LOG=D:\\ERR.TXT\r\nD:\\MOUSEKEY.COM D:\\SCRIPT.BIN\r\nC:\r\nD:\\MOSAIC.COM TILE1 TILE2 TILE3 TILE4 -W%d -H%d > D:\\OUT.TXT\r\n' \
        "$width" "$height" >"$run/d/RUN.BAT"
    cat >"$run/dosbox.conf" <<EOF
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype=386
cycles=fixed $cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
xms=false
ems=false
umb=false
[autoexec]
mount c "$run/c"
mount d "$run/d"
call d:\\run.bat
exit
EOF
    # A hung DOSBox may ignore a plain SIGTERM; -k follows it with SIGKILL.
    HOME="$run" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout -k 5 "$secondsAllowed" dosbox -conf "$run/dosbox.conf" -exit >/dev/null 2>&1 || true
    local trajectory
    trajectory="$(find "$run/c/SET1" -maxdepth 1 -iname test | head -n 1)"
    if [ -n "$trajectory" ]; then
        od -An -v -t d2 -w8 "$trajectory" | awk '{ print $1, $2, $3 % 256, $4 }'
    fi
    rm -rf "$run"
}

# "ok" when the recording reached the zoom level and every turn panning at it
# (each of its records but the one that changed to it and the one written at
# the exit) came one tick after the one before; else what went wrong.
verdict() {
    local zoom=$1
    awk -v zoom="$zoom" -v wanted="$panTicks" '
        $3 == zoom { ticks[n++] = $4 }
        END {
            if (n == 0) { print "zoom " zoom " not reached"; exit }
            first = zoom == 0 ? 0 : 1
            turns = n - 1 - first
            if (turns < wanted - 2) { print "only " turns " panning turns at zoom " zoom; exit }
            for (k = first + 1; k < n - 1; ++k) {
                if (ticks[k] - ticks[k - 1] != 1) { print "a turn of " ticks[k] - ticks[k - 1] " ticks"; exit }
            }
            print "ok"
        }'
}

bisect() {
    local zoom=$1 low=$lowestCycles high=$highestCycles middle result failure="none"
    result="$(recordAt "$zoom" "$high" | verdict "$zoom")"
    if [ "$result" != ok ]; then
        echo "zoom $zoom: not one tick a turn even at $high cycles ($result)"
        return
    fi
    # high passes, low is taken to fail; the answer is the lowest that passes.
    while ((high - low > 1)); do
        middle=$(((low + high) / 2))
        result="$(recordAt "$zoom" "$middle" | verdict "$zoom")"
        if [ "$result" = ok ]; then
            high=$middle
        else
            low=$middle
            failure="$result"
        fi
    done
    awk -v zoom="$zoom" -v cycles="$high" -v failure="$failure" 'BEGIN {
        printf "zoom %2d: %6d cycles/ms, %8.0f instructions per turn (below: %s)\n",
            zoom, cycles, cycles * 65536 / 1193.182, failure }'
}

echo "one turn per tick, viewport ${width}x${height}, DOSBox normal core, cputype 386"
for zoom in "${levels[@]}"; do
    while (($(jobs -rp | wc -l) >= parallel)); do
        wait -n
    done
    bisect "$zoom" >"$work/result.$zoom" &
done
wait
for zoom in "${levels[@]}"; do
    cat "$work/result.$zoom"
done
