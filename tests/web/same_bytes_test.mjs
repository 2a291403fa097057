// The browser build against the native headless build: the same data
// folder, script and virtual clock give the same "r", trajectory bytes and
// final screen, on the machine's screen and on the page's canvas; and a
// recording read while the program runs is what it has written so far.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchBrowser } from './support/browser.mjs';
import { makeDataFolder, runNative, temporaryDirectory, webDirectory } from './support/native.mjs';
import { runInPage } from './support/page.mjs';
import { eightBits, readPalettePng, writeScreenPng } from './support/png.mjs';
import { startStaticServer } from './support/servers.mjs';

let browser;
let server;
let page;
let dataFolder;

before(async () => {
  dataFolder = makeDataFolder(path.join(temporaryDirectory(), 'data'));
  server = await startStaticServer({ '/': webDirectory, '/data/': dataFolder });
  browser = await launchBrowser();
  page = await browser.browser.newPage();
  await page.goto(`${server.url}index.html`);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const cases = [
  {
    name: 'record while panning and zooming in and out, on the study screen',
    args: ['TILE1', 'TILE2', 'TILE3', 'TILE4', '-W200', '-H120', '-X8', '-Y20', '-SPATH.TRJ'],
    viewport: { width: 200, height: 120, x: 8, y: 20 },
    recording: 'RINGS/PATH.TRJ',
    // The viewer leaves the mode it found: 13h under a start screen, else text.
    endsInGraphics: true,
    script: `0 mouse 250 160
5 key r
40 mouse 160 100
41 buttons 1
60 buttons 0
70 mouse 20 180
100 buttons 2
104 buttons 0
120 mouse 300 20
160 key 32
170 key 0x1B
`,
  },
  {
    name: "default viewport, no start screen, replaying the first case's path",
    args: ['TILE1', 'TILE2', 'TILE3', 'TILE4', '-LPLAY.TRJ'],
    recording: null,
    endsInGraphics: false,
    replayOf: 0,
    script: '',
  },
];

const results = [];

for (const [index, scenario] of cases.entries()) {
  test(scenario.name, async () => {
    const files =
      scenario.replayOf === undefined ? [] : [{ path: 'RINGS/PLAY.TRJ', bytes: results[scenario.replayOf] }];
    const readBack = ['r', ...(scenario.recording ? [scenario.recording] : [])];
    const browserRun = await runInPage(page, {
      dataUrl: `${server.url}data/`,
      args: scenario.args,
      arg: 0,
      script: scenario.script,
      viewport: scenario.viewport,
      readBack,
      files,
    });
    assert.equal(browserRun.abort, null);
    let startScreenPng = null;
    if (browserRun.startScreen) {
      startScreenPng = path.join(temporaryDirectory(), 'start.png');
      writeScreenPng(startScreenPng, browserRun.startScreen);
    }
    const native = runNative({
      dataFolder,
      args: scenario.args,
      arg: 0,
      script: scenario.script,
      startScreenPng,
      readBack,
      copyFiles: Object.fromEntries(files.map((file) => [file.path, Buffer.from(file.bytes)])),
    });
    assert.equal(browserRun.exitCode, native.exitCode);
    assert.deepEqual(browserRun.files.r, Array.from(native.files.r));
    if (scenario.recording) {
      assert.ok(native.files[scenario.recording].length >= 8 * 10, 'the script records a path');
      assert.deepEqual(browserRun.files[scenario.recording], Array.from(native.files[scenario.recording]));
      results[index] = browserRun.files[scenario.recording];
    }
    const shot = readPalettePng(native.screenshot);
    assert.deepEqual(browserRun.finalScreen.pixels, Array.from(shot.pixels));
    assert.deepEqual(browserRun.finalScreen.dac.map(eightBits), Array.from(shot.palette));
    const expectedCanvas = [];
    for (const entry of shot.pixels) {
      expectedCanvas.push(
        ...(scenario.endsInGraphics ? shot.palette.subarray(entry * 3, entry * 3 + 3) : [0, 0, 0]),
        255,
      );
    }
    assert.deepEqual(browserRun.canvas, expectedCanvas);
  });
}

test("a recording read while the program runs holds every record written so far: the final recording's beginning", async () => {
  const { early, final } = await page.evaluate(async (dataUrl) => {
    const program = await import('./mosaic_program.js');
    const canvas = document.createElement('canvas');
    const input = [[1, 'r'.charCodeAt(0), 0]];
    const data = await program.loadDataFolder(dataUrl);
    let read = null;
    const run = program.runProgram({
      canvas,
      args: ['TILE1', 'TILE2', 'TILE3', 'TILE4', '-SPATH.TRJ'],
      env: { MOSAIC_CLOCK: 'real' },
      data,
      arg: 0,
      input,
      readBack: ['RINGS/PATH.TRJ'],
      onRunning: (readFile) => {
        read = readFile;
      },
    });
    // The pointer far right of the centre pans on every tick, and every tick adds a record.
    input.push([2, 400, 0]);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const snapshot = read('RINGS/PATH.TRJ');
    input.push([1, 27, 0]);
    const ended = await run;
    return { early: Array.from(snapshot), final: Array.from(ended.files['RINGS/PATH.TRJ']) };
  }, `${server.url}data/`);
  assert.ok(early.length >= 8 * 10, `${early.length / 8} records in 1.5 s of panning`);
  assert.equal(early.length % 8, 0);
  assert.deepEqual(final.slice(0, early.length), early);
  assert.ok(final.length > early.length);
});
