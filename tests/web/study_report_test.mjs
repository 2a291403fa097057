// mosaic-tool report on a results folder that the real mosaic-study made,
// opened in Debian's chromium: every picture decodes, every table has a row
// per participant, condition or area, the trials are counted by how they
// ended, nothing is fetched, and text from the folder (participants'
// answers, condition values) shows as text and never runs.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import { launchBrowser } from './support/browser.mjs';
import { buildDirectory, makeDataFolder, temporaryDirectory } from './support/native.mjs';

const tool = path.join(buildDirectory, 'mosaic-tool');
const studyRunner = path.join(buildDirectory, 'mosaic-study');

let browser;
const folders = [];

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser.close();
  for (const folder of folders) fs.rmSync(folder, { recursive: true, force: true });
});

// Pans about for six seconds (120 ticks), zooming in once, then ends.
const walk =
  '0 key r\n0 mouse 250 160\n40 mouse 160 100\n50 buttons 1\n52 buttons 0\n70 mouse 100 60\n' +
  '90 mouse 160 100\n120 key 0x1B\n';
// Pans until the trial's time limit ends it.
const wander = `0 key r\n${Array.from({ length: 60 }, (_, k) => `${k * 10} mouse ${k % 2 ? 60 : 260} 100`).join('\n')}\n`;

const areas =
  '[[data_set.RINGS.area]]\nname = "Corner"\nrectangle = { x = 0, y = 0, width = 200, height = 120 }\n' +
  '[[data_set.RINGS.area]]\nname = "Middle"\nellipse = { cx = 320, cy = 200, rx = 80, ry = 60 }\n';

function tomlString(text) {
  return JSON.stringify(text);
}

// A study of two conditions (the cue of each trial) on RINGS, the second
// ended by its time limit, run headless for each participant with their
// answer; returns the study folder.
function runStudy({ participants, cues, answer }) {
  const folder = temporaryDirectory();
  folders.push(folder);
  makeDataFolder(path.join(folder, 'data'));
  fs.writeFileSync(path.join(folder, 'walk.txt'), walk);
  fs.writeFileSync(path.join(folder, 'wander.txt'), wander);
  fs.writeFileSync(path.join(folder, 'areas.toml'), areas);
  fs.writeFileSync(
    path.join(folder, 'study.toml'),
    [
      'data = "data"',
      'instructions = "Look around."',
      '[[participant.field]]',
      'name = "note"',
      'type = "text"',
      '[[trial]]',
      'data_set = "RINGS"',
      'script = "walk.txt"',
      `vars = { cue = ${tomlString(cues[0])} }`,
      '[[trial]]',
      'data_set = "RINGS"',
      'script = "wander.txt"',
      'time_limit_seconds = 2',
      `vars = { cue = ${tomlString(cues[1])} }`,
      '',
    ].join('\n'),
  );
  for (const participant of participants) {
    execFileSync(
      studyRunner,
      [
        'run',
        'study.toml',
        '--participant',
        participant,
        '--seed',
        '1',
        '--display',
        'headless',
        '--info',
        `note=${answer}`,
      ],
      { cwd: folder, stdio: 'ignore' },
    );
  }
  return folder;
}

function report(folder, extra = [], results = 'results') {
  const output = path.join(folder, 'report.html');
  const run = spawnSync(tool, ['report', results, '-o', output, '--data-root', 'data', ...extra], {
    cwd: folder,
    encoding: 'utf8',
  });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stderr, '', 'no progress line when standard error is no terminal');
  return output;
}

// What chromium shows of the report: each picture's decoded size, each
// table's header and rows, the page's text, and every address it asked for.
async function openReport(file) {
  const page = await browser.browser.newPage();
  const requested = [];
  page.on('request', (request) => requested.push(request.url()));
  await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  const shown = await page.evaluate(() => ({
    images: Array.from(document.images, (image) => ({ width: image.naturalWidth, height: image.naturalHeight })),
    tables: Object.fromEntries(
      Array.from(document.querySelectorAll('table'), (table) => [
        table.id,
        Array.from(table.tBodies[0].rows, (row) => Array.from(row.cells, (cell) => cell.textContent)),
      ]),
    ),
    headers: Object.fromEntries(
      Array.from(document.querySelectorAll('table'), (table) => [
        table.id,
        Array.from(table.tHead.rows[0].cells, (cell) => cell.textContent),
      ]),
    ),
    plotLines: document.querySelectorAll('svg#zoom-plot polyline').length,
    title: document.title,
    scripts: document.querySelectorAll('script').length,
    injected: window.injected === true,
    text: document.body.innerText,
  }));
  await page.close();
  return { ...shown, requested };
}

