// What the page must not lose, kept in the browser's IndexedDB: results not
// yet acknowledged by the server (the outbox), and the attempt that is
// running with a snapshot of what it has recorded so far, so that a reload
// or a closed tab can still report it. Entries are filed under the
// participant, as the server finds participants: without regard to case.

const databaseName = 'mosaic-study';
const outboxStore = 'outbox';
const runningStore = 'running';

const participantKey = (participant) => participant.toUpperCase();

function settled(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function committed(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error || new Error('the browser dropped the transaction'));
  });
}

export class KeptResults {
  constructor(database) {
    this.database = database;
  }

  static async open() {
    const request = indexedDB.open(databaseName, 1);
    request.onupgradeneeded = () => {
      const database = request.result;
      database.createObjectStore(outboxStore, { keyPath: 'result_id' }).createIndex('participant', 'participant');
      database.createObjectStore(runningStore, { keyPath: 'participant' });
    };
    return new KeptResults(await settled(request));
  }

  async #change(stores, change) {
    const transaction = this.database.transaction(stores, 'readwrite', { durability: 'strict' });
    const done = committed(transaction);
    change(...stores.map((name) => transaction.objectStore(name)));
    await done;
  }

  // The participant's results that wait for the server, oldest first.
  async waiting(participant) {
    const transaction = this.database.transaction(outboxStore, 'readonly');
    const entries = await settled(
      transaction.objectStore(outboxStore).index('participant').getAll(participantKey(participant)),
    );
    return entries.sort((a, b) => a.kept - b.kept).map((entry) => entry.result);
  }

  // Files a result in the outbox and, in the same transaction, ends the
  // running attempt it reports, so that exactly one of the two is ever kept.
  keep(result) {
    const participant = participantKey(result.participant);
    return this.#change([outboxStore, runningStore], (outbox, running) => {
      outbox.put({ result_id: result.result_id, participant, kept: Date.now(), result });
      running.delete(participant);
    });
  }

  drop(resultId) {
    return this.#change([outboxStore], (outbox) => outbox.delete(resultId));
  }

  // attempt: what a result of it needs, and a snapshot of its recording.
  keepRunning(attempt) {
    const participant = participantKey(attempt.result.participant);
    return this.#change([runningStore], (running) => running.put({ ...attempt, participant }));
  }

  async running(participant) {
    const transaction = this.database.transaction(runningStore, 'readonly');
    return (await settled(transaction.objectStore(runningStore).get(participantKey(participant)))) || null;
  }
}
