// The browser the tests run in, headless, driven by puppeteer-core:
// Debian's chromium (through the DevTools protocol), or Debian's Firefox ESR
// (through WebDriver BiDi) when MOSAIC_BROWSER is "firefox". The lab's host
// name study.lab.test leads to 127.0.0.1, so that a page can be served as a
// lab serves it: plain HTTP from a name that is not localhost. Headless,
// either browser has no pointer at all; it is given the mouse (a fine
// pointer that hovers) of the computer a participant sits at, which a test
// may emulate away (chromium), or a phone's touch screen alone when launched
// with { phone: true } (Firefox, which takes no touch emulation from puppeteer).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import puppeteer from 'puppeteer-core';

export const labHost = 'study.lab.test';
export const browserName = process.env.MOSAIC_BROWSER || 'chromium';

function launchChromium(profile) {
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--blink-settings=primaryPointerType=4,availablePointerTypes=4,primaryHoverType=2,availableHoverTypes=2',
    `--user-data-dir=${profile}`,
    `--host-resolver-rules=MAP ${labHost} 127.0.0.1`,
  ];
  // The sandbox cannot start as root; anyone else keeps it.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args,
    userDataDir: profile,
    headless: false,
  });
}

// Pointer capabilities are Firefox's bits: 1 coarse, 2 fine, 4 hover.
function launchFirefox(profile, phone) {
  const pointer = phone ? 1 : 6;
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    userDataDir: profile,
    headless: true,
    extraPrefsFirefox: {
      'network.dns.localDomains': labHost,
      'ui.primaryPointerCapabilities': pointer,
      'ui.allPointerCapabilities': pointer,
    },
  });
}

export async function launchBrowser({ phone = false } = {}) {
  if (browserName !== 'chromium' && browserName !== 'firefox') {
    throw new Error(`MOSAIC_BROWSER is "${browserName}"; the tests run in "chromium" or "firefox"`);
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `mosaic-${browserName}-`));
  if (phone && browserName !== 'firefox') throw new Error('chromium emulates a phone in a page: page.emulate');
  const browser = await (browserName === 'firefox' ? launchFirefox(profile, phone) : launchChromium(profile));
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The browser a test file's tests share, with Firefox's phone beside it
// where asked, both closed after the file's last test, and every study
// server handed to stopAfterwards stopped then too. browser.browser is the
// puppeteer browser, browser.phone the phone's launch (or null).
export function browserOfThisFile({ withPhone = false } = {}) {
  let launched = null;
  let phone = null;
  const servers = [];
  before(async () => {
    launched = await launchBrowser();
    if (withPhone) phone = await launchBrowser({ phone: true });
  });
  after(async () => {
    await launched?.close();
    await phone?.close();
    for (const server of servers) await server.stop();
  });
  return {
    get browser() {
      return launched.browser;
    },
    get phone() {
      return phone;
    },
    stopAfterwards(server) {
      servers.push(server);
      return server;
    },
  };
}
