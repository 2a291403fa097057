// A program module that does not fit the page's loader (a stale copy that
// imports what this build does not give) ends the run with its error
// instead of leaving the page waiting for ever.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { browserName, launchBrowser } from './support/browser.mjs';
import { makeDataFolder, temporaryDirectory, webDirectory } from './support/native.mjs';
import { runInPage } from './support/page.mjs';
import { startStaticServer } from './support/servers.mjs';

// A valid module with one import, env.no_such_function, that no build gives.
const name = (text) => [text.length, ...Buffer.from(text)];
const imports = [1, ...name('env'), ...name('no_such_function'), 0x00, 0x00]; // one function of type 0
const unfittingModule = Buffer.from([
  ...[0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00], // magic, version
  ...[0x01, 0x04, 0x01, 0x60, 0x00, 0x00], // types: () -> ()
  ...[0x02, imports.length, ...imports],
]);

// How each browser's engine words the failed instantiation.
const instantiationError = {
  chromium: /WebAssembly\.instantiate/,
  firefox: /import object field 'env' is not an Object/,
}[browserName];

let browser;
let server;

before(async () => {
  const dataFolder = makeDataFolder(path.join(temporaryDirectory(), 'data'));
  server = await startStaticServer({ '/': webDirectory, '/data/': dataFolder }, (request, response, url) => {
    if (url.pathname !== '/mosaic.wasm') return false;
    response.writeHead(200, { 'Content-Type': 'application/wasm', 'Cache-Control': 'no-store' }).end(unfittingModule);
    return true;
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test('a module that cannot be instantiated ends the run with the instantiation error', async () => {
  const page = await browser.browser.newPage();
  await page.goto(`${server.url}index.html`);
  const run = await runInPage(page, { dataUrl: 'data/', args: [], arg: null, script: null, readBack: ['r'] });
  assert.equal(run.exitCode, null);
  assert.match(run.abort, instantiationError);
  assert.deepEqual(run.files, { r: null });
});
