// The study page's controlling program. It asks the study's server for a
// session (the participant and the study), begins the participant before
// the first trial (the server then draws their order of trials), runs the
// trials one after another on the study's screens, keeps
// every result in the browser until the server holds it, and thanks the
// participant once the server has a complete result for every trial.
import {
  canvasScreen,
  compileProgram,
  dataSetNumber,
  loadDataFolder,
  onLoading,
  runProgram,
} from './mosaic_program.js';
import { PageInput, toggleFullScreen } from './page_input.js';
import { controllingScreen, instructionScreen, loadPresentation, screenColours } from './presentation.js';
import { deviceMessage, missingDevices } from './device_check.js';
import { enterStudy } from './study_entry.js';
import { KeptResults } from './kept_results.js';
import { ResultOutbox } from './result_outbox.js';
import { AttemptNotes } from './attempt_notes.js';
import { ask, askUntilAnswered, bodyBytes, pause, sendWhileLeaving, takeDeliveryTerms } from './study_server.js';
import {
  endOf,
  endReason,
  randomUuid,
  recordingFields,
  shownOfReplay,
  statusFileName,
  takeResultDescription,
  tickDelaySummary,
  ticksIn,
  viewerStatus,
} from './trial_result.js';

const snapshotIntervalMs = 3000;
// A window that closes releases its participant at once (a crashed one
// only when its lease runs out): the waiting window asks this often.
const otherWindowCheckMs = 2000;
// How long the page waits for the server in silence before it says so.
const patienceMs = 1000;
const escapeKey = [1, 27, 0];
const keptSessionKey = 'mosaic-study-session';
const stillSending = 'Your last answers are still being sent. Please keep this page open.';

const elements = Object.fromEntries(
  [
    'screen',
    'panel',
    'panel-title',
    'panel-text',
    'panel-content',
    'panel-button',
    'delivery',
    'capture-hint',
    'pointer-notice',
  ].map((id) => [id, document.getElementById(id)]),
);

class StudyError extends Error {}

function fail(message) {
  throw new StudyError(message);
}

// Whether the panel shows the loading, which then follows it.
let loadingShown = false;

function showPanel(title, text, button = null) {
  loadingShown = false;
  elements['panel-title'].textContent = title;
  elements['panel-text'].textContent = text;
  elements['panel-text'].hidden = false;
  elements['panel-content'].replaceChildren();
  elements['panel-button'].hidden = button === null;
  if (button !== null) elements['panel-button'].textContent = button;
  elements.panel.hidden = false;
}

// The panel with elements of its own in place of a text, for the entry.
const entryPanel = {
  show(title, children) {
    showPanel(title, '');
    elements['panel-text'].hidden = true;
    elements['panel-content'].replaceChildren(...children);
  },
};

function clickOnPanelButton() {
  return new Promise((resolve) => elements['panel-button'].addEventListener('click', resolve, { once: true }));
}

// Asks until the server answers; while it cannot be reached the participant
// is told so, in plain words.
function askServer(path, options) {
  return askUntilAnswered(path, options, (waiting) => {
    elements.delivery.hidden = !waiting;
    elements.delivery.textContent = waiting
      ? 'The lab cannot be reached at the moment. Please keep this page open.'
      : '';
  });
}

