// The study page's way in for a newcomer, in the browser against the real
// study server: the consent text (its Markdown shown, nothing in it made
// markup), agree or decline, the participant fields checked by the server
// and asked again until they hold; and the study's links: a full one says
// so, and a finished participant goes to their link's address with the code.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { labHost, launchBrowser } from './support/browser.mjs';
import { temporaryDirectory } from './support/native.mjs';
import { openLink, panelText, startStudyServer, startTrial, untilPanel } from './support/online_study.mjs';
import { startStaticServer } from './support/servers.mjs';
import { until } from './support/waiting.mjs';

const viewport = { width: 200, height: 120, x: 8, y: 20 };
const scriptedPath = '0 mouse 250 160\n30 mouse 100 60\n80 key 0x1B\n';
const consentText = [
  '# Taking part',
  '',
  'You explore **pictures** for *ten* minutes. Read the [notice](https://lab.example.org/notice).',
  '<img src=x onerror="window.injected = true"> [run](javascript:window.injected=true)',
  '',
  '- you may stop at any time',
  '- nothing names you',
].join('\n');

let browser;
const closers = [];

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const close of closers) await close();
});

async function serveEntryStudy(extra = {}) {
  const server = await startStudyServer({
    trials: [{ viewport, script: 'path.txt' }],
    online: { consent: 'consent.md' },
    fields: [
      { name: 'age', type: 'integer', min: 18, max: 99 },
      { name: 'hand', type: 'choice', choices: ['left', 'right'] },
    ],
    files: { 'path.txt': scriptedPath, 'consent.md': consentText },
    ...extra,
  });
  closers.push(() => server.stop());
  return server;
}

const siteOf = (server) => server.url(labHost);

test('the consent is shown as its Markdown says, nothing in it made markup, and the fields are asked until they hold', async () => {
  const server = await serveEntryStudy();
  const page = await openLink(browser.browser, siteOf(server), { participant: 'E01' });
  await untilPanel(page, 'Consent');
  const shown = await page.$eval('#consent-text', (text) => ({
    heading: text.querySelector('h2')?.textContent,
    strong: text.querySelector('strong')?.textContent,
    emphasis: text.querySelector('em')?.textContent,
    links: [...text.querySelectorAll('a')].map((link) => [link.textContent, link.getAttribute('href'), link.rel]),
    items: [...text.querySelectorAll('li')].map((item) => item.textContent),
    images: text.querySelectorAll('img').length,
    text: text.textContent,
  }));
  assert.equal(shown.heading, 'Taking part');
  assert.equal(shown.strong, 'pictures');
  assert.equal(shown.emphasis, 'ten');
  assert.deepEqual(shown.links, [['notice', 'https://lab.example.org/notice', 'noopener noreferrer']]);
  assert.deepEqual(shown.items, ['you may stop at any time', 'nothing names you']);
  assert.equal(shown.images, 0, 'HTML in the text stays text');
  assert.ok(shown.text.includes('<img src=x onerror="window.injected = true">'));
  assert.ok(shown.text.includes('[run](javascript:window.injected=true)'), 'a link of another scheme stays text');
  await page.click('#consent-agree');

  await untilPanel(page, 'About you');
  await page.type('#field-age', '17');
  await page.select('#field-hand', 'left');
  await page.click('#entry-submit');
  await until(
    () => page.$eval('#entry-problems', (list) => !list.hidden && list.textContent),
    'the server refusing the age',
  );
  assert.equal(
    await page.$eval('#entry-problems', (list) => list.textContent),
    '"age" is a whole number from 18 to 99, not "17"',
  );
  assert.equal(await page.session(), null, 'no session before the entry holds');
  await page.$eval('#field-age', (input) => {
    input.value = '';
  });
  await page.type('#field-age', '031');
  await page.click('#entry-submit');
  await startTrial(page, 'Trial 1 of 1');
  await untilPanel(page, 'Thank you');
  assert.equal(await page.evaluate(() => window.injected ?? false), false);
  await page.close();

  const tree = server.exportTo(path.join(temporaryDirectory(), 'export'));
  const kept = JSON.parse(fs.readFileSync(path.join(tree, 'E01', 'participant.json'), 'utf8'));
  assert.deepEqual(kept.info, { age: 31, hand: 'left' }, 'kept as mosaic-study keeps answers');
  const [header, row] = fs.readFileSync(path.join(tree, 'trials.csv'), 'utf8').trim().split('\n');
  const columns = header.split(',');
  assert.equal(row.split(',')[columns.indexOf('participant_age')], '31');
});

test('a declined consent ends the study, is counted and keeps nothing else', async () => {
  const server = await serveEntryStudy();
  const page = await openLink(browser.browser, siteOf(server), { participant: 'E02' });
  await untilPanel(page, 'Consent');
  await page.click('#consent-decline');
  await untilPanel(page, 'Thank you');
  assert.match(await panelText(page), /nothing of yours is kept/);
  await page.close();
  const figures = await server.adminFigures();
  assert.equal(figures['consents declined'], '1');
  assert.equal(figures.participants, '0');
});

test("a finished participant goes to their link's address with the code, and a full link says so", async () => {
  const panel = await startStaticServer({ '/': temporaryDirectory() }, (request, response, url) => {
    if (url.pathname !== '/done') return false;
    response.writeHead(200, { 'Content-Type': 'text/html' }).end('<title>panel</title>done');
    return true;
  });
  closers.push(panel.close);
  const server = await startStudyServer({
    trials: [{ viewport, script: 'path.txt' }],
    links: [
      {
        name: 'prolific',
        participant_parameter: 'PROLIFIC_PID',
        completion_url: `${panel.url}done?cc=FIXED&own={code}`,
        quota: 1,
      },
    ],
    files: { 'path.txt': scriptedPath },
  });
  closers.push(() => server.stop());
  const page = await openLink(browser.browser, siteOf(server), { PROLIFIC_PID: 'pp01' });
  await startTrial(page, 'Trial 1 of 1');
  await until(() => page.url().startsWith(`${panel.url}done`), "the panel's completion page");
  const done = new URL(page.url());
  assert.equal(done.searchParams.get('cc'), 'FIXED');
  assert.match(done.searchParams.get('own'), /^[A-Z2-7]{10}$/);
  await page.close();

  const late = await openLink(browser.browser, siteOf(server), { PROLIFIC_PID: 'pp02' });
  await untilPanel(late, 'The study is closed');
  assert.match(await panelText(late), /all the participants it needs/);
  await late.close();
});
