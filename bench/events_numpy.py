#!/usr/bin/python3
"""Dwell events of recordings with numpy: the peer that `mosaic-tool export
--events` (exact stillness, 100 ms) is timed against. Writes the same CSV,
so that the two outputs can also be compared line by line.

usage: events_numpy.py OUTPUT.csv FILE.TRJ...
       events_numpy.py --count FILE.TRJ...   (the events found, no table: numpy's work alone)

Reads each recording with its sidecar (FILE.json) as generate-recordings
writes them: a viewport and tile size in the sidecar, no recording that
starts before its first record.
"""
import json
import math
import sys

import numpy as np

TICK_SECONDS = 65536 / 1193182
MIN_SECONDS = 0.1
RECORD = np.dtype([("x", "<i2"), ("y", "<i2"), ("zoom", "i1"), ("pad", "u1"), ("ticks", "<u2")])
JOINED = ["participant", "trial", "attempt", "data_set", "mode", "complete", "end_reason", "position", "block", "group"]
HEADER = ("file,event,start_seconds,end_seconds,duration_seconds,view_x,view_y,zoom_level,centre_x,centre_y,"
          "dispersion_pixels,zoom_tolerance,min_dwell_ms," + ",".join(JOINED) + "\n")


def window_sizes(view_width, view_height):
    """The window of each zoom level: the scale is (50 - level) / 50 as a float."""
    scale = ((50.0 - np.arange(26)) / 50.0).astype(np.float32).astype(np.float64)
    return np.trunc(view_width * scale).astype(np.int64), np.trunc(view_height * scale).astype(np.int64)


def real(value):
    """The shortest text that reads back as the same double, whole numbers without a point."""
    if value.is_integer() and abs(value) < 2**53:
        return str(int(value))
    return repr(value)


def field(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return real(value)
    if isinstance(value, int):
        return str(value)
    text = str(value)
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def events_of(path, out, count_only=False):
    with open(path + ".json") as sidecar_file:
        sidecar = json.load(sidecar_file)
    records = np.fromfile(path, dtype=RECORD)
    if records.size == 0:
        return 0
    tile_width, tile_height = sidecar["tile_size"]["width"], sidecar["tile_size"]["height"]
    widths, heights = window_sizes(sidecar["viewport"]["width"], sidecar["viewport"]["height"])
    zoom = np.clip(records["zoom"].astype(np.int64), 0, 25)
    width, height = widths[zoom], heights[zoom]
    x = np.clip(records["x"].astype(np.int64), 0, np.maximum(2 * tile_width - width, 0))
    y = np.clip(records["y"].astype(np.int64), 0, np.maximum(2 * tile_height - height, 0))
    forward = np.diff(records["ticks"].astype(np.int64)) % 65536
    forward[forward >= 32768] = 0
    ticks = np.concatenate(([int(records["ticks"][0])], int(records["ticks"][0]) + np.cumsum(forward)))
    changed = (np.diff(x) != 0) | (np.diff(y) != 0) | (np.diff(zoom) != 0)
    starts = np.concatenate(([0], np.nonzero(changed)[0] + 1))
    start_seconds = ticks[starts] * TICK_SECONDS
    end_seconds = np.append(start_seconds[1:], ticks[-1] * TICK_SECONDS)
    kept = np.nonzero(end_seconds - start_seconds >= MIN_SECONDS)[0]
    if count_only:
        return kept.size
    joined = ",".join(field(sidecar.get(name)) for name in JOINED)
    if kept.size == 0:
        return 0
    first = starts[kept]
    columns = (
        [field(path)] * kept.size,
        map(str, range(kept.size)),
        reals(start_seconds[kept]),
        reals(end_seconds[kept]),
        reals(end_seconds[kept] - start_seconds[kept]),
        map(str, x[first].tolist()),
        map(str, y[first].tolist()),
        map(str, zoom[first].tolist()),
        reals(x[first] + width[first] / 2),
        reals(y[first] + height[first] / 2),
        ["0,0,100," + joined] * kept.size,
    )
    out.write("\n".join(map(",".join, zip(*columns))) + "\n")
    return kept.size


def reals(values):
    return map(real, values.tolist())


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if sys.argv[1] == "--count":
        print(sum(events_of(path, None, True) for path in sys.argv[2:]))
        return
    with open(sys.argv[1], "w") as out:
        out.write(HEADER)
        for path in sys.argv[2:]:
            events_of(path, out)


if __name__ == "__main__":
    main()