// A request of this window's session. A session the server no longer takes
// (another window took the participant over) starts the page again, which
// then says so; what runs is kept by its snapshot.
async function askInSession(session, path, options = {}) {
  const answer = await askServer(path, { ...options, session: session.session });
  if (answer.ok) return answer.body;
  if (answer.status === 401 || answer.status === 409) {
    location.reload();
    return new Promise(() => {});
  }
  return fail(answer.body?.message || `The study cannot go on (the server answered ${answer.status}).`);
}

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) fail(`${url}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

// The least size the screen is shown at: two CSS pixels a pixel of the
// 320 x 200 mode across, at the monitor's 4:3.
const leastScreen = { width: 640, height: 480 };

function screenSize() {
  const { width, height } = elements.screen.getBoundingClientRect();
  return { width: Math.round(width), height: Math.round(height) };
}

const largeEnough = ({ width, height }) => width >= leastScreen.width && height >= leastScreen.height;

// Until the window shows the screen at its least size: the participant is
// asked to enlarge it or go full screen, and the page goes on once it is.
async function untilScreenLargeEnough() {
  if (largeEnough(screenSize())) return;
  await new Promise((resolve) => {
    const listeners = [];
    const check = () => {
      const size = screenSize();
      if (largeEnough(size)) {
        listeners.forEach(([target, type, listener]) => target.removeEventListener(type, listener));
        elements.panel.hidden = true;
        resolve();
        return;
      }
      showPanel(
        'Please make the window larger',
        `The study's picture needs ${leastScreen.width} × ${leastScreen.height} ` +
          `points of this window and has ${size.width} × ${size.height}. Please enlarge the window, or go full screen ` +
          'with Alt+Enter; the study goes on as soon as the picture fits.',
      );
    };
    const fullScreenKey = (event) => {
      if (!event.altKey || event.key !== 'Enter') return;
      event.preventDefault();
      if (!event.repeat) toggleFullScreen(elements.screen.parentElement);
    };
    listeners.push(
      [window, 'resize', check],
      [document, 'fullscreenchange', check],
      [document, 'keydown', fullScreenKey],
    );
    listeners.forEach(([target, type, listener]) => target.addEventListener(type, listener));
    check();
  });
}

// Keys that scroll a long instruction text, by lines: a page is Infinity
// here and the screen's own page size below.
const scrollKeys = { ArrowDown: 1, ArrowUp: -1, PageDown: Infinity, PageUp: -Infinity };

// Once the window is large enough, the instruction screen until a click on
// it or a key, as in the runner's window; a text longer than the screen scrolls with the arrow keys, Page Up
// and Down and the wheel, and then only Space, Enter or a click starts the
// trial. Its text is the canvas's label for those who cannot see it.
// Resolves to the seconds it was shown.
async function waitForStart(instructions, place) {
  await untilScreenLargeEnough();
  elements.panel.hidden = true;
  const show = canvasScreen(elements.screen);
  let firstLine = 0;
  let screen = await instructionScreen({ instructions, ...place, firstLine });
  show(screenColours(screen));
  const scrolls = screen.lineCount > screen.linesPerPage;
  elements.screen.setAttribute(
    'aria-label',
    `Trial ${place.trialNumber} of ${place.trialCount}. ${instructions} ` +
      (scrolls
        ? 'Scroll with the arrow keys or Page Up and Down; click, Space or Enter starts.'
        : 'Click or press a key to start.'),
  );
  const shown = performance.now();
  let drawing = Promise.resolve();
  const scrollBy = (lines) => {
    const step = Math.abs(lines) === Infinity ? Math.sign(lines) * screen.linesPerPage : lines;
    const wanted = Math.max(0, Math.min(screen.lineCount - screen.linesPerPage, firstLine + step));
    if (wanted === firstLine) return;
    firstLine = wanted;
    drawing = drawing.then(async () => {
      screen = await instructionScreen({ instructions, ...place, firstLine: wanted });
      show(screenColours(screen));
    });
  };
  return new Promise((resolve) => {
    const listeners = [];
    const startTrial = () => {
      listeners.forEach(([target, type, listener]) => target.removeEventListener(type, listener));
      resolve((performance.now() - shown) / 1000);
    };
    const key = (event) => {
      if (scrolls && event.key in scrollKeys) {
        event.preventDefault();
        scrollBy(scrollKeys[event.key]);
      } else if (!event.repeat && (!scrolls || event.key === ' ' || event.key === 'Enter')) {
        startTrial();
      }
    };
    const wheel = (event) => {
      if (!scrolls) return;
      event.preventDefault();
      scrollBy(Math.sign(event.deltaY));
    };
    listeners.push(
      [elements.screen, 'click', startTrial],
      [document, 'keydown', key],
      [elements.screen, 'wheel', wheel],
    );
    listeners.forEach(([target, type, listener]) => target.addEventListener(type, listener, { passive: false }));
  });
}

