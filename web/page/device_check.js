// Whether the participant's device offers what the study's trials are played
// with: a mouse (the joystick, the zoom buttons) and a keyboard (Esc ends a
// trial). Checked before the page asks for a session, so that a device that
// cannot play is told so and leaves nothing behind.

const query = (media) => window.matchMedia(media).matches;

// A mouse, a trackpad or a pen that hovers: a fine pointer, the page's main
// one or another, that can hover.
export function hasFinePointer() {
  return (
    (query('(pointer: fine)') || query('(any-pointer: fine)')) &&
    (query('(hover: hover)') || query('(any-hover: hover)'))
  );
}

// A keyboard cannot be detected until a key is pressed. Its sign here is a
// device that is no phone or tablet: the browser does not call itself
// mobile, and the main pointer is not a touch screen without any fine
// pointer beside it. A tablet with a keyboard and mouse attached passes by
// its fine pointer.
export function hasKeyboard() {
  if (navigator.userAgentData?.mobile === true) return false;
  const touchOnly = navigator.maxTouchPoints > 0 && query('(pointer: coarse)') && !query('(any-pointer: fine)');
  return !touchOnly;
}

const present = { mouse: hasFinePointer, keyboard: hasKeyboard };

// The devices of needed (the study's [online] devices, names the page may
// not know ignored) that this one lacks, in the order given.
export function missingDevices(needed) {
  return needed.filter((name) => Object.hasOwn(present, name) && !present[name]());
}

const deviceNames = { mouse: 'a mouse (or a trackpad)', keyboard: 'a keyboard' };
const listed = (names) => names.map((name) => deviceNames[name]).join(' and ');

// The participant's message for a device that lacks the missing ones of needed.
export function deviceMessage(needed, missing) {
  return (
    `This study is played with ${listed(needed)}. This device does not seem to have ${listed(missing)}. ` +
    'Please open the same link again on a computer: nothing has started, and the link still works there.'
  );
}
