// The study's presentation in the page against the native runner: the same
// study served by mosaic-serve to the page and run by mosaic-study shows
// the same instruction screens, hands the viewer the same screens, index
// for index and colour for colour, and meets the trials in the same order
// for the same seed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchBrowser } from './support/browser.mjs';
import {
  makeDataFolder,
  nativeInstructionScreen,
  runNativeStudy,
  temporaryDirectory,
  webDirectory,
} from './support/native.mjs';
import { exportedOrder, openLink, startStudyServer, untilPanel } from './support/online_study.mjs';
import { readPalettePng } from './support/png.mjs';
import { startStaticServer } from './support/servers.mjs';
import { until } from './support/waiting.mjs';

let browser;
let server;
let studyFolder;

// A study whose trials end at once on their script.
function writeStudy(name, trials) {
  const toml = ['data = "data"', 'order = "random"', 'instructions = "Go."'];
  for (let trial = 0; trial < trials; ++trial) toml.push('[[trial]]', 'data_set = "RINGS"', 'script = "end.txt"');
  fs.writeFileSync(path.join(studyFolder, `${name}.toml`), `${toml.join('\n')}\n`);
}

// mosaic-study on a copy of the study folder, so that what it writes stays
// out of the page's.
function runNative(studyFolderToCopy, studyFile, participant, seed) {
  const folder = path.join(temporaryDirectory(), 'study');
  execFileSync('cp', ['-a', studyFolderToCopy, folder]);
  return runNativeStudy({ folder, studyFile, participant, seed });
}

// The index of the first entry where two sequences differ, or -1.
function firstDifference(actual, expected) {
  if (actual.length !== expected.length) return Math.min(actual.length, expected.length);
  return actual.findIndex((value, index) => value !== expected[index]);
}

function assertSame(actual, expected, what, entrySize) {
  const at = firstDifference(actual, expected);
  const pixel = Math.floor(at / entrySize);
  assert.equal(
    at,
    -1,
    `${what} differs first at entry ${pixel} (${pixel % 320}, ${Math.floor(pixel / 320)}): ` +
      `${actual.slice(pixel * entrySize, (pixel + 1) * entrySize)} instead of ${expected.slice(pixel * entrySize, (pixel + 1) * entrySize)}`,
  );
}

const instructionLabel = (page) => page.$eval('#screen', (canvas) => canvas.getAttribute('aria-label'));