// A newcomer's way in: the consent and the participant fields, each
// submission a session request with the entry. Resolves to the server's
// answer to the one it took, or null when the newcomer declined.
async function enterThenAsk(request) {
  const description = await askServer('api/entry', { method: 'GET' });
  if (!description.ok) fail(`The study cannot start (the server answered ${description.status}).`);
  let taken = null;
  const entered = await enterStudy(entryPanel, description.body, async (entry) => {
    request.entry = entry;
    const answer = await askServer('api/session', { body: request });
    if (answer.error === 'bad_entry') return answer.body.problems;
    taken = answer;
    return null;
  });
  if (entered) return taken;
  await ask('api/consent/declined').catch(() => null);
  return null;
}

// Why a link lets no newcomer in, in the participant's words.
const linkRefusals = {
  link_full: 'This study has all the participants it needs at the moment. Thank you for your interest.',
  link_closed: 'This study takes no new participants through this link. Thank you for your interest.',
};

// The session: the server's answer to this link, once this window may run
// the study. While another window holds it, this one says so and asks again
// every few seconds. Resolves to {session}, {finished} (the participant
// completed it before) or {declined} (a newcomer who did not consent).
async function claimSession(link) {
  // A reload of this tab goes on with its own session while the lease
  // holds, instead of waiting for it as another window must.
  const kept = JSON.parse(sessionStorage.getItem(keptSessionKey) || 'null');
  if (kept && kept.link === location.search) {
    const beat = await ask('api/heartbeat', { session: kept.session.session }).catch(() => null);
    if (beat && beat.ok) return { session: kept.session };
  }
  const request = { participant: link.participant ?? null, parameters: link };
  for (;;) {
    let answer = await askServer('api/session', { body: request });
    if (answer.error === 'entry_needed') answer = await enterThenAsk(request);
    if (answer === null) return { declined: true };
    if (answer.ok) return { session: answer.body };
    if (answer.error === 'already_completed') return { finished: answer.body };
    if (answer.error in linkRefusals) return { refused: linkRefusals[answer.error] };
    if (answer.error !== 'in_progress_elsewhere') {
      fail(answer.body?.message || `The study cannot start (the server answered ${answer.status}).`);
    }
    showPanel(
      'This study is open in another window',
      'This study is open in another window or tab. Please go on there, or close it: ' +
        'this page takes over a few seconds after the other one is closed.',
    );
    await pause(otherWindowCheckMs);
  }
}

// The attempt that a reload or a closed tab cut off, as an incomplete result
// with what it had recorded by its last snapshot.
function interruptedResult({ result, snapshot, replay }) {
  const endTime = new Date(snapshot.at);
  const elapsed = (snapshot.at - Date.parse(result.start_time)) / 1000;
  return {
    ...result,
    end_time: endTime.toISOString(),
    wall_seconds: elapsed,
    exit_code: null,
    status: null,
    ...endReason('interrupted'),
    ...(replay ? shownOfReplay(replay, ticksIn(elapsed)) : recordingFields(snapshot.recording)),
    tick_delays: tickDelaySummary([]),
  };
}

// One attempt at the trial at position (1-based) of the order, in the
// native runner's four steps: prepare, launch, judge the end, keep.
async function runAttempt(context) {
  const prepared = await prepareAttempt(context);
  const launched = await launchViewer(context, prepared);
  const finished = judgeEnd(context, prepared, launched);
  return keepAttempt(context, finished);
}

