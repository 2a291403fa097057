// The study's screen, as the controlling program leaves it for the viewer:
// 320 x 200 indices and the DAC's 6-bit colours, in colours 0-31 only, since
// the first tile's palette takes 32-255. The viewport has a frame, the map
// area is filled with the map's erase colour 20, and the recording indicator
// is drawn in colour 18, which matches the background until the viewer's
// swap at 'R' (18 with 12, 10 with 19) brings it entry 12's red.

const width = 320;
const height = 200;
export const mapArea = { left: 220, top: 53, right: 304, bottom: 104 };
export const indicatorColour = 18;
const colours = {
  background: 1,
  frame: 7,
  red: 12,
  text: 15,
  help: 8,
  swapFirst: 10,
  swapSecond: 19,
  mapErase: 20,
};
const dacColours = [
  [colours.background, [4, 6, 12]],
  [colours.frame, [36, 38, 44]],
  [colours.help, [28, 30, 36]],
  [colours.red, [63, 10, 8]],
  [colours.text, [63, 63, 63]],
  [colours.swapFirst, [4, 6, 12]],
  [colours.swapSecond, [4, 6, 12]],
  [indicatorColour, [4, 6, 12]],
  [colours.mapErase, [2, 3, 8]],
];

function fill(pixels, left, top, right, bottom, colour) {
  for (let y = Math.max(top, 0); y <= Math.min(bottom, height - 1); ++y) {
    for (let x = Math.max(left, 0); x <= Math.min(right, width - 1); ++x) pixels[y * width + x] = colour;
  }
}

function frame(pixels, left, top, right, bottom, colour) {
  fill(pixels, left, top, right, top, colour);
  fill(pixels, left, bottom, right, bottom, colour);
  fill(pixels, left, top, left, bottom, colour);
  fill(pixels, right, top, right, bottom, colour);
}

// Text drawn by the browser's font at a small size, kept where it covers
// more than half a pixel, so that the screen holds only its own colours.
function text(pixels, lines) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.textBaseline = 'top';
  context.fillStyle = 'white';
  context.font = '8px monospace';
  for (const line of lines) {
    context.clearRect(0, 0, width, height);
    context.fillText(line.text, line.x, line.y, width - line.x);
    const drawn = context.getImageData(0, 0, width, height).data;
    for (let i = 0; i < width * height; ++i) {
      if (drawn[i * 4 + 3] >= 128) pixels[i] = line.colour;
    }
  }
}

// viewport: {width, height, x, y} as the viewer's options give it.
export function controllingScreen({ viewport, trialNumber, trialCount }) {
  const pixels = new Uint8Array(width * height).fill(colours.background);
  const dac = new Uint8Array(768);
  for (const [entry, rgb] of dacColours) dac.set(rgb, entry * 3);
  frame(pixels, viewport.x - 1, viewport.y - 1, viewport.x + viewport.width, viewport.y + viewport.height, colours.frame);
  fill(pixels, viewport.x, viewport.y, viewport.x + viewport.width - 1, viewport.y + viewport.height - 1, 0);
  frame(pixels, mapArea.left - 1, mapArea.top - 1, mapArea.right + 1, mapArea.bottom + 1, colours.frame);
  fill(pixels, mapArea.left, mapArea.top, mapArea.right, mapArea.bottom, colours.mapErase);
  text(pixels, [
    { text: `Trial ${trialNumber} of ${trialCount}`, x: 220, y: 20, colour: colours.text },
    { text: 'map', x: 220, y: 42, colour: colours.help },
    { text: '\u25cf RECORDING', x: 220, y: 110, colour: indicatorColour },
    { text: 'left: zoom in', x: 220, y: 140, colour: colours.help },
    { text: 'right: zoom out', x: 220, y: 150, colour: colours.help },
    { text: 'space: centre', x: 220, y: 160, colour: colours.help },
    { text: 'R: record', x: 220, y: 170, colour: colours.help },
    { text: 'Esc: end', x: 220, y: 180, colour: colours.help },
  ]);
  return { pixels, dac };
}

// The screen as RGBA, for showing it before the program runs.
export function screenColours({ pixels, dac }) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  const eightBits = (value) => (value << 2) | (value >> 4);
  for (let i = 0; i < pixels.length; ++i) {
    const entry = pixels[i] * 3;
    rgba.set([eightBits(dac[entry]), eightBits(dac[entry + 1]), eightBits(dac[entry + 2]), 255], i * 4);
  }
  return rgba;
}
