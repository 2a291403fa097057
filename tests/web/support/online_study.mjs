// A study online for the page's tests: its folder (the TOML study file, the
// data folder, scripts and replays) made in a temporary directory, the real
// server started on it, and the participant's page driven as a participant
// drives it.
import fs from 'node:fs';
import path from 'node:path';

import { makeDataFolder, temporaryDirectory } from './native.mjs';
import { StudyServer } from './study_server.mjs';
import { pause, until } from './waiting.mjs';

// The viewport of the page tests' trials, and the path their scripts play:
// the pointer off the centre and back, a zoom in and out, then Esc.
export const testViewport = { width: 200, height: 120, x: 8, y: 20 };
export const scriptedPath = '0 mouse 250 160\n30 mouse 100 60\n31 buttons 1\n45 buttons 0\n80 key 0x1B\n';

// The value of a TOML key: texts quoted, lists and tables inline, the rest as written.
function tomlValue(value) {
  if (typeof value === 'string') return JSON.stringify(value);
  if (Array.isArray(value)) return `[${value.map(tomlValue).join(', ')}]`;
  if (typeof value === 'object') {
    return `{ ${Object.entries(value)
      .map(([key, inner]) => `${key} = ${tomlValue(inner)}`)
      .join(', ')} }`;
  }
  return String(value);
}

function tomlTable(entries) {
  return Object.entries(entries).map(([key, value]) => `${key} = ${tomlValue(value)}`);
}

// study: the study's own keys; trials: each trial's keys; online: the
// [online] table; links: its [[online.link]] tables; fields: the
// [[participant.field]] tables; files: more files of the folder, by name.
// Returns the study file's path.
export function writeStudyFolder({ study = {}, trials, online = null, links = [], fields = [], files = {} }) {
  const folder = temporaryDirectory();
  makeDataFolder(path.join(folder, 'data'));
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), text);
  const lines = tomlTable({ data: 'data', ...study });
  if (online) lines.push('[online]', ...tomlTable(online));
  for (const link of links) lines.push('[[online.link]]', ...tomlTable(link));
  for (const field of fields) lines.push('[[participant.field]]', ...tomlTable(field));
  for (const trial of trials) lines.push('[[trial]]', ...tomlTable({ data_set: 'RINGS', ...trial }));
  const studyFile = path.join(folder, 'study.toml');
  fs.writeFileSync(studyFile, `${lines.join('\n')}\n`);
  return studyFile;
}

// A study whose trials name scripts is served for tests, the page playing
// them instead of the participant, unless playScripts says otherwise.
export async function startStudyServer(
  studyOptions,
  { playScripts = studyOptions.trials.some((trial) => trial.script) } = {},
) {
  return StudyServer.start(writeStudyFolder(studyOptions), playScripts ? ['--play-scripts-for-tests'] : []);
}

// A participant's page on the link with query; session() resolves to the
// server's session as the page keeps it for a reload (null before it has
// one), which both browsers let a test read, unlike a response's body.
export async function openLink(browser, url, query) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(`${url}?${new URLSearchParams(query)}`);
  page.session = () => page.evaluate(() => JSON.parse(sessionStorage.getItem('mosaic-study-session'))?.session ?? null);
  return page;
}

export const panelTitle = (page) =>
  page.$eval('#panel', (panel) => (panel.hidden ? null : panel.querySelector('h1').textContent));
export const panelText = (page) => page.$eval('#panel-text', (element) => element.textContent);
export const deliveryNotice = (page) =>
  page.$eval('#delivery', (element) => (element.hidden ? null : element.textContent));

export async function untilPanel(page, title, timeoutMs = 30000) {
  await until(async () => (await panelTitle(page)) === title, `the panel "${title}"`, timeoutMs);
}

// Until the page shows the instruction screen of the trial titled so ("Trial 1 of 2").
export async function untilInstructions(page, title, timeoutMs = 30000) {
  await until(
    () =>
      page.$eval(
        '#screen',
        (canvas, wanted) => {
          const label = canvas.getAttribute('aria-label');
          return (
            document.getElementById('panel').hidden &&
            label.startsWith(`${wanted}.`) &&
            label.endsWith('Click or press a key to start.')
          );
        },
        title,
      ),
    `the instruction screen of "${title}"`,
    timeoutMs,
  );
}

// The instruction screen of the trial titled so, clicked as its text asks.
export async function startTrial(page, title, timeoutMs = 30000) {
  await untilInstructions(page, title, timeoutMs);
  await page.click('#screen');
}

// The exported results tree's sidecars of participant, by position then attempt.
export function exportedSidecars(tree, participant) {
  const folder = path.join(tree, participant);
  return fs
    .readdirSync(folder)
    .filter((name) => /^R[0-9]{7}\.json$/.test(name))
    .map((name) => ({ name, sidecar: JSON.parse(fs.readFileSync(path.join(folder, name), 'utf8')) }))
    .sort((a, b) => a.sidecar.position - b.sidecar.position || a.sidecar.attempt - b.sidecar.attempt);
}

// A participant's kept order in the exported tree: the order, and the seed
// in decimal, every digit of it (JSON.parse would round it to a double).
export function exportedOrder(tree, participant) {
  const text = fs.readFileSync(path.join(tree, participant, 'order.json'), 'utf8');
  return { order: JSON.parse(text).order, seed: text.match(/"seed":\s*([0-9]+)/)[1] };
}

// The participant takes the mouse, presses R, pans and zooms in.
export async function explore(page) {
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
}