// The attempt asked of the server, the trial's files fetched, its
// instructions shown until the participant starts, and the result begun.
async function prepareAttempt({ study, session, data, parameters, position }) {
  const trialNumber = session.order[position - 1];
  const trial = study.trial.find((entry) => entry.trial === trialNumber);
  const attempt = await askInSession(session, 'api/attempts', { body: { trial: trialNumber, position } });
  const mode = trial.mode || 'explore';
  const directory = dataSetDirectory(data, trial);
  const recordingPath = `${directory.name}/${attempt.recording_name}`;
  // As the native runner starts it, the server says: the data set's tile
  // files, the viewport, and the recording, which a replay plays.
  const args = attempt.viewer_arguments;
  const { replay, files, script } = await trialFiles(trial, mode, recordingPath);
  const place = { trialNumber: position, trialCount: session.order.length };
  const startScreen = await controllingScreen({
    viewport: trial.viewport,
    mode,
    ...place,
    recordingStartsOff: study.record === 'participant',
  });
  const instructionsSeconds = await waitForStart(trial.instructions ?? '', place);
  elements.screen.setAttribute('aria-label', `Trial ${place.trialNumber} of ${place.trialCount}: the picture explorer`);
  const started = new Date();
  const result = {
    result_id: randomUuid(),
    participant: session.participant,
    trial: trialNumber,
    position,
    attempt: attempt.attempt,
    attempt_id: attempt.attempt_id,
    data_set: directory.name,
    data_set_number: dataSetNumber(data.manifest, directory.name),
    mode,
    viewport: trial.viewport,
    options: args,
    start_time: started.toISOString(),
    instructions_seconds: instructionsSeconds,
    recording_name: attempt.recording_name,
    shown_seconds: null,
    shown_records: null,
    messages: [],
    user_agent: navigator.userAgent,
    window: { width: window.innerWidth, height: window.innerHeight },
    pointer_input: 'none',
    parameters,
  };
  return { trial, mode, args, files, replay, script, startScreen, recordingPath, started, result };
}

// The trial's data set in the data folder's manifest, whatever its case.
function dataSetDirectory(data, trial) {
  const directory = data.manifest.directories.find(
    (entry) => entry.name.toUpperCase() === trial.data_set.toUpperCase(),
  );
  if (!directory) fail(`The data set "${trial.data_set}" is missing.`);
  return directory;
}

// A replay's path, as the file the viewer plays, and the trial's script.
async function trialFiles(trial, mode, recordingPath) {
  const files = [];
  let replay = null;
  if (mode === 'replay') {
    replay = await fetchBytes(new URL(trial.replay, document.baseURI));
    files.push({ path: recordingPath, bytes: replay });
  }
  const script = trial.script
    ? new TextDecoder().decode(await fetchBytes(new URL(trial.script, document.baseURI)))
    : null;
  return { replay, files, script };
}

// From here on the attempt is kept, with a snapshot of its recording now
// and then and when the page is hidden or goes away, until its result
// replaces it. Each snapshot's transaction starts at once, so that the
// browser commits them in order and before the result's. Resolves, once the
// first is kept, to {readFrom(read), stop()}.
async function keepSnapshots({ kept, input, session }, { result, replay, recordingPath }) {
  let readFile = () => null;
  const notes = new AttemptNotes(session.session, result.attempt_id);
  let snapshots = kept.keepRunning({ result, replay, snapshot: { at: Date.now(), recording: null } });
  const takeSnapshot = () => {
    result.pointer_input = input.pointerInput;
    const recording = readFile(recordingPath);
    notes.running(recording);
    const taken = kept.keepRunning({
      result,
      replay,
      snapshot: { at: Date.now(), recording },
    });
    snapshots = Promise.all([snapshots, taken]).catch((problem) =>
      console.error('the snapshot could not be kept:', problem),
    );
  };
  const takeSnapshotWhenHidden = () => {
    if (document.visibilityState === 'hidden') takeSnapshot();
  };
  await snapshots;
  notes.running(null);
  const noteLeaving = () => notes.leaving();
  const snapshotTimer = setInterval(takeSnapshot, snapshotIntervalMs);
  window.addEventListener('pagehide', takeSnapshot);
  window.addEventListener('pagehide', noteLeaving);
  document.addEventListener('visibilitychange', takeSnapshotWhenHidden);
  return {
    readFrom: (read) => {
      readFile = read;
    },
    stop: async () => {
      clearInterval(snapshotTimer);
      window.removeEventListener('pagehide', takeSnapshot);
      window.removeEventListener('pagehide', noteLeaving);
      document.removeEventListener('visibilitychange', takeSnapshotWhenHidden);
      await snapshots;
    },
  };
}

