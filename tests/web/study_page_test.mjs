// The study page in chromium against the real study server, as
// participants use it over plain HTTP from the lab's host name: the results
// of three participants in the server's database, exported, are those of a
// native mosaic-study run of the same scripts and seeds, field by field and
// byte by byte; and through a reload mid-trial, a second tab, a server that
// is down while a result is sent, a time limit and a pointer and keys,
// nothing is lost and nothing doubled.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { browserOfThisFile, labHost } from './support/browser.mjs';
import { runNative, runNativeStudy, temporaryDirectory } from './support/native.mjs';
import {
  deliveryNotice,
  explore,
  exportedOrder,
  exportedSidecars,
  openLink,
  panelText,
  panelTitle,
  startStudyServer,
  startTrial,
  untilInstructions,
  untilPanel,
  scriptedPath,
  testViewport,
} from './support/online_study.mjs';
import { readPalettePng } from './support/png.mjs';
import { pause, until } from './support/waiting.mjs';

const viewport = testViewport;
const stillSending = 'Your last answers are still being sent. Please keep this page open.';
// What a sidecar says of the time it was made, which two runs never share,
// the names the server and the runner each give, and what only the online
// study knows.
const timingKeys = new Set([
  'start_time',
  'end_time',
  'wall_seconds',
  'instructions_seconds',
  'seconds_before_recording',
  'shown_seconds',
  'screen',
  'recording',
  'options',
  'online',
  'completion_code',
]);
// A replayed path whose records are all at its first tick, so that every
// one is shown however long the replay runs: (0, 0) at zoom 0, (40, 20) at zoom 1.
const instantPath = Buffer.from([0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 20, 0, 1, 0, 0, 0]);

const browser = browserOfThisFile();

async function serve(options, serving) {
  const server = await startStudyServer(options, serving);
  return browser.stopAfterwards(server);
}

// A study of count trials that each run the scripted path.
const serveScripted = (count) =>
  serve({
    trials: Array.from({ length: count }, () => ({ viewport, script: 'path.txt' })),
    files: { 'path.txt': scriptedPath },
  });

const siteOf = (server) => server.url(labHost);

function exportOf(server) {
  return server.exportTo(path.join(temporaryDirectory(), 'export'));
}

test("three participants' results in the server are a native run's of the same scripts and seeds", async () => {
  const server = await serve({
    study: { order: 'random', instructions: 'Explore the rings.' },
    trials: [
      { viewport, script: 'path.txt' },
      { viewport: { width: 120, height: 100, x: 30, y: 40 }, script: 'path.txt', instructions: 'Only here.' },
      { mode: 'replay', replay: 'shown.trj', script: 'end.txt' },
    ],
    files: { 'path.txt': scriptedPath, 'end.txt': '200 key 0x1B\n', 'shown.trj': instantPath },
  });
  const participants = [];
  for (const query of [{ participant: 'P01' }, { participant: 'p02' }, {}]) {
    const page = await openLink(browser.browser, siteOf(server), query);
    for (const position of [1, 2, 3]) await startTrial(page, `Trial ${position} of 3`);
    await untilPanel(page, 'Thank you');
    assert.match(await panelText(page), /^The study is complete\. Your completion code is [A-Z2-7]+\.$/);
    const session = await page.session();
    participants.push(session);
    assert.equal(
      new URL(page.url()).searchParams.get('participant'),
      query.participant ?? session.participant,
      'a participant the server drew is kept in the link, for a reload',
    );
    await page.close();
  }
  assert.equal(participants[1].participant, 'p02');
  assert.match(participants[2].participant, /^P[A-Z2-7]{10}$/, 'a participant drawn by the server');

  const tree = exportOf(server);
  for (const session of participants) {
    const exported = exportedSidecars(tree, session.participant);
    const order = exportedOrder(tree, session.participant);
    assert.deepEqual(order.order, session.order, 'the order the page ran is the one kept');
    const folder = path.join(temporaryDirectory(), 'study');
    execFileSync('cp', ['-a', path.dirname(server.studyFile), folder]);
    const native = runNativeStudy({
      folder,
      studyFile: 'study.toml',
      participant: session.participant,
      seed: order.seed,
    });
    const nativeSidecars = exportedSidecars(path.dirname(native), session.participant);
    assert.equal(exported.length, 3, `${session.participant}: one result a trial, none doubled`);
    assert.equal(nativeSidecars.length, 3);
    for (const [index, { name, sidecar }] of exported.entries()) {
      const { name: nativeName, sidecar: nativeSidecar } = nativeSidecars[index];
      const where = `${session.participant}, position ${sidecar.position}`;
      assert.deepEqual(Object.keys(sidecar).sort(), Object.keys(nativeSidecar).sort(), where);
      assert.equal(nativeSidecar.online, null, 'only the online study has online fields');
      assert.equal(nativeSidecar.completion_code, null, 'only an online participant is handed a code');
      for (const [key, value] of Object.entries(nativeSidecar)) {
        if (!timingKeys.has(key)) assert.deepEqual(sidecar[key], value, `${where}: ${key}`);
      }
      assert.equal(sidecar.complete, true, where);
      const base = (file, ext) => file.replace(/\.json$/, ext);
      assert.deepEqual(
        fs.readFileSync(path.join(tree, session.participant, base(name, '.TRJ'))),
        fs.readFileSync(path.join(native, base(nativeName, '.TRJ'))),
        `${where}: the recording's bytes`,
      );
      assert.deepEqual(
        readPalettePng(path.join(tree, session.participant, base(name, '.png'))),
        readPalettePng(path.join(native, base(nativeName, '.png'))),
        `${where}: the screen`,
      );
      const ownName = (options) => options.map((option) => option.replace(/^-([SL])R[0-9]{7}\.TRJ$/, '-$1'));
      assert.deepEqual(ownName(sidecar.options), ownName(nativeSidecar.options), `${where}: the viewer's arguments`);
    }
  }
});

