// A trial's result as the page sends it to the server: made the moment the
// viewer has ended (or, for a trial cut off by a reload or a closed tab,
// from the last snapshot of its recording), before anything else can fail.
import { sha256Hex } from './sha256.js';

// The record's size and where its tick count lies, the tick's length, the
// end reasons and the file of the viewer's exit status, as the server's
// result schema states them (the study description's "result").
let recordSize = null;
let recordTicksOffset = null;
let tickSeconds = null;
let endReasons = {};
let statusFile = null;

export function takeResultDescription(description) {
  recordSize = description.record_bytes;
  recordTicksOffset = description.record_ticks_offset;
  tickSeconds = description.tick_seconds;
  endReasons = description.end_reasons;
  statusFile = description.status_file;
}

// The drive path of the file that the viewer leaves its exit status in.
export const statusFileName = () => statusFile.name;

// The exit status in that file's bytes: one signed 16-bit little-endian
// word, or null when they are not exactly that.
export function viewerStatus(bytes) {
  if (!bytes || bytes.length !== statusFile.bytes) return null;
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getInt16(0, true);
}

// How a trial ended, by the schema's name, and whether that leaves it complete.
export function endReason(name) {
  if (!(name in endReasons)) throw new Error(`the server knows no end reason "${name}"`);
  return { end_reason: name, complete: endReasons[name].complete };
}

// A random UUID (version 4) from crypto.getRandomValues, which, unlike
// crypto.randomUUID, plain HTTP from a host name other than localhost has.
export function randomUuid() {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function base64(bytes) {
  let text = '';
  for (let offset = 0; offset < bytes.length; offset += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(offset, offset + 0x8000));
  }
  return btoa(text);
}

// The recording's fields: whole records only, as the viewer writes them.
export function recordingFields(bytes) {
  if (!bytes) return { records: 0, recording: null, sha256: null };
  const whole = bytes.subarray(0, bytes.length - (bytes.length % recordSize));
  return { records: whole.length / recordSize, recording: base64(whole), sha256: sha256Hex(whole) };
}

// The timer ticks in elapsedSeconds, whole ones, as the viewer counts them.
export const ticksIn = (elapsedSeconds) => Math.floor(elapsedSeconds / tickSeconds);

// What of a replayed path the participant saw in replayTicks: the records
// from the start whose stored time (a signed 16-bit count) is not after it,
// as the trial's recording, and the seconds the replay ran, to the
// millisecond, as the native runner keeps a replay.
export function shownOfReplay(bytes, replayTicks) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let shown = 0;
  while (
    (shown + 1) * recordSize <= bytes.length &&
    view.getInt16(shown * recordSize + recordTicksOffset, true) <= replayTicks
  )
    ++shown;
  return {
    ...recordingFields(bytes.subarray(0, shown * recordSize)),
    shown_records: shown,
    shown_seconds: Math.round(replayTicks * tickSeconds * 1000) / 1000,
  };
}

// The page's timer ticks as the program met them: how late each came, in ms.
export function tickDelaySummary(microseconds) {
  if (microseconds.length === 0) return { count: 0, mean_ms: null, p99_ms: null, max_ms: null };
  const sorted = [...microseconds].sort((a, b) => a - b);
  const at = (share) => sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)] / 1000;
  return {
    count: sorted.length,
    mean_ms: sorted.reduce((sum, value) => sum + value, 0) / sorted.length / 1000,
    p99_ms: at(0.99),
    max_ms: sorted[sorted.length - 1] / 1000,
  };
}

// How the trial ended, from what the viewer left: its exit code and the
// status in "r".
export function endOf({ exitCode, status, timeLimitReached }) {
  if (exitCode !== 0 || status !== 0) return endReason('viewer_failed');
  return endReason(timeLimitReached ? 'time_limit' : 'participant');
}