// The viewer run to its end, its attempt kept by snapshots meanwhile.
// Resolves to {run, ended, timeLimitReached}.
async function launchViewer(context, prepared) {
  const { study, data, input } = context;
  const { trial, mode, script } = prepared;
  const snapshots = await keepSnapshots(context, prepared);
  const queue = [];
  if (!script) input.attach(queue);
  let timeLimitReached = false;
  const timeLimit = trial.time_limit_seconds
    ? setTimeout(() => {
        timeLimitReached = true;
        queue.push(escapeKey);
      }, trial.time_limit_seconds * 1000)
    : null;
  const env = { MOSAIC_CLOCK: script ? 'virtual' : 'real' };
  if (mode === 'explore' && study.record === 'trial') env.MOSAIC_START_KEYS = 'r';
  const run = await runProgram({
    canvas: elements.screen,
    args: prepared.args,
    env,
    data,
    files: prepared.files,
    arg: prepared.result.data_set_number,
    script,
    startScreen: prepared.startScreen,
    input: queue,
    readBack: [statusFileName(), prepared.recordingPath],
    onRunning: snapshots.readFrom,
  });
  const ended = new Date();
  clearTimeout(timeLimit);
  input.detach();
  await snapshots.stop();
  return { run, ended, timeLimitReached };
}

// The attempt's result: how the viewer ended and what of its recording or
// replay counts.
function judgeEnd({ input }, { replay, recordingPath, started, result }, { run, ended, timeLimitReached }) {
  const status = viewerStatus(run.files[statusFileName()]);
  const elapsed = (ended - started) / 1000;
  return {
    ...result,
    end_time: ended.toISOString(),
    wall_seconds: elapsed,
    exit_code: run.exitCode,
    status,
    ...endOf({ exitCode: run.exitCode, status, timeLimitReached }),
    ...(replay ? shownOfReplay(replay, ticksIn(elapsed)) : recordingFields(run.files[recordingPath])),
    pointer_input: input.pointerInput,
    messages: run.abort ? [...run.errors, run.abort] : run.errors,
    tick_delays: tickDelaySummary(run.tickDelays),
  };
}

// The result kept in the browser until the server holds it; the server told
// that it was made, in case it never arrives.
async function keepAttempt({ outbox, session }, finished) {
  new AttemptNotes(session.session, finished.attempt_id).ended(finished.records, bodyBytes(finished));
  await outbox.add(finished);
  return finished;
}

const megabytes = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;

// A result larger than the server takes: the participant is told that it is
// kept in this browser, may save it as a file for the lab, and tries the
// trial again.
async function tellTooLarge({ result, bytes, limit }) {
  showPanel(
    'This trial recorded more than the lab can receive',
    `What you did in trial ${result.position} (${megabytes(bytes)}) is larger than the lab's server takes ` +
      `(${megabytes(limit)}). It is kept in this browser and the lab has been told: ` +
      "please do not clear this browser's data, and open the same link here again if the lab asks you to. " +
      'You can also save it as a file and send it to the lab. Then please try the trial again. ',
    'Try again',
  );
  const save = document.createElement('a');
  save.textContent = 'Save it as a file';
  save.download = `${result.participant}-trial-${result.trial}-attempt-${result.attempt}.json`;
  save.href = URL.createObjectURL(new Blob([JSON.stringify(result)], { type: 'application/json' }));
  elements['panel-text'].append(save);
  await clickOnPanelButton();
  URL.revokeObjectURL(save.href);
}