test('a reload mid-trial keeps what was recorded as an interrupted attempt and runs the trial again under a new name', async () => {
  const server = await serve({ trials: [{ viewport }] });
  const page = await openLink(browser.browser, siteOf(server), { participant: 'P10' });
  await startTrial(page, 'Trial 1 of 1');
  await explore(page);
  // The snapshots come every 3 s; the one on leaving the page may not be kept in time.
  await pause(3500);
  await page.reload();
  await startTrial(page, 'Trial 1 of 1');
  await pause(500);
  await page.keyboard.press('Escape');
  await untilPanel(page, 'Thank you');
  await pause(1500);
  const sidecars = exportedSidecars(exportOf(server), 'P10');
  assert.deepEqual(
    sidecars.map(({ sidecar }) => [sidecar.attempt, sidecar.end_reason, sidecar.complete]),
    [
      [1, 'interrupted', false],
      [2, 'participant', true],
    ],
  );
  assert.deepEqual(
    sidecars.map(({ sidecar }) => sidecar.online.pointer_input),
    ['locked', 'none'],
  );
  assert.notEqual(sidecars[0].name, sidecars[1].name);
  assert.ok(sidecars[0].sidecar.records > 0, 'the recording up to the last snapshot is kept');
  await page.close();
});

test("a trial's script is never played for a participant: the trial runs until the participant ends it", async () => {
  const server = await serve(
    { trials: [{ viewport, script: 'end.txt' }], files: { 'end.txt': '0 key 0x1B\n' } },
    { playScripts: false },
  );
  const page = await openLink(browser.browser, siteOf(server), { participant: 'P60' });
  await startTrial(page, 'Trial 1 of 1');
  await explore(page);
  await pause(2000);
  assert.equal(await panelTitle(page), null, 'the script would have ended the trial at once');
  await page.keyboard.press('Escape');
  await untilPanel(page, 'Thank you');
  const [{ sidecar }] = exportedSidecars(exportOf(server), 'P60');
  assert.deepEqual([sidecar.end_reason, sidecar.complete], ['participant', true]);
  assert.ok(sidecar.records > 0, "the participant's own path is recorded");
  assert.equal(sidecar.online.scripted, undefined);
  await page.close();
});

test('a second tab waits while the first holds the study and takes over once it is closed', async () => {
  const server = await serveScripted(1);
  const first = await openLink(browser.browser, siteOf(server), { participant: 'P20' });
  await untilInstructions(first, 'Trial 1 of 1');
  const second = await openLink(browser.browser, siteOf(server), { participant: 'p20' });
  await untilPanel(second, 'This study is open in another window');
  await pause(6000);
  await untilPanel(second, 'This study is open in another window');
  await first.close();
  await startTrial(second, 'Trial 1 of 1', 60000);
  await untilPanel(second, 'Thank you');
  const sidecars = exportedSidecars(exportOf(server), 'P20');
  assert.deepEqual(
    sidecars.map(({ sidecar }) => [sidecar.end_reason, sidecar.complete]),
    [['participant', true]],
  );
  await second.close();
});

