// The page's calls to the study's server (mosaic-serve), on the page's own
// site. Every request has a time limit, so that a connection that hangs is
// given up and tried again instead of waited on for ever.

const requestTimeoutMs = 20000;
const firstPauseMs = 1000;
const longestPauseMs = 60000;

// The server's answer: {status, body}, body the parsed JSON or null.
export class ServerAnswer {
  constructor(status, body) {
    this.status = status;
    this.body = body;
  }

  get ok() {
    return this.status >= 200 && this.status < 300;
  }

  // Worth asking again: the server could not do it now, but may later.
  get transient() {
    return this.status >= 500 || this.status === 408 || this.status === 429;
  }

  get error() {
    return this.body && typeof this.body.error === 'string' ? this.body.error : null;
  }
}

// Pauses between tries that double from a second up to a minute; a success
// starts them again from a second.
export class Backoff {
  constructor() {
    this.next = firstPauseMs;
  }

  take() {
    const pause = this.next;
    this.next = Math.min(this.next * 2, longestPauseMs);
    return pause;
  }

  reset() {
    this.next = firstPauseMs;
  }
}

export const pause = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// One request. Throws when no answer came (the network, the time limit).
export async function ask(path, { method = 'POST', body, session, headers = {} } = {}) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), requestTimeoutMs);
  try {
    const response = await fetch(new URL(path, document.baseURI), {
      method,
      headers: {
        ...(body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' }),
        ...(session ? { Authorization: `Bearer ${session}` } : {}),
        ...headers,
      },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: abort.signal,
      cache: 'no-store',
    });
    const text = await response.text();
    let parsed = null;
    try {
      parsed = text ? JSON.parse(text) : null;
    } catch {
      parsed = null;
    }
    return new ServerAnswer(response.status, parsed);
  } finally {
    clearTimeout(timer);
  }
}

// A request asked again, with the pauses of a Backoff, until an answer comes
// that is not transient. onWaiting(true) once a try failed, onWaiting(false)
// when the answer has come.
export async function askUntilAnswered(path, options, onWaiting = () => {}) {
  const backoff = new Backoff();
  for (let failed = false; ; failed = true) {
    if (failed) onWaiting(true);
    let answer = null;
    try {
      answer = await ask(path, options);
    } catch (problem) {
      console.warn(`${path}: ${problem}`);
    }
    if (answer && !answer.transient) {
      if (failed) onWaiting(false);
      return answer;
    }
    await pause(backoff.take());
  }
}