// The end: the panel's completion page with its code, or the panel's own
// completion address when the study names one.
function finish(completion) {
  if (/^https?:\/\//i.test(completion.completion_url || '')) {
    location.assign(completion.completion_url);
    return;
  }
  showPanel(
    'Thank you',
    completion.completion_code
      ? `The study is complete. Your completion code is ${completion.completion_code}.`
      : 'The study is complete.',
  );
}

// False, with the participant told why, when this device lacks what the
// study is played with; the server only counts the visit.
async function deviceCanPlay() {
  const answer = await askServer('api/devices', { method: 'GET' });
  if (!answer.ok || !Array.isArray(answer.body?.devices)) {
    fail(`The study cannot start (the server answered ${answer.status}).`);
  }
  const needed = answer.body.devices;
  const missing = missingDevices(needed);
  if (missing.length === 0) return true;
  showPanel('This study needs a computer', deviceMessage(needed, missing));
  await ask('api/devices/refused').catch(() => null);
  return false;
}

// True when the claim ended the visit: a participant who completed before,
// a newcomer who declined, or one a link does not let in.
function endedWithoutSession(claimed) {
  if (claimed.finished) {
    finish(claimed.finished);
  } else if (claimed.declined) {
    showPanel(
      'Thank you',
      'You did not agree, so the study ends here and nothing of yours is kept. You may close this page.',
    );
  } else if (claimed.refused) {
    showPanel('The study is closed', claimed.refused);
  }
  return !claimed.session;
}

// The session this window runs, once the device can play and the browser can
// keep results; the claim without a session when there is none to run
// (endedWithoutSession), nothing when the device cannot play it.
async function openSession(link) {
  if (!(await deviceCanPlay())) return null;
  const terms = await askServer('api/delivery', { method: 'GET' });
  if (!terms.ok) fail(`The study cannot start (the server answered ${terms.status}).`);
  takeDeliveryTerms(terms.body);
  const loading = Promise.all([compileProgram(), loadPresentation()]);
  const kept = await KeptResults.open().catch(() =>
    fail(
      'This browser does not let the page keep your answers (private browsing may be the cause). ' +
        'Please open the link in a normal window.',
    ),
  );
  const claimed = await claimSession(link);
  if (!claimed.session) return claimed;
  const { session } = claimed;
  takeResultDescription(session.study.result);
  // A window that closes frees its participant for another at once.
  window.addEventListener('pagehide', () => sendWhileLeaving('api/session/release', { session: session.session }));
  // A participant the server drew goes into the link, so that a reload, or
  // the page opened again from the browser's history, is the same one.
  const parameter = session.participant_parameter;
  if (!link.participant && !(parameter && link[parameter])) {
    const named = new URL(location.href);
    named.searchParams.set('participant', session.participant);
    history.replaceState(null, '', named);
  }
  sessionStorage.setItem(keptSessionKey, JSON.stringify({ link: location.search, session }));
  if (session.study.title) document.title = session.study.title;
  return { session, kept, loading };
}

// The session's heartbeat, as a timer: a beat that finds no server is
// simply missed; the next one tries again.
function startHeartbeat(session) {
  return setInterval(
    async () => {
      const answer = await ask('api/heartbeat', { session: session.session }).catch(() => null);
      if (answer && (answer.status === 401 || answer.status === 409)) location.reload();
    },
    (session.heartbeat_seconds || 10) * 1000,
  );
}