test('a result made while the server is down is kept, the participant told, and delivered once it is up', async () => {
  const server = await serveScripted(2);
  const page = await openLink(browser.browser, siteOf(server), { participant: 'P30' });
  await untilInstructions(page, 'Trial 1 of 2');
  await server.stop();
  await startTrial(page, 'Trial 1 of 2');
  await until(
    async () => (await deliveryNotice(page)) === stillSending,
    'the participant told that answers wait',
    20000,
  );
  await untilPanel(page, 'Please wait');
  assert.equal(await panelText(page), stillSending);
  const kept = await page.evaluate(async () => {
    const { KeptResults } = await import('./kept_results.js');
    return (await (await KeptResults.open()).waiting('P30')).map((result) => [result.position, result.complete]);
  });
  assert.deepEqual(kept, [[1, true]], 'the result is kept in the browser');
  await server.startAgain();
  await startTrial(page, 'Trial 2 of 2', 90000);
  await untilPanel(page, 'Thank you');
  const sidecars = exportedSidecars(exportOf(server), 'P30');
  assert.deepEqual(
    sidecars.map(({ sidecar }) => [sidecar.position, sidecar.complete]),
    [
      [1, true],
      [2, true],
    ],
  );
  await page.close();
});

test('a participant explores with pointer, buttons and keys until the time limit; the recording replays natively to the same view', async () => {
  const server = await serve({ study: { time_limit_seconds: 6 }, trials: [{ viewport }] });
  const page = await openLink(browser.browser, siteOf(server), { participant: 'P40' });
  await startTrial(page, 'Trial 1 of 1');
  await explore(page);
  // The canvas keeps the viewer's last frame under the thank-you panel.
  await untilPanel(page, 'Thank you', 30000);
  const canvas = await page.$eval('#screen', (element) =>
    Array.from(element.getContext('2d').getImageData(0, 0, 320, 200).data),
  );
  const tree = exportOf(server);
  const [{ name, sidecar }] = exportedSidecars(tree, 'P40');
  assert.equal(sidecar.end_reason, 'time_limit');
  assert.equal(sidecar.complete, true);
  assert.equal(sidecar.online.pointer_input, 'locked');
  const recording = fs.readFileSync(path.join(tree, 'P40', name.replace(/\.json$/, '.TRJ')));
  assert.ok(sidecar.records >= 3, `${sidecar.records} records: the motion and the zoom were recorded`);
  assert.equal(recording.length, sidecar.records * 8);
  assert.equal(sidecar.sha256, crypto.createHash('sha256').update(recording).digest('hex'));
  assert.ok(
    recording.some((byte, offset) => offset % 8 === 4 && byte > 0),
    'the left button zoomed in',
  );

  const replay = runNative({
    dataFolder: path.join(path.dirname(server.studyFile), 'data'),
    args: [
      'TILE1',
      'TILE2',
      'TILE3',
      'TILE4',
      `-W${viewport.width}`,
      `-H${viewport.height}`,
      `-X${viewport.x}`,
      `-Y${viewport.y}`,
      '-LPATH.TRJ',
    ],
    arg: 0,
    readBack: [],
    copyFiles: { 'RINGS/PATH.TRJ': recording },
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
});

test('a trial whose viewer fails is kept as incomplete, never taken as done, and run again', async () => {
  const server = await serveScripted(1);
  const page = await openLink(browser.browser, siteOf(server), { participant: 'P50' });
  await untilInstructions(page, 'Trial 1 of 1');
  // The first viewer finds no mouse driver, and ends with status 5.
  await page.evaluate(() => {
    const create = window.createMosaic;
    window.createMosaic = (module) => {
      window.createMosaic = create;
      module.preRun.push(() => {
        module.ENV.MOSAIC_MOUSE = 'absent';
      });
      return create(module);
    };
  });
  await startTrial(page, 'Trial 1 of 1');
  await untilPanel(page, 'This trial could not run');
  await page.click('#panel-button');
  await startTrial(page, 'Trial 1 of 1');
  await untilPanel(page, 'Thank you');
  const sidecars = exportedSidecars(exportOf(server), 'P50');
  assert.deepEqual(
    sidecars.map(({ sidecar }) => [sidecar.attempt, sidecar.status, sidecar.end_reason, sidecar.complete]),
    [
      [1, 5, 'viewer_failed', false],
      [2, 0, 'participant', true],
    ],
  );
  await page.close();
});

test('a link the server refuses says why and runs nothing', async () => {
  const server = await serveScripted(1);
  for (const participant of ['has space', 'x'.repeat(65), 'semi;colon']) {
    const page = await openLink(browser.browser, siteOf(server), { participant });
    await untilPanel(page, 'The study cannot run');
    assert.match(await panelText(page), /participant id/);
    await page.close();
  }
});
