// The page's keyboard and pointer as the program's input: the same DOS
// console bytes as the window front end, and pointer-lock motion as mickeys,
// one CSS pixel of motion a mickey. The pointer is the program's only under
// the lock: a browser that refuses it is noticed at the click that asks.

const consoleKeys = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };
// The PC scan codes that DOS delivers after a 0. The keypad's keys, with Num
// Lock off, arrive under these names too.
const extendedKeys = {
  F1: 0x3b,
  F2: 0x3c,
  F3: 0x3d,
  F4: 0x3e,
  F5: 0x3f,
  F6: 0x40,
  F7: 0x41,
  F8: 0x42,
  F9: 0x43,
  F10: 0x44,
  F12: 0x86,
  Home: 0x47,
  ArrowUp: 0x48,
  PageUp: 0x49,
  ArrowLeft: 0x4b,
  ArrowRight: 0x4d,
  End: 0x4f,
  ArrowDown: 0x50,
  PageDown: 0x51,
  Insert: 0x52,
  Delete: 0x53,
};
const keyEvent = 1;
const motionEvent = 2;
const buttonsEvent = 3;
const stopEvent = 4;
// Browsers end the pointer lock on Esc and may keep the key from the page.
// A lock lost while the page keeps the focus, with no Esc seen this close to
// it, is taken as that Esc.
const escapeWindowMs = 300;
const escapeCheckDelayMs = 100;

// The console bytes of a keydown: an array, empty for a key the console has
// no code for.
export function consoleBytes(event) {
  if (event.ctrlKey && !event.altKey && /^[a-zA-Z]$/.test(event.key)) {
    return [event.key.toUpperCase().charCodeAt(0) - 64];
  }
  if (event.key in consoleKeys) return [consoleKeys[event.key]];
  if (event.key in extendedKeys) return [0, extendedKeys[event.key]];
  if (event.key.length === 1 && !event.ctrlKey && !event.metaKey) {
    const code = event.key.charCodeAt(0);
    if (code >= 0x20 && code < 0x7f) return [code];
  }
  return [];
}

export class PageInput {
  // onCapture(captured) tells the page whether the mouse is the program's;
  // onRefused() that the browser refused to lock the pointer.
  constructor(canvas, { onCapture, onRefused }) {
    this.canvas = canvas;
    this.onCapture = onCapture;
    this.onRefused = onRefused;
    this.queue = null;
    // How the pointer reached the program since attach(): "locked" once the
    // lock held, "refused" when the browser refused it and it never held,
    // "none" when no lock was asked for.
    this.pointerInput = 'none';
    this.buttons = 0;
    this.releaseAsked = false;
    this.lastEscape = -Infinity;
    this.listeners = [
      [canvas, 'click', () => this.capture()],
      [canvas, 'contextmenu', (event) => event.preventDefault()],
      [document, 'pointerlockchange', () => this.lockChanged()],
      [document, 'pointerlockerror', () => this.lockRefused()],
      [document, 'mousemove', (event) => this.moved(event)],
      [document, 'mousedown', (event) => this.button(event, true)],
      [document, 'mouseup', (event) => this.button(event, false)],
      [document, 'keydown', (event) => this.key(event)],
    ];
  }

  get captured() {
    return document.pointerLockElement === this.canvas;
  }

  // Input goes to this queue (the program's) until detach().
  attach(queue) {
    this.queue = queue;
    this.buttons = 0;
    this.pointerInput = 'none';
    for (const [target, type, listener] of this.listeners) target.addEventListener(type, listener);
  }

  detach() {
    for (const [target, type, listener] of this.listeners) target.removeEventListener(type, listener);
    this.queue = null;
    if (this.captured) {
      this.releaseAsked = true;
      document.exitPointerLock();
    }
  }

  capture() {
    if (!this.queue || this.captured) return;
    const request = this.canvas.requestPointerLock();
    if (request && request.catch) request.catch(() => this.lockRefused());
  }

  // Both the promise and the event may tell of one refusal.
  lockRefused() {
    if (!this.queue || this.pointerInput !== 'none') return;
    this.pointerInput = 'refused';
    this.onRefused();
  }

  push(event) {
    if (this.queue) this.queue.push(event);
  }

  lockChanged() {
    const captured = this.captured;
    this.onCapture(captured);
    if (captured) {
      this.pointerInput = 'locked';
      return;
    }
    if (this.buttons !== 0) {
      // A button held when the mouse goes is let go, as no release will come.
      this.buttons = 0;
      this.push([buttonsEvent, 0, 0]);
    }
    const asked = this.releaseAsked;
    this.releaseAsked = false;
    if (asked || !document.hasFocus() || document.visibilityState !== 'visible') return;
    const lost = performance.now();
    setTimeout(() => {
      if (Math.abs(this.lastEscape - lost) > escapeWindowMs) this.push([keyEvent, 27, 0]);
    }, escapeCheckDelayMs);
  }

  moved(event) {
    if (this.captured && (event.movementX !== 0 || event.movementY !== 0)) {
      this.push([motionEvent, event.movementX, event.movementY]);
    }
  }

  button(event, down) {
    const bit = event.button === 0 ? 1 : event.button === 2 ? 2 : 0;
    // The click that captures the mouse is not the program's.
    if (bit === 0 || !this.captured) return;
    event.preventDefault();
    const buttons = down ? this.buttons | bit : this.buttons & ~bit;
    if (buttons === this.buttons) return;
    this.buttons = buttons;
    this.push([buttonsEvent, buttons, 0]);
  }

  key(event) {
    if (event.ctrlKey && event.key === 'F10') {
      event.preventDefault();
      if (this.captured) {
        this.releaseAsked = true;
        document.exitPointerLock();
      }
      return;
    }
    if (event.altKey && event.key === 'Enter') {
      event.preventDefault();
      if (!event.repeat) this.toggleFullScreen();
      return;
    }
    if (event.ctrlKey && (event.key === 'c' || event.key === 'C')) {
      // As Ctrl+C in the terminal: the program gets Esc, then is switched off.
      event.preventDefault();
      if (!event.repeat) this.push([stopEvent, 0, 0]);
      return;
    }
    const bytes = consoleBytes(event);
    if (bytes.length === 0) return;
    event.preventDefault();
    if (event.key === 'Escape') this.lastEscape = performance.now();
    for (const byte of bytes) this.push([keyEvent, byte, 0]);
  }

  toggleFullScreen() {
    toggleFullScreen(this.canvas.parentElement);
  }
}

// Full screen for element, or back, as Alt+Enter does in the runner's window.
export function toggleFullScreen(element) {
  const change = document.fullscreenElement ? document.exitFullscreen() : element.requestFullscreen();
  change?.catch?.(() => {});
}