// The outbox of the session's results, with what a cut-off attempt left;
// the results it does not send for their size go into tooLarge.
async function openOutbox(session, kept, heartbeat, tooLarge) {
  const outbox = new ResultOutbox({
    kept,
    participant: session.participant,
    session: session.session,
    onChange: ({ waiting, failing }) => {
      elements.delivery.hidden = !(failing && waiting > 0);
      elements.delivery.textContent = failing && waiting > 0 ? stillSending : '';
    },
    onSessionLost: () => {
      clearInterval(heartbeat);
      location.reload();
    },
    onTooLarge: (refused) => tooLarge.push(refused),
  });
  const cutOff = await kept.running(session.participant);
  if (cutOff) await outbox.add(interruptedResult(cutOff));
  outbox.deliver();
  return outbox;
}

function pageInput() {
  return new PageInput(elements.screen, {
    onCapture: (captured) => {
      elements['capture-hint'].hidden = captured;
      if (captured) elements['pointer-notice'].hidden = true;
    },
    onRefused: () => {
      elements['pointer-notice'].hidden = false;
    },
  });
}

// The trials the server still waits for, one attempt after another, until
// it has a complete result of each; resolves to its completion.
async function runTrials(context) {
  const { session, outbox, tooLarge } = context;
  for (;;) {
    const drained = outbox.drained();
    if (!(await Promise.race([drained.then(() => true), pause(patienceMs).then(() => false)]))) {
      showPanel('Please wait', stillSending);
      await drained;
    }
    for (const refused of tooLarge.splice(0)) await tellTooLarge(refused);
    const progress = await askInSession(session, 'api/status', { method: 'GET' });
    if (progress.complete) return progress;
    // The participant begins with their first trial: only then is their row
    // of the design drawn, so that a visit that never gets here takes none.
    if (!session.order) {
      const begun = await askInSession(session, 'api/begin', { body: {} });
      session.order = begun.order;
      sessionStorage.setItem(keptSessionKey, JSON.stringify({ link: location.search, session }));
    }
    if (!(progress.position >= 1 && progress.position <= session.order.length)) {
      fail('The study cannot go on: the lab has not received all of your answers.');
    }
    const result = await runAttempt({ ...context, position: progress.position });
    if (!result.complete) {
      showPanel(
        'This trial could not run',
        'Something went wrong and this trial could not run to its end. What it recorded has been kept. ' +
          'Please try it again.',
        'Try again',
      );
      await clickOnPanelButton();
    }
  }
}

// The loading panel, which says how much of the program and the data has
// come while nothing else is shown.
function showLoading() {
  showPanel('mosaic', 'Loading…');
  loadingShown = true;
  const kilobytes = (bytes) => `${Math.round(bytes / 1000).toLocaleString('en')} kB`;
  onLoading((loaded, total) => {
    if (loadingShown && total > 0) {
      elements['panel-text'].textContent = `Loading… ${kilobytes(loaded)} of ${kilobytes(total)}`;
    }
  });
}

async function runStudy() {
  const link = Object.fromEntries(new URLSearchParams(location.search));
  showLoading();
  const opened = await openSession(link);
  if (!opened || endedWithoutSession(opened)) return;
  const { session, kept, loading } = opened;
  const { study } = session;
  // The results keep only the link's parameters that the study records.
  const parameters = Object.fromEntries(
    (study.record_parameters || []).filter((name) => name in link).map((name) => [name, link[name]]),
  );
  const heartbeat = startHeartbeat(session);
  const tooLarge = [];
  const outbox = await openOutbox(session, kept, heartbeat, tooLarge);
  const [data] = await Promise.all([loadDataFolder(new URL(study.data, document.baseURI).href), loading]);
  const input = pageInput();
  const completion = await runTrials({ study, session, data, input, kept, outbox, tooLarge, parameters });
  clearInterval(heartbeat);
  finish(completion);
}

runStudy().catch((problem) => {
  showPanel(
    'The study cannot run',
    problem instanceof StudyError
      ? problem.message
      : 'Something went wrong on this page. Please reload it; nothing you have done is lost.',
  );
  console.error(problem);
});
