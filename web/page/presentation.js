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
// mode: 'explore' or 'replay'.
export async function controllingScreen({ viewport, mode, trialNumber, trialCount }) {
  const [pixels, dac] = await drawn([screenPixels, paletteBytes], (module, [pixelsAt, dacAt]) => {
    module._mosaic_controlling_screen(viewport.width, viewport.height, viewport.x, viewport.y,
      mode === 'replay' ? 1 : 0, trialNumber, trialCount, pixelsAt, dacAt);
  });
  return { pixels, dac };
}

// The screen before a trial: {pixels, palette} with 8-bit colours.
export async function instructionScreen({ instructions, trialNumber, trialCount }) {
  const [pixels, palette] = await drawn([screenPixels, paletteBytes], (module, [pixelsAt, paletteAt]) => {
    module.ccall('mosaic_instruction_screen', null, ['string', 'number', 'number', 'number', 'number'],
      [instructions, trialNumber, trialCount, pixelsAt, paletteAt]);
  });
  return { pixels, palette };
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
