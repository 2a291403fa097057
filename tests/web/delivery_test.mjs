// Delivery in chromium against the real study server: a result larger than
// the study takes is kept in the browser, the participant told, the admin
// shown it and the export explains it, until a server that takes it gets it;
// a window that closes frees its participant for another at once; the page
// arrives compressed and says how much of it has loaded.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { browserOfThisFile, labHost } from './support/browser.mjs';
import { temporaryDirectory, webDirectory } from './support/native.mjs';
import {
  exportedSidecars,
  openLink,
  panelText,
  startTrial,
  untilInstructions,
  untilPanel,
  writeStudyFolder,
  scriptedPath,
  testViewport,
} from './support/online_study.mjs';
import { startSlowLink } from './support/slow_link.mjs';
import { StudyServer } from './support/study_server.mjs';
import { until } from './support/waiting.mjs';

const viewport = testViewport;
const tooLargeTitle = 'This trial recorded more than the lab can receive';

const browser = browserOfThisFile();

async function serveScripted(online, more = []) {
  const studyFile = writeStudyFolder({
    trials: [{ viewport, script: 'path.txt' }],
    files: { 'path.txt': scriptedPath },
    online,
  });
  const server = await StudyServer.start(studyFile, ['--play-scripts-for-tests', ...more]);
  return browser.stopAfterwards(server);
}

function exportOf(server) {
  return server.exportTo(path.join(temporaryDirectory(), 'export'));
}

const csvLines = (file) => fs.readFileSync(file, 'utf8').trim().split('\n');

test('a result larger than the study takes stays in the browser, is told and shown, and a server that takes it gets it', async () => {
  const server = await serveScripted({ max_result_bytes: 500 });
  const page = await openLink(browser.browser, server.url(labHost), { participant: 'P30' });
  await startTrial(page, 'Trial 1 of 1');
  await untilPanel(page, tooLargeTitle);
  assert.match(await panelText(page), /is larger than the lab's server takes \(0\.0 MB\)\. It is kept in this browser/);
  assert.equal(await page.$eval('#panel-text a', (link) => link.download), 'P30-trial-1-attempt-1.json');
  const kept = () =>
    page.evaluate(async () => {
      const { KeptResults } = await import('./kept_results.js');
      return (await (await KeptResults.open()).waiting('P30')).map((result) => result.records);
    });
  const [records] = await kept();
  assert.ok(records > 0, 'the whole result is kept, its recording with it');

  const refusedRow = 'results refused for their size, kept in the browser';
  await until(async () => (await server.adminFigures())[refusedRow] === '1', 'the admin shown the refusal');
  const [header, row] = csvLines(path.join(exportOf(server), 'unfinished_attempts.csv'));
  assert.equal(
    header,
    'participant,trial,position,attempt,recording,start_time,state,records,result_bytes,last_word_time',
  );
  const fields = row.split(',');
  assert.deepEqual(fields.slice(0, 4), ['P30', '1', '1', '1']);
  assert.deepEqual(fields.slice(6, 8), ['refused_too_large', String(records)]);
  assert.ok(Number(fields[8]) > 500, `the result's ${fields[8]} bytes`);

  // The lab raises the limit: the link opened again delivers what was kept.
  await server.stop();
  const studyText = fs.readFileSync(server.studyFile, 'utf8');
  fs.writeFileSync(server.studyFile, studyText.replace('max_result_bytes = 500', 'max_result_bytes = 1000000'));
  await server.startAgain();
  await page.reload();
  await untilPanel(page, 'Thank you');
  assert.deepEqual(await kept(), []);
  const tree = exportOf(server);
  assert.deepEqual(
    exportedSidecars(tree, 'P30').map(({ sidecar }) => [sidecar.attempt, sidecar.records, sidecar.complete]),
    [[1, records, true]],
  );
  assert.equal(csvLines(path.join(tree, 'unfinished_attempts.csv')).length, 1, 'no attempt left unexplained');
  await page.close();
});

// The lease outlasts the test: only the leaving window's release lets the
// second take over. The first leaves for another page, which both browsers
// do as a tab that closes; Firefox under automation now and then closes a
// tab without its pagehide, which leaves the takeover to the lease.
test('a window that is left frees its participant: a second window takes over at once', async () => {
  const server = await serveScripted(null, ['--lease-seconds', '600']);
  const first = await openLink(browser.browser, server.url(labHost), { participant: 'P31' });
  await untilInstructions(first, 'Trial 1 of 1');
  const second = await openLink(browser.browser, server.url(labHost), { participant: 'P31' });
  await untilPanel(second, 'This study is open in another window');
  const left = Date.now();
  await first.goto('about:blank');
  await untilInstructions(second, 'Trial 1 of 1', 20000);
  console.log(`taken over ${((Date.now() - left) / 1000).toFixed(1)} s after the first window was left`);
  await startTrial(second, 'Trial 1 of 1');
  await untilPanel(second, 'Thank you');
  const [header, ...rows] = csvLines(path.join(exportOf(server), 'unfinished_attempts.csv'));
  assert.match(header, /,state,/);
  assert.deepEqual(
    rows.map((line) => line.split(',')[6]),
    ['never_started'],
    "the first window's attempt stayed at its instructions",
  );
  await first.close();
  await second.close();
});

// For a measurement, MOSAIC_LOAD_RATE sets the link's bytes a second and
// MOSAIC_LOAD_ENCODING the Accept-Encoding the browser sends ("identity":
// the files as they are); the time to the first instruction screen is
// printed.
test('the page arrives compressed over a slow link and says how much of it has loaded', async () => {
  const rate = Number(process.env.MOSAIC_LOAD_RATE || 400000);
  const server = await serveScripted(null);
  const link = await startSlowLink(server.port, { up: rate, down: rate });
  const page = await browser.browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  if (process.env.MOSAIC_LOAD_ENCODING) {
    await page.setExtraHTTPHeaders({ 'Accept-Encoding': process.env.MOSAIC_LOAD_ENCODING });
  }
  const shown = new Set();
  const started = Date.now();
  await page.goto(`${link.url(labHost)}?participant=P32`);
  while (!(await page.$eval('#panel', (panel) => panel.hidden))) {
    shown.add(await panelText(page));
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  await untilInstructions(page, 'Trial 1 of 1');
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  console.log(
    `${rate} bytes/s: the first trial's instructions after ${seconds} s, ${link.moved.down.bytes} bytes down`,
  );
  const manifest = await (await fetch(`${server.url()}data/manifest.json`)).json();
  const decoded =
    fs.statSync(path.join(webDirectory, 'mosaic.wasm')).size +
    manifest.directories.flatMap((directory) => directory.files).reduce((sum, file) => sum + file.size, 0);
  const counts = [...shown]
    .map((text) => text.match(/^Loading… ([0-9,]+) kB of ([0-9,]+) kB$/))
    .filter(Boolean)
    .map(([, loaded, total]) => [Number(loaded.replace(/,/g, '')), Number(total.replace(/,/g, ''))]);
  assert.ok(
    counts.some(([loaded, total]) => loaded < total),
    `a part loaded shown: ${[...shown].join(' | ')}`,
  );
  assert.deepEqual(counts.at(-1), [Math.round(decoded / 1000), Math.round(decoded / 1000)]);
  if (!process.env.MOSAIC_LOAD_ENCODING) {
    assert.ok(link.moved.down.bytes < decoded, `${link.moved.down.bytes} bytes on the link for ${decoded} decoded`);
  }
  await page.close();
  await link.close();
});
