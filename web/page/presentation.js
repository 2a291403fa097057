// The study's screens and order of trials, from the module that compiles the
// native runner's own code (mosaic_presentation.js), so that the page shows
// what mosaic-study shows and draws the same order from the same seed.
import createPresentation from './mosaic_presentation.js';

const screenPixels = 320 * 200;
const paletteBytes = 768;

let loaded = null;

export function loadPresentation() {
  if (!loaded) loaded = createPresentation();
  return loaded;
}

// Calls draw with room in the module's memory for each output, and returns
// copies of them.
async function drawn(sizes, draw) {
  const module = await loadPresentation();
  const addresses = sizes.map((size) => module._malloc(size));
  try {
    draw(module, addresses);
    return addresses.map((address, i) => module.HEAPU8.slice(address, address + sizes[i]));
  } finally {
    addresses.forEach((address) => module._free(address));
  }
}

// The screen the viewer is started on, as it takes the runner's screen file:
// {pixels, dac} with the DAC's 6-bit values. viewport: {width, height, x, y};
// mode: 'explore' or 'replay'; recordingStartsOff: the indicator says
// NOT RECORDING until the participant presses R.
export async function controllingScreen({ viewport, mode, trialNumber, trialCount, recordingStartsOff = false }) {
  const [pixels, dac] = await drawn([screenPixels, paletteBytes], (module, [pixelsAt, dacAt]) => {
    module._mosaic_controlling_screen(
      viewport.width,
      viewport.height,
      viewport.x,
      viewport.y,
      mode === 'replay' ? 1 : 0,
      trialNumber,
      trialCount,
      recordingStartsOff ? 1 : 0,
      pixelsAt,
      dacAt,
    );
  });
  return { pixels, dac };
}

// The screen before a trial, its text word-wrapped and shown from line
// firstLine (0 the first; kept within the text): {pixels, palette} with
// 8-bit colours, lineCount, the lines of text, and linesPerPage, how many
// are shown at once. The text scrolls when lineCount > linesPerPage, from
// firstLine 0 to lineCount - linesPerPage; only Space, Enter and a click
// start the trial then, as in the runner's window.
export async function instructionScreen({ instructions, trialNumber, trialCount, firstLine = 0 }) {
  const [pixels, palette, lines] = await drawn(
    [screenPixels, paletteBytes, 8],
    (module, [pixelsAt, paletteAt, linesAt]) => {
      module.ccall(
        'mosaic_instruction_screen',
        null,
        ['string', 'number', 'number', 'number', 'number', 'number', 'number'],
        [instructions, trialNumber, trialCount, firstLine, pixelsAt, paletteAt, linesAt],
      );
    },
  );
  const [lineCount, linesPerPage] = new Int32Array(lines.buffer);
  return { pixels, palette, lineCount, linesPerPage };
}

// Trial numbers 1 to count in the order that seed (a BigInt below 2^64) gives.
export async function trialOrder(count, seed) {
  const [order] = await drawn([count * 4], (module, [orderAt]) => module._mosaic_trial_order(count, seed, orderAt));
  return Array.from(new Int32Array(order.buffer));
}

// A screen with 8-bit colours as RGBA, for a canvas.
export function screenColours({ pixels, palette }) {
  const rgba = new Uint8ClampedArray(pixels.length * 4);
  for (let i = 0; i < pixels.length; ++i) {
    rgba.set([palette[pixels[i] * 3], palette[pixels[i] * 3 + 1], palette[pixels[i] * 3 + 2], 255], i * 4);
  }
  return rgba;
}