before(async () => {
  studyFolder = temporaryDirectory();
  makeDataFolder(path.join(studyFolder, 'data'));
  fs.writeFileSync(path.join(studyFolder, 'end.txt'), '0 key 0x1B\n');
  server = await startStaticServer({ '/': webDirectory, '/study/': studyFolder });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test("the page shows the runner's instruction screens and hands the viewer the runner's screens, in its order", async () => {
  const instructions =
    'Look around the rings, then press Esc.\n' +
    'Lower case, digits 0123456789 and a café; the picture is vergrößert, Øresund and Ñandú, ÅÄÖ ß';
  const trials = [
    { viewport: { width: 200, height: 120, x: 8, y: 20 } },
    { viewport: { width: 120, height: 100, x: 30, y: 40 }, instructions: 'Only here: (a) 100% [b] <c> #d, "e" & f?' },
    { mode: 'replay', replay: 'empty.trj', viewport: { width: 180, height: 150, x: 10, y: 30 } },
  ];
  const studyServer = await startStudyServer({
    study: { order: 'random', instructions },
    trials: trials.map((trial) => ({ script: 'end.txt', ...trial })),
    files: { 'end.txt': '0 key 0x1B\n', 'empty.trj': '' },
  });
  try {
    const page = await openLink(browser.browser, studyServer.url(), { participant: 'P1' });
    // The order is drawn when the participant begins, before the first trial.
    await until(async () => (await page.session())?.order, 'the order');
    const { order } = await page.session();
    for (const [position, trialNumber] of order.entries()) {
      const title = `Trial ${position + 1} of ${trials.length}`;
      await until(
        async () => (await instructionLabel(page)).startsWith(`${title}.`),
        `the instruction screen of ${title}`,
      );
      if (position === 0) {
        // Each trial's viewer instance is made by createMosaic; what it is handed is kept on the way.
        await page.evaluate(() => {
          const create = window.createMosaic;
          window.handedScreens = [];
          window.createMosaic = (module) => {
            const { pixels, dac } = module.mosaic.startScreen;
            window.handedScreens.push({ pixels: Array.from(pixels), dac: Array.from(dac) });
            return create(module);
          };
        });
      }
      const shown = await page.$eval('#screen', (canvas) =>
        Array.from(canvas.getContext('2d').getImageData(0, 0, 320, 200).data),
      );
      const native = readPalettePng(
        nativeInstructionScreen({
          file: path.join(temporaryDirectory(), 'instructions.png'),
          instructions: trials[trialNumber - 1].instructions ?? instructions,
          trialNumber: position + 1,
          trialCount: trials.length,
        }),
      );
      const expected = Array.from(native.pixels).flatMap((entry) => [
        ...native.palette.subarray(entry * 3, entry * 3 + 3),
        255,
      ]);
      assertSame(shown, expected, `the instruction screen of ${title}`, 4);
      await page.click('#screen');
    }
    await untilPanel(page, 'Thank you');
    const handed = await page.evaluate(() => window.handedScreens);
    await page.close();

    const tree = studyServer.exportTo(path.join(temporaryDirectory(), 'export'));
    const { seed } = exportedOrder(tree, 'P1');
    const results = runNative(path.dirname(studyServer.studyFile), 'study.toml', 'P1', seed);
    assert.deepEqual(
      JSON.parse(fs.readFileSync(path.join(results, 'order.json'), 'utf8')).order,
      order,
      'the runner draws the same order from the seed the server kept',
    );
    assert.equal(handed.length, trials.length);
    for (const [position, screen] of handed.entries()) {
      const native = readPalettePng(path.join(results, `R${String(position + 1).padStart(7, '0')}.png`));
      assertSame(screen.pixels, Array.from(native.pixels), `the indices of screen ${position + 1}`, 1);
      // The viewer takes the top six bits of each of the file's 8-bit colours into its DAC.
      assertSame(
        screen.dac,
        Array.from(native.palette, (value) => value >> 2),
        `the DAC of screen ${position + 1}`,
        3,
      );
    }
  } finally {
    await studyServer.stop();
  }
});

test("the page's module scrolls long instructions as the runner's window does, with their lines", async () => {
  const instructions = Array.from({ length: 30 }, (_, i) => `Line ${i + 1} of the instructions: Größe und Weite.`).join(
    '\n\n',
  );
  const page = await browser.browser.newPage();
  await page.goto(`${server.url}index.html`);
  for (const firstLine of [0, 5, 17, 40]) {
    const shown = await page.evaluate(
      async (given) => {
        const presentation = await import('./presentation.js');
        const screen = await presentation.instructionScreen(given);
        return { pixels: Array.from(screen.pixels), lineCount: screen.lineCount, linesPerPage: screen.linesPerPage };
      },
      { instructions, trialNumber: 2, trialCount: 3, firstLine },
    );
    assert.equal(shown.lineCount, 59, 'thirty paragraphs and the empty lines between them');
    assert.equal(shown.linesPerPage, 13);
    const native = readPalettePng(
      nativeInstructionScreen({
        file: path.join(temporaryDirectory(), 'scrolled.png'),
        instructions,
        trialNumber: 2,
        trialCount: 3,
        firstLine,
      }),
    );
    assertSame(shown.pixels, Array.from(native.pixels), `the instructions from line ${firstLine}`, 1);
  }
  await page.close();
});

test("the page's module draws the quotes, dashes and signs of word processors as the runner does", async () => {
  const instructions =
    '„Gut“, sagte er – ‚so‘ —— “quoted” and ‘single’.\n' +
    '« Bonjour » ‹ oui › … 5 € l’œuvre Œ • 2 × 3\n20\u00A0°C\u202F! ¡Hola! ¿Qué?';
  const page = await browser.browser.newPage();
  await page.goto(`${server.url}index.html`);
  const shown = await page.evaluate(
    async (given) => {
      const presentation = await import('./presentation.js');
      return Array.from((await presentation.instructionScreen(given)).pixels);
    },
    { instructions, trialNumber: 1, trialCount: 1, firstLine: 0 },
  );
  const native = readPalettePng(
    nativeInstructionScreen({
      file: path.join(temporaryDirectory(), 'signs.png'),
      instructions,
      trialNumber: 1,
      trialCount: 1,
    }),
  );
  assertSame(shown, Array.from(native.pixels), 'the instructions with typographic signs', 1);
  await page.close();
});

test("the page's module draws NOT RECORDING on the controlling screen only when asked to", async () => {
  const page = await browser.browser.newPage();
  await page.goto(`${server.url}index.html`);
  const [recorded, offAtFirst] = await page.evaluate(async () => {
    const presentation = await import('./presentation.js');
    const viewport = { width: 200, height: 160, x: 8, y: 20 };
    return Promise.all(
      [false, true].map(async (recordingStartsOff) =>
        Array.from(
          (
            await presentation.controllingScreen({
              viewport,
              mode: 'explore',
              trialNumber: 1,
              trialCount: 1,
              recordingStartsOff,
            })
          ).pixels,
        ),
      ),
    );
  });
  // Entry 13 is the label's red that stays when recording starts; 12 the red that the swap at R hides.
  const count = (pixels, entry) => pixels.filter((value) => value === entry).length;
  assert.equal(count(recorded, 13) + count(recorded, 12), 0);
  assert.ok(count(offAtFirst, 13) > 0 && count(offAtFirst, 12) > 0);
  await page.close();
});

test("the page's module orders trials as mosaic-study does for the same seed, all 64 bits of it", async () => {
  const cases = [
    { count: 5, seed: '0' },
    { count: 5, seed: '1' },
    { count: 5, seed: '4294967296' },
    { count: 5, seed: '18446744073709551615' },
    { count: 7, seed: '9007199254740993' }, // 2^53 + 1, which no double holds
    { count: 7, seed: '2' },
    { count: 1, seed: '18446744073709551615' },
  ];
  const native = cases.map(({ count, seed }, index) => {
    writeStudy(`order${index}`, count);
    const kept = fs.readFileSync(
      path.join(runNative(studyFolder, `order${index}.toml`, 'P2', seed), 'order.json'),
      'utf8',
    );
    assert.match(kept, new RegExp(`"seed": ${seed}\\b`));
    return JSON.parse(kept).order;
  });
  const page = await browser.browser.newPage();
  await page.goto(`${server.url}index.html`);
  const inPage = await page.evaluate(async (given) => {
    const presentation = await import('./presentation.js');
    return Promise.all(given.map(({ count, seed }) => presentation.trialOrder(count, BigInt(seed))));
  }, cases);
  for (const [index, { count, seed }] of cases.entries()) {
    assert.deepEqual(inPage[index], native[index], `${count} trials, seed ${seed}`);
  }
  assert.notDeepEqual(native[0], native[1], 'the seed changes the order');
  await page.close();
});
