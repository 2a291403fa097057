// The page's outbox and result fields in chromium, served over plain HTTP
// from a host name that is not localhost (no secure context), against a
// fixture that answers the results route as told: every result kept in
// IndexedDB before it is sent, sent again with the same key until a 2xx,
// dropped only then, and sent from the next page when this one is closed
// first.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, beforeEach, test } from 'node:test';

import { labHost, launchBrowser } from './support/browser.mjs';
import { webDirectory } from './support/native.mjs';
import { startStaticServer } from './support/servers.mjs';
import { pause, until } from './support/waiting.mjs';

let browser;
let server;
let siteUrl;
// What the results route answers next, in order: a status, or 'hang' for no answer at all.
let plan = [];
let received = [];
const hanging = [];

function answerResults(request, response) {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    received.push({ at: Date.now(), headers: request.headers, body: Buffer.concat(chunks).toString('utf8') });
    const next = plan.shift() ?? 201;
    if (next === 'hang') {
      hanging.push(response);
      return;
    }
    const body =
      next === 409
        ? { error: 'in_progress_elsewhere', message: 'Another window has it.' }
        : next < 300
          ? { stored: true, complete: false, completion_url: null, completion_code: 'C1' }
          : { error: 'refused', message: 'No.' };
    response.writeHead(next, { 'Content-Type': 'application/json; charset=utf-8' }).end(JSON.stringify(body));
  });
}

before(async () => {
  server = await startStaticServer({ '/': webDirectory }, (request, response, url) => {
    if (url.pathname === '/blank.html') {
      response
        .writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
        .end('<!doctype html><title>outbox</title>');
      return true;
    }
    if (url.pathname !== '/api/results') return false;
    answerResults(request, response);
    return true;
  });
  browser = await launchBrowser();
  siteUrl = server.url.replace('127.0.0.1', labHost);
});

after(async () => {
  hanging.forEach((response) => response.destroy());
  await browser?.close();
  await server?.close();
});

beforeEach(() => {
  plan = [];
  received = [];
});

// A page of the study's site with an outbox for participant, reachable as window.outbox.
async function openOutbox(participant) {
  const page = await browser.browser.newPage();
  await page.goto(`${siteUrl}blank.html`);
  await page.evaluate(async (who) => {
    const { KeptResults } = await import('/kept_results.js');
    const { ResultOutbox } = await import('/result_outbox.js');
    window.kept = await KeptResults.open();
    window.lost = [];
    window.outbox = new ResultOutbox({
      kept: window.kept,
      participant: who,
      session: 'TOKEN',
      onSessionLost: (answer) => window.lost.push(answer.status),
    });
  }, participant);
  return page;
}

const result = (id, participant, extra = {}) => ({ result_id: id, participant, trial: 1, position: 1, ...extra });
const waitingIds = (page, participant) =>
  page.evaluate(async (who) => (await window.kept.waiting(who)).map((kept) => kept.result_id), participant);

test('a result is kept before it is sent, sent again with the same key after failures and dropped after the 2xx', async () => {
  plan = [503, 500, 201];
  const page = await openOutbox('P01');
  const sent = result('a1', 'P01', { recording: 'AAEC' });
  await page.evaluate((given) => {
    window.outbox.add(given);
  }, sent);
  await until(() => received.length === 1, 'the first try');
  assert.deepEqual(await waitingIds(page, 'p01'), ['a1'], 'kept while the server fails, found without regard to case');
  await until(() => received.length === 3, 'the third try', 15000);
  await page.evaluate(() => window.outbox.drained());
  assert.deepEqual(await waitingIds(page, 'P01'), []);
  for (const { headers, body } of received) {
    assert.equal(headers['idempotency-key'], 'a1');
    assert.equal(headers.authorization, 'Bearer TOKEN');
    assert.match(headers['content-type'], /^application\/json/);
    assert.deepEqual(JSON.parse(body), sent);
  }
  const [first, second, third] = received.map((entry) => entry.at);
  assert.ok(second - first >= 900, `a second's pause before the second try, not ${second - first} ms`);
  assert.ok(third - second >= 1900, `twice that before the third, not ${third - second} ms`);
  assert.equal(await page.evaluate(() => window.outbox.lastAnswer.completion_code), 'C1');
  await pause(1500);
  assert.equal(received.length, 3, 'nothing sent after the 2xx');
  await page.close();
});

test('a result left waiting by a closed page is sent once by the next page of its participant and no other', async () => {
  plan = ['hang'];
  const first = await openOutbox('P02');
  await first.evaluate(
    (given) => Promise.all(given.map((one) => window.kept.keep(one))),
    [result('b1', 'P02'), result('other', 'P03')],
  );
  await first.evaluate(() => {
    window.outbox.deliver();
  });
  await until(() => received.length === 1, 'the send that gets no answer');
  await first.close();
  const second = await openOutbox('P02');
  await second.evaluate(() => window.outbox.drained());
  await pause(1500);
  assert.deepEqual(
    received.map((entry) => entry.headers['idempotency-key']),
    ['b1', 'b1'],
  );
  assert.deepEqual(await waitingIds(second, 'P02'), []);
  assert.deepEqual(await waitingIds(second, 'P03'), ['other'], "another participant's result stays for their own page");
  await second.close();
});

test('a send the server never answers is given up after its time limit and made again', async () => {
  plan = ['hang', 201];
  const page = await openOutbox('P04');
  await page.evaluate(
    (given) => {
      window.outbox.add(given);
    },
    result('c1', 'P04'),
  );
  await until(() => received.length === 2, 'the second try', 40000);
  const waited = received[1].at - received[0].at;
  assert.ok(waited >= 20000 && waited < 30000, `given up after 20 s and tried again, not after ${waited} ms`);
  await page.evaluate(() => window.outbox.drained());
  assert.deepEqual(await waitingIds(page, 'P04'), []);
  await page.close();
});

