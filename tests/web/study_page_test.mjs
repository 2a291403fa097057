// The study page in a real browser, used as a participant uses it: the
// pointer captured and moved, buttons and keys pressed, results sent to a
// collector of the test's own, kept while it is down and delivered once.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchBrowser } from './support/browser.mjs';
import { makeDataFolder, runNative, temporaryDirectory, webDirectory } from './support/native.mjs';
import { readPalettePng } from './support/png.mjs';
import { freePort, startCollector, startStaticServer } from './support/servers.mjs';
import { pause, until } from './support/waiting.mjs';

const viewport = { width: 200, height: 120, x: 8, y: 20 };
const tiles = ['TILE1', 'TILE2', 'TILE3', 'TILE4'];
const scriptedPath = '0 mouse 250 160\n3 key r\n30 mouse 100 60\n31 buttons 1\n45 buttons 0\n80 key 0x1B\n';

let browser;
let server;
let studyFolder;
let dataFolder;

function writeStudy(name, study) {
  fs.writeFileSync(path.join(studyFolder, name), JSON.stringify(study));
  return `${server.url}study/${name}`;
}

async function openStudy(studyName, participant) {
  const page = await browser.browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(`${server.url}index.html?study=study/${studyName}&participant=${participant}`);
  return page;
}

const panelText = (page) => page.$eval('#panel-title', (element) => element.textContent);

// The instruction screen of the trial titled so, clicked as its text asks.
async function startTrial(page, title) {
  await until(() => page.$eval('#screen', (canvas, wanted) => {
    const label = canvas.getAttribute('aria-label');
    return label.startsWith(`${wanted}.`) && label.endsWith('Click or press a key to start.');
  }, title), `the instruction screen of "${title}"`);
  await page.click('#screen');
}

