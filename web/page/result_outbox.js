// A participant's results on their way to the server. Each is kept in
// IndexedDB (KeptResults) before it is first sent and dropped only once the
// server has answered 2xx, so a closed tab or a lost network loses nothing:
// delivery goes on when the page is next opened. A failed send is tried
// again after pauses that double up to a minute, at once when the browser
// is back online. Every result carries its own id, sent as the
// Idempotency-Key header too, so that the server stores a repeat that a
// lost answer caused only once. A result larger than the server takes is
// never sent (or refused with 413): it stays kept, the server is told of
// it, and onTooLarge tells the participant; it is sent once the page opens
// under a server that takes it.
import { noteRefusedForSize } from './attempt_notes.js';
import { Backoff, ask, bodyBytes, pause, resultLimit } from './study_server.js';

export class ResultOutbox {
  // onChange({waiting, failing}) after every change: how many results wait,
  // and whether the last send failed. onSessionLost(answer) when the server
  // no longer takes this page's session. onTooLarge({result, bytes, limit}) once
  // for each result the server does not take for its size.
  constructor({ kept, participant, session, onChange = () => {}, onSessionLost = () => {}, onTooLarge = () => {} }) {
    this.kept = kept;
    this.participant = participant;
    this.session = session;
    this.onChange = onChange;
    this.onSessionLost = onSessionLost;
    this.onTooLarge = onTooLarge;
    this.backoff = new Backoff();
    this.waiting = 0;
    this.failing = false;
    // Results the server refused as they are: kept, not sent again until the page is opened again.
    this.refused = new Set();
    // The completion fields of the server's last answer to a result.
    this.lastAnswer = null;
    this.wake = null;
    this.again = false;
    this.delivering = null;
    this.idle = [];
    this.stopped = false;
    window.addEventListener('online', () => this.wake?.());
  }

  // Keeps the result, then sends it with whatever else waits.
  async add(result) {
    await this.kept.keep(result);
    this.deliver();
  }

  // Resolves once nothing of this participant waits to be sent.
  drained() {
    return new Promise((resolve) => {
      this.idle.push(resolve);
      this.deliver();
    });
  }

  stop() {
    this.stopped = true;
    this.wake?.();
  }

  deliver() {
    this.again = true;
    this.wake?.();
    if (!this.delivering) this.delivering = this.#deliverWhileAsked();
  }

  // Nothing runs between the last check of again and the end of delivering,
  // so a result added at any moment is sent.
  async #deliverWhileAsked() {
    try {
      while (this.again && !this.stopped) {
        this.again = false;
        await this.#run();
      }
    } finally {
      this.delivering = null;
    }
  }

  #report() {
    this.onChange({ waiting: this.waiting, failing: this.failing });
  }

  async #run() {
    while (!this.stopped) {
      const waiting = (await this.kept.waiting(this.participant)).filter(
        (result) => !this.refused.has(result.result_id),
      );
      this.waiting = waiting.length;
      this.#report();
      if (waiting.length === 0) {
        this.idle.splice(0).forEach((resolve) => resolve());
        return;
      }
      if (await this.#send(waiting[0])) {
        this.backoff.reset();
        this.failing = false;
        continue;
      }
      this.failing = true;
      this.#report();
      await Promise.race([
        pause(this.backoff.take()),
        new Promise((resolve) => {
          this.wake = resolve;
        }),
      ]);
      this.wake = null;
    }
  }

  #keepTooLarge(result, bytes) {
    this.refused.add(result.result_id);
    noteRefusedForSize(this.session, result, bytes).catch(() => null);
    this.onTooLarge({ result, bytes, limit: resultLimit() });
    return true;
  }

  // True when the result needs no more sending.
  async #send(result) {
    const bytes = bodyBytes(result);
    if (bytes > resultLimit()) return this.#keepTooLarge(result, bytes);
    let answer;
    try {
      answer = await ask('api/results', {
        body: result,
        session: this.session,
        headers: { 'Idempotency-Key': result.result_id },
      });
    } catch (problem) {
      console.warn(`result ${result.result_id}: ${problem}`);
      return false;
    }
    if (answer.ok) {
      this.lastAnswer = answer.body;
      await this.kept.drop(result.result_id);
      return true;
    }
    if (answer.transient) return false;
    if (answer.status === 413) return this.#keepTooLarge(result, bytes);
    if (answer.status === 401 || answer.error === 'in_progress_elsewhere') {
      this.stopped = true;
      this.onSessionLost(answer);
      return false;
    }
    console.error(`result ${result.result_id}: the server refused it (${answer.status}):`, answer.body);
    this.refused.add(result.result_id);
    return true;
  }
}