test('a result the server refuses stays kept; a lost session is reported and the result stays too', async () => {
  for (const [status, sessionLost] of [
    [400, false],
    [413, false],
    [401, true],
    [409, true],
  ]) {
    plan = [status];
    received = [];
    const id = `d${status}`;
    const page = await openOutbox('P05');
    await page.evaluate(
      (given) => {
        window.outbox.add(given);
      },
      result(id, 'P05'),
    );
    await until(() => received.length === 1, `the answer ${status}`);
    if (!sessionLost) await page.evaluate(() => window.outbox.drained());
    await pause(2500);
    assert.equal(received.length, 1, `${status}: not sent again by this page`);
    assert.deepEqual(await page.evaluate(() => window.lost), sessionLost ? [status] : [], `${status}: session lost`);
    assert.ok((await waitingIds(page, 'P05')).includes(id), `${status}: the result is still kept`);
    await page.evaluate((given) => window.kept.drop(given), id);
    await page.close();
  }
});

test("the page's SHA-256, UUIDs and result fields", async () => {
  const page = await browser.browser.newPage();
  await page.goto(`${siteUrl}blank.html`);
  const lengths = [0, 1, 55, 56, 63, 64, 65, 1000, 100003];
  const inputs = lengths.map((length) => Array.from(crypto.randomBytes(length)));
  assert.deepEqual(
    await page.evaluate(() => [window.isSecureContext, typeof crypto.subtle, typeof crypto.randomUUID]),
    [false, 'undefined', 'undefined'],
    "the page works where a secure context's functions are missing",
  );
  const fields = await page.evaluate(async (given) => {
    const { sha256Hex } = await import('/sha256.js');
    const trial = await import('/trial_result.js');
    // The facts the server's result description gives, stated here apart.
    trial.takeResultDescription({
      record_bytes: 8,
      record_ticks_offset: 6,
      tick_seconds: 65536 / 1193182,
      end_reasons: {
        participant: { complete: true },
        time_limit: { complete: true },
        viewer_failed: { complete: false },
        interrupted: { complete: false },
      },
    });
    const records = (ticks) => {
      const bytes = new Uint8Array(ticks.length * 8);
      ticks.forEach((tick, index) => {
        bytes[index * 8 + 6] = tick & 0xff;
        bytes[index * 8 + 7] = tick >> 8;
      });
      return bytes;
    };
    return {
      digests: given.map((bytes) => sha256Hex(new Uint8Array(bytes))),
      uuids: Array.from({ length: 200 }, () => trial.randomUuid()),
      shown: [
        trial.shownOfReplay(records([0, 18, 36]), trial.ticksIn(1.0)),
        trial.shownOfReplay(records([0, 18, 36]), 36),
        trial.shownOfReplay(records([0, 18, 36]), 0),
        trial.shownOfReplay(records([5, 40000, 6]), 100),
        trial.shownOfReplay(new Uint8Array(0), 10),
      ].map(({ records: count, shown_records: shownRecords, shown_seconds: shownSeconds }) => ({
        count,
        shownRecords,
        shownSeconds,
      })),
      partial: trial.recordingFields(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11])),
      none: trial.recordingFields(null),
      delays: trial.tickDelaySummary([3000, 1000, 2000, 6000]),
      noDelays: trial.tickDelaySummary([]),
      ends: [
        trial.endOf({ exitCode: 0, status: 0, timeLimitReached: false }),
        trial.endOf({ exitCode: 0, status: 0, timeLimitReached: true }),
        trial.endOf({ exitCode: 0, status: 5, timeLimitReached: false }),
        trial.endOf({ exitCode: 124, status: null, timeLimitReached: true }),
        trial.endOf({ exitCode: null, status: null, timeLimitReached: false }),
      ],
    };
  }, inputs);
  inputs.forEach((bytes, index) => {
    assert.equal(
      fields.digests[index],
      crypto.createHash('sha256').update(Buffer.from(bytes)).digest('hex'),
      `${lengths[index]} bytes`,
    );
  });
  for (const uuid of fields.uuids)
    assert.match(uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(new Set(fields.uuids).size, fields.uuids.length);
  // A second is 18 whole ticks; a stored 40,000 is -25,536 as the viewer reads it.
  assert.deepEqual(fields.shown, [
    { count: 2, shownRecords: 2, shownSeconds: 0.989 },
    { count: 3, shownRecords: 3, shownSeconds: 1.977 },
    { count: 1, shownRecords: 1, shownSeconds: 0 },
    { count: 3, shownRecords: 3, shownSeconds: 5.493 },
    { count: 0, shownRecords: 0, shownSeconds: 0.549 },
  ]);
  assert.deepEqual(
    fields.partial,
    {
      records: 1,
      recording: Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]).toString('base64'),
      sha256: crypto
        .createHash('sha256')
        .update(Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]))
        .digest('hex'),
    },
    'a snapshot taken while a record was being written keeps the whole records',
  );
  assert.deepEqual(fields.none, { records: 0, recording: null, sha256: null });
  assert.deepEqual(fields.delays, { count: 4, mean_ms: 3, p99_ms: 6, max_ms: 6 });
  assert.deepEqual(fields.noDelays, { count: 0, mean_ms: null, p99_ms: null, max_ms: null });
  assert.deepEqual(fields.ends, [
    { end_reason: 'participant', complete: true },
    { end_reason: 'time_limit', complete: true },
    { end_reason: 'viewer_failed', complete: false },
    { end_reason: 'viewer_failed', complete: false },
    { end_reason: 'viewer_failed', complete: false },
  ]);
  await page.close();
});