before(async () => {
  studyFolder = temporaryDirectory();
  dataFolder = makeDataFolder(path.join(studyFolder, 'data'));
  fs.writeFileSync(path.join(studyFolder, 'path.txt'), scriptedPath);
  server = await startStaticServer({ '/': webDirectory, '/study/': studyFolder });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test('a participant explores with pointer, buttons and keys; the result reaches the collector and replays natively to the same view', async () => {
  const collector = await startCollector();
  try {
    writeStudy('explore.json', {
      data: 'data', instructions: 'Explore the rings.', results_url: collector.url,
      trial: [{ data_set: 'RINGS', viewport }],
    });
    const page = await openStudy('explore.json', 'P01');
    await startTrial(page, 'Trial 1 of 1');
    await page.click('#screen');
    await until(() => page.evaluate(() => document.pointerLockElement?.id === 'screen'), 'the pointer lock');
    await page.keyboard.press('r');
    for (let step = 0; step < 10; ++step) {
      await page.mouse.move(500 + step * 30, 400 + step * 10);
      await pause(30);
    }
    await pause(400);
    await page.mouse.down();
    await pause(300);
    await page.mouse.up();
    await page.mouse.move(300, 300);
    await pause(400);
    await page.keyboard.press('Escape');
    await until(() => collector.received.length === 1, 'the result at the collector');
    const result = collector.received[0].body;
    assert.equal(collector.received[0].headers['idempotency-key'], result.result_id);
    assert.equal(result.participant, 'P01');
    assert.equal(result.trial, 1);
    assert.equal(result.data_set, 'RINGS');
    assert.equal(result.data_set_number, 0);
    assert.equal(result.status, 0);
    assert.equal(result.complete, true);
    const recording = Buffer.from(result.recording, 'base64');
    assert.ok(result.records >= 3, `${result.records} records: the motion and the zoom were recorded`);
    assert.equal(recording.length, result.records * 8);
    assert.equal(result.sha256, crypto.createHash('sha256').update(recording).digest('hex'));
    assert.ok(recording.some((byte, offset) => offset % 8 === 4 && byte > 0), 'the left button zoomed in');

    const canvas = await page.$eval('#screen', (element) =>
      Array.from(element.getContext('2d').getImageData(0, 0, 320, 200).data));
    // The recording indicator is entry 12's red after 'R'.
    const indicator = canvas.slice((3 * 320 + 236) * 4, (3 * 320 + 236) * 4 + 3);
    assert.ok(indicator[0] > 200 && indicator[1] < 64, `indicator colour ${indicator}`);

    const replay = runNative({
      dataFolder, args: [...tiles, `-W${viewport.width}`, `-H${viewport.height}`, `-X${viewport.x}`, `-Y${viewport.y}`, '-LPATH.TRJ'],
      arg: 0, readBack: [], copyFiles: { 'RINGS/PATH.TRJ': recording },
    });
    assert.equal(replay.exitCode, 0);
    const shot = readPalettePng(replay.screenshot);
    for (let y = viewport.y; y < viewport.y + viewport.height; ++y) {
      for (let x = viewport.x; x < viewport.x + viewport.width; ++x) {
        const entry = shot.pixels[y * 320 + x];
        const expected = Array.from(shot.palette.subarray(entry * 3, entry * 3 + 3));
        assert.deepEqual(canvas.slice((y * 320 + x) * 4, (y * 320 + x) * 4 + 3), expected, `pixel (${x}, ${y})`);
      }
    }
    await page.close();
  } finally {
    await collector.close();
  }
});

test('results made while the collector is down are kept across a reload and arrive exactly once when it is up', async () => {
  const port = await freePort();
  writeStudy('offline.json', {
    data: 'data', results_url: `http://127.0.0.1:${port}/results`, order: 'random',
    trial: [{ data_set: 'RINGS', viewport, script: 'path.txt' }, { data_set: 'RINGS', viewport, script: 'path.txt' }],
  });
  const page = await openStudy('offline.json', 'P02');
  await startTrial(page, 'Trial 1 of 2');
  await startTrial(page, 'Trial 2 of 2');
  await until(async () => (await panelText(page)) === 'Thank you', 'the end of the study');
  await until(() => page.$eval('#delivery', (element) => !element.hidden && element.textContent.startsWith('2 results not sent')),
    'the participant told that two results wait');
  await page.reload();
  await until(async () => (await panelText(page)) === 'Thank you', 'the study done after the reload');
  const collector = await startCollector(port);
  try {
    await until(() => collector.received.length === 2, 'both results at the collector', 60000);
    await until(() => page.$eval('#delivery', (element) => element.hidden), 'the waiting notice gone');
    await pause(2500);
    assert.equal(collector.received.length, 2);
    const bodies = collector.received.map((entry) => entry.body);
    assert.equal(new Set(bodies.map((body) => body.result_id)).size, 2);
    assert.deepEqual(bodies.map((body) => body.position).sort(), [1, 2]);
    assert.deepEqual(bodies.map((body) => body.trial).sort(), [1, 2]);
    for (const body of bodies) {
      assert.equal(body.participant, 'P02');
      assert.equal(body.status, 0);
      assert.match(body.seed, /^[0-9]+$/, 'the seed in decimal, every digit kept');
      assert.ok(body.records > 0);
    }
    await page.close();
  } finally {
    await collector.close();
  }
});

test('without a collector the results are offered as a download', async () => {
  writeStudy('download.json', { data: 'data', trial: [{ data_set: 'RINGS', viewport, script: 'path.txt' }] });
  const page = await openStudy('download.json', 'P03');
  await startTrial(page, 'Trial 1 of 1');
  await until(() => page.$eval('#download', (link) => !link.hidden), 'the download link');
  const results = await page.$eval('#download', async (link) => (await fetch(link.href)).json());
  assert.equal(results.length, 1);
  assert.equal(results[0].participant, 'P03');
  assert.equal(results[0].status, 0);
  assert.ok(results[0].records > 0);
  await page.close();
});

test('a study the page cannot run says why and runs nothing', async () => {
  for (const [study, message] of [
    [{ data: 'data', trial: [{ data_set: 'NOSUCH' }] }, 'no data set "NOSUCH"'],
    [{ data: 'data', trial: [{ data_set: 'AAA' }] }, 'no data set "AAA"'],
    [{ data: 'data', trial: [] }, '"trial" must list at least one trial'],
    [{ data: 'data', trial: [{ data_set: 'RINGS', viewport: { width: -1 } }] }, 'viewport width -1 is out of range'],
  ]) {
    writeStudy('bad.json', study);
    const page = await openStudy('bad.json', 'P04');
    await until(async () => (await panelText(page)) === 'The study cannot run', `the refusal of ${JSON.stringify(study)}`);
    assert.match(await page.$eval('#panel-text', (element) => element.textContent), new RegExp(message.replace(/[()"]/g, '.')));
    await page.close();
  }
});