function assertPicturesDecode(shown, count) {
  assert.equal(shown.images.length, count);
  for (const image of shown.images) {
    assert.ok(image.width > 0 && image.height > 0, `a picture did not decode: ${JSON.stringify(image)}`);
  }
}

test('the report of a study shows its participants, conditions and pictures, and fetches nothing', async () => {
  const folder = runStudy({ participants: ['P1', 'P2', 'P3'], cues: ['left', 'right'], answer: 'fine' });
  const shown = await openReport(report(folder));
  assertPicturesDecode(shown, 4);
  assert.deepEqual(
    shown.tables.participants.map((row) => row[0]),
    ['P1', 'P2', 'P3'],
  );
  assert.deepEqual(shown.tables['end-reasons'], [
    ['participant', '3'],
    ['time_limit', '3'],
  ]);
  assert.equal(shown.tables.design.length, 2);
  assert.deepEqual(
    shown.tables.figures.map((row) => row.slice(0, 4)),
    [
      ['RINGS', 'left', '3', '3'],
      ['RINGS', 'right', '3', '3'],
    ],
  );
  assert.equal(shown.tables.zoom.length, 2);
  assert.equal(shown.plotLines, 2);
  assert.equal(shown.tables.aois, undefined);
  assert.deepEqual(
    shown.requested.filter((url) => !url.startsWith('file:') && !url.startsWith('data:')),
    [],
  );
  // The figures are those of stats with the participant as the unit.
  const stats = execFileSync(tool, ['stats', 'results', '--by', 'data_set,cue', '--per-participant'], {
    cwd: folder,
    encoding: 'utf8',
  })
    .trim()
    .split('\n')
    .map((line) => line.split(','));
  const column = (name) => stats[0].indexOf(name);
  for (const [index, row] of stats.slice(1).entries()) {
    const cell = shown.tables.figures[index][shown.headers.figures.indexOf('recorded_seconds')];
    const [mean, sd] = cell.split(/ ± | \(/).map(Number);
    assert.ok(Math.abs(mean - Number(row[column('recorded_seconds_mean')])) < 1e-3 * mean, cell);
    assert.ok(Math.abs(sd - Number(row[column('recorded_seconds_sd')])) < 1e-3 * (1 + sd), cell);
  }
});

test('with an areas file the report gives a row per condition and area', async () => {
  const folder = runStudy({ participants: ['P1', 'P2'], cues: ['left', 'right'], answer: 'fine' });
  const shown = await openReport(report(folder, ['--aois', 'areas.toml'], 'results/'));
  assert.equal(shown.title, 'Study report: results');
  assertPicturesDecode(shown, 4);
  assert.deepEqual(
    shown.tables.aois.map((row) => row.slice(0, 4)),
    [
      ['RINGS', 'left', 'Corner', '2'],
      ['RINGS', 'left', 'Middle', '2'],
      ['RINGS', 'right', 'Corner', '2'],
      ['RINGS', 'right', 'Middle', '2'],
    ],
  );
});

test('answers and condition values that hold markup show as text and run nothing', async () => {
  const answer = '<script>window.injected = true</script><img src="x" onerror="window.injected = true">';
  const cue = '<b onmouseover="window.injected = true">bold</b> & "quoted"';
  const folder = runStudy({ participants: ['P1'], cues: [cue, '<script>window.injected = true</script>'], answer });
  const shown = await openReport(report(folder));
  assert.equal(shown.scripts, 0);
  assert.equal(shown.injected, false);
  assertPicturesDecode(shown, 4);
  assert.equal(shown.tables.participants[0][3], answer);
  assert.deepEqual(
    shown.tables.figures.map((row) => row[1]).sort(),
    [cue, '<script>window.injected = true</script>'].sort(),
  );
  assert.ok(shown.text.includes(answer));
});
