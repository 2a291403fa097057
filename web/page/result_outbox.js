// Results on their way to the study's collector. Each is kept in the
// browser's storage from the moment it exists until the collector has
// answered 2xx, so a closed tab or a lost network loses nothing: delivery
// goes on when the page is next opened. Failed sends are retried with
// doubling pauses; each result carries its own id, sent as the
// Idempotency-Key header too, so a collector can drop a repeat that a lost
// answer caused.

const firstPauseMs = 1000;
const longestPauseMs = 60000;

export class ResultOutbox {
  // onChange({pending, lastError}) after every change.
  constructor({ storage, key, url, onChange }) {
    this.storage = storage;
    this.key = key;
    this.url = url;
    this.onChange = onChange || (() => {});
    this.pause = firstPauseMs;
    this.timer = null;
    this.sending = false;
    this.lastError = null;
    window.addEventListener('online', () => this.deliverSoon(0));
  }

  read() { return JSON.parse(this.storage.getItem(this.key) || '[]'); }

  write(results) { this.storage.setItem(this.key, JSON.stringify(results)); }

  pending() { return this.url ? this.read() : []; }

  // Everything kept here, sent or not: what a download offers without a collector.
  all() { return JSON.parse(this.storage.getItem(`${this.key}:kept`) || '[]'); }

  // Throws when the storage is full, before the result could be lost silently.
  add(result) {
    const kept = this.all();
    kept.push(result);
    this.storage.setItem(`${this.key}:kept`, JSON.stringify(kept));
    if (this.url) this.write([...this.read(), result]);
    this.changed();
    this.deliverSoon(0);
  }

  changed() { this.onChange({ pending: this.pending().length, lastError: this.lastError }); }

  deliverSoon(delay) {
    if (!this.url || this.sending) return;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.deliver(), delay);
  }

  async deliver() {
    this.sending = true;
    try {
      for (let waiting = this.read(); waiting.length > 0; waiting = this.read()) {
        const result = waiting[0];
        const response = await fetch(this.url, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'Idempotency-Key': result.result_id },
          body: JSON.stringify(result),
        });
        if (!response.ok) throw new Error(`the collector answered ${response.status}`);
        this.write(this.read().filter((kept) => kept.result_id !== result.result_id));
        this.pause = firstPauseMs;
        this.lastError = null;
        this.changed();
      }
    } catch (problem) {
      this.lastError = String(problem.message || problem);
      this.changed();
      this.sending = false;
      this.deliverSoon(this.pause);
      this.pause = Math.min(this.pause * 2, longestPauseMs);
      return;
    }
    this.sending = false;
  }
}
