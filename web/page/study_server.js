// The page's calls to the study's server (mosaic-serve), on the page's own
// site. A request is given up only when nothing has moved for a while: no
// byte of its body sent and no byte of its answer come. A slow link thus
// delivers a result of any size, while a connection that hangs is given up
// and tried again instead of waited on for ever.

const firstPauseMs = 1000;
const longestPauseMs = 60000;

// The server's terms (GET api/delivery): how long a request may go without
// progress, the slowest rate at which the server still reads a body, and
// the largest result it takes. Until the page has them, those of a server
// with its default limits.
let stallMs = 30000;
let slowestBytesPerSecond = 819;
let maxResultBytes = Infinity;

export function takeDeliveryTerms(terms) {
  stallMs = terms.stall_seconds * 1000;
  slowestBytesPerSecond = terms.slowest_body_bytes_per_second;
  maxResultBytes = terms.max_result_bytes;
}

// The bytes of a body as the page sends it.
export const bodyBytes = (body) => new TextEncoder().encode(JSON.stringify(body)).length;

// The largest result the server takes.
export const resultLimit = () => maxResultBytes;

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

// Once the body is handed to the network, the browser's and the kernel's
// buffers may still hold much of it, which the server reads at the link's
// pace: the answer is waited for as long as the server could still be
// reading the body at its slowest rate, and then stallMs.
function answerWaitMs(sentBytes) {
  return stallMs + (sentBytes * 1000) / slowestBytesPerSecond;
}

// One request. Throws when no answer came (the network, no progress for
// too long).
export function ask(path, { method = 'POST', body, session, headers = {} } = {}) {
  const text = body === undefined ? null : JSON.stringify(body);
  const sending = text === null ? 0 : new TextEncoder().encode(text).length;
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    let timer = null;
    let settled = false;
    const offline = new AbortController();
    const settle = () => {
      settled = true;
      clearTimeout(timer);
      offline.abort();
    };
    const giveUp = (why) => {
      if (settled) return;
      settle();
      request.abort();
      reject(new Error(why));
    };
    const waitAtMost = (milliseconds) => {
      if (settled) return;
      clearTimeout(timer);
      timer = setTimeout(() => giveUp(`nothing moved for ${Math.round(milliseconds / 1000)} s`), milliseconds);
    };
    request.open(method, new URL(path, document.baseURI));
    if (text !== null) request.setRequestHeader('Content-Type', 'application/json; charset=utf-8');
    if (session) request.setRequestHeader('Authorization', `Bearer ${session}`);
    Object.entries(headers).forEach(([name, value]) => request.setRequestHeader(name, value));
    // Firefox reports the last byte handed on at once, and the upload's end
    // only with the answer.
    const handedOn = () => waitAtMost(answerWaitMs(sending));
    request.upload.onprogress = (event) => (event.loaded >= sending ? handedOn() : waitAtMost(stallMs));
    request.upload.onload = handedOn;
    request.onreadystatechange = () => waitAtMost(stallMs);
    request.onprogress = () => waitAtMost(stallMs);
    request.onerror = () => giveUp('the network failed');
    request.onload = () => {
      settle();
      let parsed = null;
      try {
        parsed = request.responseText ? JSON.parse(request.responseText) : null;
      } catch {
        parsed = null;
      }
      resolve(new ServerAnswer(request.status, parsed));
    };
    window.addEventListener('offline', () => giveUp('the browser went offline'), { signal: offline.signal });
    waitAtMost(stallMs);
    request.send(text);
  });
}

// A request of a window that is closing, which the browser sends on after
// the page is gone; nothing waits for its answer. A beacon carries no
// headers of the page's, so the session goes in the body.
export function sendWhileLeaving(path, { body = {}, session }) {
  navigator.sendBeacon(new URL(path, document.baseURI), JSON.stringify({ ...body, session }));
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
