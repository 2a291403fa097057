// Measures the browser build: file sizes, page load to the first picture,
// the tab's CPU in a still view over 10 s (Chromium's own task time) and the
// tick delay the program sees. Run after make web: node scripts/web-figures.mjs
import fs from 'node:fs';
import path from 'node:path';

import { launchBrowser } from '../tests/web/support/browser.mjs';
import { makeDataFolder, temporaryDirectory, webDirectory } from '../tests/web/support/native.mjs';
import { startStaticServer } from '../tests/web/support/servers.mjs';

const stillSeconds = 10;
for (const name of fs.readdirSync(webDirectory).sort()) {
  console.log(`${name}: ${fs.statSync(path.join(webDirectory, name)).size} bytes`);
}
const dataFolder = makeDataFolder(path.join(temporaryDirectory(), 'data'));
const server = await startStaticServer({ '/': webDirectory, '/data/': dataFolder });
const browser = await launchBrowser();
const page = await browser.browser.newPage();
const session = await page.createCDPSession();
await session.send('Performance.enable');
await page.goto(`${server.url}index.html`);
const firstPicture = await page.evaluate(async () => {
  const program = await import('./mosaic_program.js');
  const canvas = document.createElement('canvas');
  document.body.append(canvas);
  let pictureAt = null;
  const input = [];
  const data = await program.loadDataFolder('data/');
  window.stillRun = program.runProgram({
    canvas,
    args: ['TILE1', 'TILE2', 'TILE3', 'TILE4'],
    env: { MOSAIC_CLOCK: 'real' },
    data,
    arg: 0,
    input,
    onFrame: (rgba) => {
      if (pictureAt === null && rgba.some((value, i) => i % 4 !== 3 && value !== 0)) pictureAt = performance.now();
    },
  });
  while (pictureAt === null) await new Promise((resolve) => setTimeout(resolve, 5));
  window.endStill = () => input.push([1, 27, 0]);
  return pictureAt;
});
console.log(`page load to first picture: ${firstPicture.toFixed(0)} ms`);
await new Promise((resolve) => setTimeout(resolve, 1000));
const metric = async () =>
  Object.fromEntries((await session.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
const before = await metric();
await new Promise((resolve) => setTimeout(resolve, stillSeconds * 1000));
const later = await metric();
const busy = later.TaskDuration - before.TaskDuration;
console.log(
  `still view: ${(busy * 1000).toFixed(0)} ms of task time in ${stillSeconds} s = ${((busy / stillSeconds) * 100).toFixed(2)} % of a core`,
);
const delays = await page.evaluate(async () => {
  window.endStill();
  const run = await window.stillRun;
  return run.tickDelays;
});
delays.sort((a, b) => a - b);
const mean = delays.reduce((sum, value) => sum + value, 0) / delays.length;
console.log(
  `tick delay over ${delays.length} waits: mean ${(mean / 1000).toFixed(2)} ms, median ${(delays[delays.length >> 1] / 1000).toFixed(2)} ms, ` +
    `95th ${(delays[Math.floor(delays.length * 0.95)] / 1000).toFixed(2)} ms, max ${(delays[delays.length - 1] / 1000).toFixed(2)} ms`,
);
await browser.close();
await server.close();
