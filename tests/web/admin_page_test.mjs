// The admin's page in the test browser (chromium, or Firefox ESR) against
// the real study server: the sign-in form, the participants' table sorted
// and filtered, a participant's page whose replay, played by the viewer in
// the page, ends on the very screen the participant saw, the downloads, the
// study report, the actions with their reasons and the log, and the
// sign-out. Text that came from participants shows as text and never runs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { labHost, launchBrowser } from './support/browser.mjs';
import { temporaryDirectory } from './support/native.mjs';
import {
  explore,
  exportedSidecars,
  openLink,
  startStudyServer,
  startTrial,
  untilInstructions,
  untilPanel,
} from './support/online_study.mjs';
import { until } from './support/waiting.mjs';

const viewport = { width: 200, height: 120, x: 8, y: 20 };
const markup = '<img src="x" id="injected" onerror="window.injected = 1">';

let browser;
let server;

before(async () => {
  browser = await launchBrowser();
  server = await startStudyServer({
    study: { time_limit_seconds: 4 },
    trials: [{ viewport }],
    online: { record_parameters: ['note'] },
  });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const site = () => server.url(labHost);
const screenPixels = (page, selector) =>
  page.$eval(selector, (canvas) => Array.from(canvas.getContext('2d').getImageData(0, 0, 320, 200).data));
const tableText = (page, selector) =>
  page.$$eval(`${selector} tbody tr`, (rows) => rows.map((row) => Array.from(row.cells, (cell) => cell.textContent)));
const columnOf = async (page, name) =>
  page.$$eval(
    '#participants thead th',
    (cells, wanted) => cells.findIndex((cell) => cell.textContent === wanted),
    name,
  );

// Participant P40 explores until the time limit; P41, who came by a link
// whose note is markup, begins; the screen P40 saw last.
async function participate() {
  const page = await openLink(browser.browser, site(), { participant: 'P40' });
  await startTrial(page, 'Trial 1 of 1');
  await explore(page);
  await untilPanel(page, 'Thank you', 30000);
  const seen = await screenPixels(page, '#screen');
  await page.close();
  const other = await openLink(browser.browser, site(), { participant: 'P41', note: markup });
  await untilInstructions(other, 'Trial 1 of 1');
  await other.close();
  return seen;
}

async function signIn(page) {
  await page.goto(`${site()}admin`);
  await page.type('input[name=token]', 'not-the-token');
  await page.click('button[type=submit]');
  await until(() => page.$eval('#sign-in-note', (note) => !note.hidden), 'the note on a wrong token');
  assert.equal(await page.$eval('#sign-in-note', (note) => note.textContent), 'That is not the admin token.');
  await page.$eval('input[name=token]', (input) => {
    input.value = '';
  });
  await page.type('input[name=token]', server.newAdminToken());
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  await until(async () => (await tableText(page, '#participants')).length === 2, 'the two participants');
}

async function checkTable(page) {
  const id = await columnOf(page, 'participant');
  const status = await columnOf(page, 'status');
  const link = await columnOf(page, 'link');
  const rows = Object.fromEntries((await tableText(page, '#participants')).map((row) => [row[id], row]));
  assert.equal(rows.P40[status], 'complete');
  assert.equal(rows.P41[status], 'in progress');
  assert.equal(rows.P41[link], `main (note=${markup})`);
  assert.equal(await page.evaluate(() => document.getElementById('injected') === null && !window.injected), true);

  const ids = async () => (await tableText(page, '#participants')).map((row) => row[id]);
  await page.click('#participants thead th:first-child button');
  assert.deepEqual(await ids(), ['P40', 'P41']);
  await page.click('#participants thead th:first-child button');
  assert.deepEqual(await ids(), ['P41', 'P40']);
  await page.type('#participant-filter', 'p41');
  assert.deepEqual(await ids(), ['P41']);
  await page.$eval('#participant-filter', (input) => {
    input.value = '';
    input.dispatchEvent(new Event('input'));
  });
  await page.select('#status-filter', 'complete');
  assert.deepEqual(await ids(), ['P40']);
  assert.equal(await page.$eval('#participant-count', (count) => count.textContent), '1 of 2 participants');
  await page.select('#status-filter', '');
}

// P40's page: one attempt, ended by the time limit; its replay ends on the
// screen P40 saw last, and its files are those of the export.
async function checkParticipant(page, seen) {
  await page.click('#participants a[href="#participant=P40"]');
  await until(() => page.$eval('#participant-view', (view) => !view.hidden), "P40's page");
  const [attempt] = await tableText(page, '#attempts');
  assert.equal(attempt[4], 'time_limit');
  await page.click('#attempts button');
  await until(
    () => page.$eval('#replay-screen', (canvas) => canvas.dataset.state === 'ended'),
    'the end of the replay',
    30000,
  );
  assert.equal(await page.$eval('#replay-status', (status) => status.textContent), 'The replay has ended.');
  const replayed = await screenPixels(page, '#replay-screen');
  const differing = [];
  for (let pixel = 0; pixel < 320 * 200; ++pixel) {
    const at = pixel * 4;
    if (replayed.slice(at, at + 4).some((value, k) => value !== seen[at + k]))
      differing.push([pixel % 320, Math.floor(pixel / 320)]);
  }
  const box = differing.length
    ? `x ${Math.min(...differing.map(([x]) => x))}-${Math.max(...differing.map(([x]) => x))}, ` +
      `y ${Math.min(...differing.map(([, y]) => y))}-${Math.max(...differing.map(([, y]) => y))}`
    : '';
  assert.equal(differing.length, 0, `${differing.length} pixels differ from the screen P40 saw (${box})`);

  // Stopped at once, the replay ends before the path does.
  await page.click('#attempts button');
  await until(() => page.$eval('#replay-stop', (stop) => !stop.hidden), 'the stop button');
  await page.click('#replay-stop');
  await until(() => page.$eval('#replay-screen', (canvas) => canvas.dataset.state === 'ended'), 'the replay stopped');
  assert.notDeepEqual(await screenPixels(page, '#replay-screen'), seen);
  assert.equal(await page.$eval('#replay-stop', (stop) => stop.hidden), true);

  const tree = server.exportTo(path.join(temporaryDirectory(), 'export'));
  const [{ name, sidecar }] = exportedSidecars(tree, 'P40');
  const downloads = await page.$$eval('#attempts a', (links) =>
    Promise.all(links.map(async (link) => Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer())))),
  );
  assert.deepEqual(Buffer.from(downloads[0]), fs.readFileSync(path.join(tree, 'P40', sidecar.recording)));
  assert.deepEqual(Buffer.from(downloads[1]), fs.readFileSync(path.join(tree, 'P40', name)));
}

