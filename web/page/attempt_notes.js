// The page's word to the server on the attempt that runs, so that one whose
// result never arrives is still explained: that it runs and how many records
// it holds (now and then, and as the window closes), that it ended with a
// result of so many bytes, or that the result was refused for its size and
// is kept in this browser. A word that is lost is made good by the next one,
// or by the result itself; none is needed for the study to go on.
import { ask, askUntilAnswered, sendWhileLeaving } from './study_server.js';
import { wholeRecords } from './trial_result.js';

// About as often as the heartbeat: a cut-off attempt is known to within this.
const runningNoteIntervalMs = 10000;

export class AttemptNotes {
  constructor(session, attemptId) {
    this.session = session;
    this.attemptId = attemptId;
    this.records = 0;
    this.lastSent = -Infinity;
  }

  #body(stage, resultBytes = 0) {
    return { attempt_id: this.attemptId, stage, records: this.records, result_bytes: resultBytes };
  }

  // recording: the bytes the viewer has written so far, or null.
  running(recording) {
    this.records = recording ? wholeRecords(recording) : this.records;
    if (performance.now() - this.lastSent < runningNoteIntervalMs) return;
    this.lastSent = performance.now();
    ask('api/attempts/note', { body: this.#body('running'), session: this.session }).catch(() => null);
  }

  leaving() {
    sendWhileLeaving('api/attempts/note', { body: this.#body('running'), session: this.session });
  }

  ended(records, resultBytes) {
    this.records = records;
    ask('api/attempts/note', { body: this.#body('ended', resultBytes), session: this.session }).catch(() => null);
  }
}

// A result the server does not take for its size, told until the server
// has heard it.
export function noteRefusedForSize(session, result, resultBytes) {
  const body = {
    attempt_id: result.attempt_id,
    stage: 'refused_too_large',
    records: result.records ?? 0,
    result_bytes: resultBytes,
  };
  return askUntilAnswered('api/attempts/note', { body, session });
}
