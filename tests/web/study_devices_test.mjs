// The study page on the devices participants bring, against the real study
// server: a phone (emulated: touch, no fine pointer) is told what the study
// needs before anything starts and leaves no participant, only a count on
// the admin's page; a study that takes any device starts on it; the count
// is bounded however often a client sends it; a browser that refuses the
// pointer lock is noticed at the first click and the result says so; a
// window too small for the screen asks to be enlarged before the trial.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { KnownDevices } from 'puppeteer-core';

import { browserName, browserOfThisFile, labHost } from './support/browser.mjs';
import {
  exportedSidecars,
  panelText,
  panelTitle,
  startStudyServer,
  startTrial,
  untilInstructions,
  untilPanel,
} from './support/online_study.mjs';
import { temporaryDirectory } from './support/native.mjs';
import { pause, until } from './support/waiting.mjs';

const viewport = { width: 200, height: 120, x: 8, y: 20 };
const refusedRow = 'visits turned away for their device (since the server started)';
const perMinute = 120;

// Firefox's phone: a browser of its own whose only pointer is a touch screen.
const browser = browserOfThisFile({ withPhone: browserName === 'firefox' });

async function serve(online) {
  const server = await startStudyServer({ trials: [{ viewport, instructions: 'Look around.' }], online });
  return browser.stopAfterwards(server);
}

// The study's link opened on device (a puppeteer device, or null for the
// computer the browser is); resolves to the page and the session requests it made.
async function openOn(device, server) {
  const page = await (device && browser.phone ? browser.phone.browser : browser.browser).newPage();
  if (!device) await page.setViewport({ width: 1000, height: 800 });
  else if (browser.phone) await page.setViewport({ width: device.viewport.width, height: device.viewport.height });
  else await page.emulate(device);
  const sessionRequests = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/api/session')) sessionRequests.push(request.url());
  });
  await page.goto(server.url(labHost));
  return { page, sessionRequests };
}

const phones = [
  ['Pixel 5', KnownDevices['Pixel 5']],
  ['iPhone 15', KnownDevices['iPhone 15']],
];

test('a phone is told the study needs a computer, and leaves a count but no participant', async () => {
  const server = await serve(null);
  for (const [name, device] of phones) {
    const { page, sessionRequests } = await openOn(device, server);
    await untilPanel(page, 'This study needs a computer');
    const text = await panelText(page);
    assert.match(text, /played with a mouse \(or a trackpad\) and a keyboard/, name);
    assert.match(text, /open the same link again on a computer/, name);
    assert.deepEqual(sessionRequests, [], name);
    await page.close();
  }
  const figures = await server.adminFigures();
  assert.equal(figures[refusedRow], String(phones.length));
  assert.equal(figures.participants, '0');
  assert.equal(figures['attempts without a result'], '0');
});

test("the study's [online] devices decide: a computer always plays, a phone when the study takes any device", async () => {
  const cases = [
    { devices: ['keyboard'], device: null, plays: true },
    {
      devices: ['mouse'],
      device: KnownDevices['Pixel 5'],
      plays: false,
      message: /played with a mouse \(or a trackpad\)\. /,
    },
    // Past the device check, a phone's narrow window is too small for the screen.
    { devices: [], device: KnownDevices['Pixel 5'], plays: true, panel: 'Please make the window larger' },
  ];
  for (const { devices, device, plays, message, panel } of cases) {
    const server = await serve({ devices });
    const { page, sessionRequests } = await openOn(device, server);
    if (plays) {
      await (panel ? untilPanel(page, panel) : untilInstructions(page, 'Trial 1 of 1'));
      assert.equal(sessionRequests.length, 1, JSON.stringify(devices));
    } else {
      await untilPanel(page, 'This study needs a computer');
      assert.match(await panelText(page), message);
      assert.deepEqual(sessionRequests, []);
    }
    await page.close();
    assert.equal((await server.adminFigures())[refusedRow], plays ? '0' : '1', JSON.stringify(devices));
  }
});

test('the count of turned-away visits takes no body and moves a bounded amount a minute', async () => {
  const server = await serve(null);
  const refused = `${server.url()}api/devices/refused`;
  const withBody = await fetch(refused, { method: 'POST', body: 'x'.repeat(100) });
  assert.equal(withBody.status, 413);
  for (let visit = 0; visit < perMinute + 30; ++visit) {
    assert.equal((await fetch(refused, { method: 'POST' })).status, 204);
  }
  assert.equal((await server.adminFigures())[refusedRow], String(perMinute));
});

test('a browser that refuses the pointer lock is told at the first click, and the result records it', async () => {
  const server = await serve(null);
  const page = await browser.browser.newPage();
  // As a browser whose policy or embedding page grants no lock.
  await page.evaluateOnNewDocument(() => {
    HTMLCanvasElement.prototype.requestPointerLock = function refuse() {
      setTimeout(() => document.dispatchEvent(new Event('pointerlockerror')));
      return Promise.reject(new DOMException('The pointer cannot be locked.', 'NotSupportedError'));
    };
  });
  await page.setViewport({ width: 1000, height: 800 });
  await page.goto(`${server.url(labHost)}?participant=P70`);
  const notice = () => page.$eval('#pointer-notice', (element) => (element.hidden ? null : element.textContent));
  await startTrial(page, 'Trial 1 of 1');
  assert.equal(await notice(), null, 'no notice before the pointer is asked for');
  await page.click('#screen');
  await pause(300);
  assert.match(await notice(), /did not let the page take the mouse[\s\S]*open the same link in another browser/);
  await page.keyboard.press('Escape');
  await untilPanel(page, 'Thank you');
  const [{ sidecar }] = exportedSidecars(server.exportTo(`${temporaryDirectory()}/export`), 'P70');
  assert.equal(sidecar.online.pointer_input, 'refused');
  await page.close();
});

test('a window too small for the screen at 640 × 480 asks to be enlarged, and the trial waits for it', async () => {
  const server = await serve(null);
  const page = await browser.browser.newPage();
  await page.setViewport({ width: 600, height: 500 });
  await page.goto(server.url(labHost));
  await untilPanel(page, 'Please make the window larger');
  // The size the message gives is the screen's as the page lays it out.
  const statedSize = async () =>
    (await panelText(page))
      .match(/needs 640 × 480 points of this window and has (\d+) × (\d+)\. .*Alt\+Enter/)
      ?.slice(1)
      .map(Number);
  const laidOut = () =>
    page.$eval('#screen', (canvas) =>
      [canvas.getBoundingClientRect().width, canvas.getBoundingClientRect().height].map(Math.round),
    );
  assert.deepEqual(await statedSize(), await laidOut());
  assert.ok((await laidOut())[0] < 640);
  await page.setViewport({ width: 900, height: 540 });
  await until(
    async () => JSON.stringify(await statedSize()) === JSON.stringify(await laidOut()),
    'the new size in the message',
  );
  assert.ok((await laidOut())[1] < 480, 'still too low');
  assert.equal(await panelTitle(page), 'Please make the window larger');
  await page.setViewport({ width: 1000, height: 800 });
  await untilInstructions(page, 'Trial 1 of 1');
  await page.close();
});