async function checkReport(page) {
  const opened = new Promise((resolve) => browser.browser.once('targetcreated', resolve));
  await page.click('a[href="/admin/report"]');
  const report = await (await opened).page();
  await report.waitForSelector('h1');
  assert.equal(await report.$eval('h1', (heading) => heading.textContent), 'Study report: study.toml');
  await until(
    () => report.$$eval('img', (images) => images.length > 0 && images.every((image) => image.complete)),
    'the pictures',
  );
  assert.equal(
    await report.$$eval('img', (images) => images.every((image) => image.naturalWidth > 0)),
    true,
    'every picture decodes',
  );
  await report.close();
}

const factOf = async (page, name) => (await tableText(page, '#participant-facts')).find(([fact]) => fact === name)?.[1];

// Exclude P41 with a reason that is markup, restore them, delete them,
// pause the study: each is logged, the reason shown as text.
async function act(page) {
  await page.goto(`${site()}admin#participant=P41`);
  await page.waitForSelector('#participant-view:not([hidden])');
  await page.type('#participant-action input[name=reason]', '<b>a bot</b>');
  await page.click('#participant-action button[value=exclude]');
  await until(
    async () =>
      (await tableText(page, '#participant-facts')).some(([name, value]) => name === 'status' && value === 'excluded'),
    'P41 excluded',
  );
  await page.type('#participant-action input[name=reason]', 'a person after all');
  await page.click('#participant-action button[value=restore]');
  await until(async () => (await factOf(page, 'status')) === 'in progress', 'P41 restored');
  // What the server refuses is said on the page.
  await page.type('#participant-action input[name=reason]', 'once more');
  await page.click('#participant-action button[value=restore]');
  await until(() => page.$eval('#problem', (problem) => !problem.hidden), 'the refusal said');
  assert.equal(await page.$eval('#problem', (problem) => problem.textContent), 'the participant is so already');
  // Deleting asks once more; the visit stays, the attempts go.
  page.once('dialog', (dialog) => dialog.accept());
  await page.$eval('#participant-action input[name=reason]', (input) => {
    input.value = '';
  });
  await page.type('#participant-action input[name=reason]', 'asked to be forgotten');
  await page.click('#participant-action button[value=delete]');
  await until(async () => (await factOf(page, 'status')) === 'deleted', 'P41 deleted');
  assert.deepEqual(await tableText(page, '#attempts'), []);
  await page.click('nav a[href="#"]');
  await page.waitForSelector('#overview-view:not([hidden])');
  await page.type('#study-state-form input[name=message]', 'Back on Monday.');
  await page.click('#study-state-form button[value=pause]');
  await until(() => page.$eval('#study-state', (state) => state.dataset.state === 'paused'), 'the study paused');
  await until(async () => (await tableText(page, '#admin-log')).length === 5, 'the pause in the log');
  const log = (await tableText(page, '#admin-log')).map((row) => row.slice(2));
  assert.deepEqual(log, [
    ['failed-sign-in', '', '127.0.0.1'],
    ['exclude', 'P41', '<b>a bot</b>'],
    ['restore', 'P41', 'a person after all'],
    ['delete', 'P41', 'asked to be forgotten'],
    ['pause', '', 'Back on Monday.'],
  ]);
  assert.equal(await page.$$eval('#admin-log b', (bold) => bold.length), 0);
}

test('the admin signs in, finds the participants, replays what one saw, and acts with reasons', async () => {
  const seen = await participate();
  const page = await browser.browser.newPage();
  await page.setViewport({ width: 1200, height: 900 });
  await signIn(page);
  await checkTable(page);
  await checkParticipant(page, seen);
  await checkReport(page);
  await act(page);
  await Promise.all([page.waitForNavigation(), page.click('#sign-out')]);
  assert.equal(await page.$eval('form', (form) => form.getAttribute('action')), '/admin/login');
  assert.equal(await page.evaluate(() => fetch('/admin/api/overview').then((answer) => answer.status)), 403);
  await page.close();
});
