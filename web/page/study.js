// The study page's controlling program: reads the study and the participant
// from the URL, shows the instructions and the study's screen, runs the
// trials in order and hands each result to the outbox.
import { canvasScreen, compileProgram, dataSetNumber, loadDataFolder, runProgram } from './mosaic_program.js';
import { PageInput } from './page_input.js';
import { controllingScreen, instructionScreen, loadPresentation, screenColours, trialOrder } from './presentation.js';
import { ResultOutbox } from './result_outbox.js';

const defaultViewport = { width: 200, height: 160, x: 8, y: 20 };
const recordSize = 8;

const elements = Object.fromEntries(
  ['screen', 'panel', 'panel-title', 'panel-text', 'delivery', 'download', 'capture-hint']
    .map((id) => [id, document.getElementById(id)]));

class StudyError extends Error {}

function fail(message) { throw new StudyError(message); }

// The study file's fields, checked as the native study runner checks them.
function checkStudy(study) {
  if (typeof study !== 'object' || study === null) fail('the study is not a JSON object');
  if (typeof study.data !== 'string') fail('"data" must name the data folder');
  if (!['fixed', 'random', undefined].includes(study.order)) fail('"order" must be "fixed" or "random"');
  if (!Array.isArray(study.trial) || study.trial.length === 0) fail('"trial" must list at least one trial');
  if (study.results_url !== undefined && !/^https?:\/\//.test(String(study.results_url))) {
    fail('"results_url" must be an http or https URL');
  }
  study.trial.forEach((trial, index) => {
    const where = `trial ${index + 1}`;
    if (typeof trial.data_set !== 'string') fail(`${where}: "data_set" must name a data set`);
    if (!['explore', 'replay', undefined].includes(trial.mode)) fail(`${where}: "mode" must be "explore" or "replay"`);
    if (trial.mode === 'replay' && typeof trial.replay !== 'string') fail(`${where}: a replay needs "replay"`);
    for (const [key, value] of Object.entries(trial.viewport || {})) {
      if (!(key in defaultViewport)) fail(`${where}: "viewport" has no "${key}"`);
      if (!Number.isInteger(value) || value < 0 || value > 32767) fail(`${where}: viewport ${key} ${value} is out of range`);
    }
  });
}

// The seed of a random order as mosaic-study's --seed takes it, kept
// exactly: a whole number below 2^64; a fresh one when the link names none.
function seedFrom(parameters) {
  if (!parameters.has('seed')) return crypto.getRandomValues(new BigUint64Array(1))[0];
  const text = parameters.get('seed');
  if (!/^[0-9]{1,20}$/.test(text) || BigInt(text) >= 2n ** 64n) {
    fail(`seed=${text}: the seed is a whole number from 0 to ${2n ** 64n - 1n}`);
  }
  return BigInt(text);
}

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) fail(`${url}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return [...digest].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

function base64(bytes) {
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text);
}

function signedWord(bytes) {
  if (!bytes || bytes.length < 2) return null;
  const value = bytes[0] | (bytes[1] << 8);
  return value >= 0x8000 ? value - 0x10000 : value;
}

function showPanel(title, text) {
  elements['panel-title'].textContent = title;
  elements['panel-text'].textContent = text;
  elements.panel.hidden = false;
}

// The instruction screen until a click on it or a key, as in the runner's
// window; its text is the canvas's label for those who cannot see it.
function waitForStart(screen, label) {
  elements.panel.hidden = true;
  canvasScreen(elements.screen)(screenColours(screen));
  elements.screen.setAttribute('aria-label', label);
  return new Promise((resolve) => {
    const start = (event) => {
      if (event.repeat) return;
      elements.screen.removeEventListener('click', start);
      document.removeEventListener('keydown', start);
      resolve();
    };
    elements.screen.addEventListener('click', start);
    document.addEventListener('keydown', start);
  });
}

function offerDownload(outbox, participant) {
  const blob = new Blob([JSON.stringify(outbox.all(), null, 2)], { type: 'application/json' });
  elements.download.href = URL.createObjectURL(blob);
  elements.download.download = `mosaic-results-${participant}.json`;
  elements.download.hidden = false;
}

// The first four tile files in DOS order, named as the viewer's command line
// takes them: it appends ".dmp" unless a name ends in exactly that, and the
// drive matches names whatever their case.
function tileNames(manifest, name) {
  const directory = manifest.directories.find((entry) => entry.name.toUpperCase() === name.toUpperCase());
  return directory.files.map((file) => file.name).filter((file) => /\.dmp$/i.test(file)).slice(0, 4)
    .map((file) => (file.endsWith('.dmp') ? file : file.slice(0, -4)));
}

async function runTrial({ study, studyUrl, data, input, outbox, participant, seed, order, position }) {
  const index = order[position];
  const trial = study.trial[index];
  const viewport = { ...defaultViewport, ...(trial.viewport || {}) };
  const mode = trial.mode || 'explore';
  const sequence = String(position + 1).padStart(7, '0');
  const recordingName = `R${sequence}.TRJ`;
  const replayName = `L${sequence}.TRJ`;
  const setName = data.manifest.directories.find((entry) => entry.name.toUpperCase() === trial.data_set.toUpperCase()).name;
  const args = [...tileNames(data.manifest, setName), `-W${viewport.width}`, `-H${viewport.height}`,
    `-X${viewport.x}`, `-Y${viewport.y}`, `-S${recordingName}`];
  const files = [];
  if (mode === 'replay') {
    args.push(`-L${replayName}`);
    files.push({ path: `${setName}/${replayName}`, bytes: await fetchBytes(new URL(trial.replay, studyUrl)) });
  }
  const script = trial.script ? new TextDecoder().decode(await fetchBytes(new URL(trial.script, studyUrl))) : null;
  const place = { trialNumber: position + 1, trialCount: order.length };
  const instructions = trial.instructions ?? study.instructions ?? '';
  const startScreen = await controllingScreen({ viewport, mode, ...place });
  await waitForStart(await instructionScreen({ instructions, ...place }),
    `Trial ${place.trialNumber} of ${place.trialCount}. ${instructions} Click or press a key to start.`);
  elements.screen.setAttribute('aria-label', `Trial ${place.trialNumber} of ${place.trialCount}: the picture explorer`);
  const queue = [];
  if (!script) input.attach(queue);
  const started = new Date();
  const run = await runProgram({
    canvas: elements.screen,
    args,
    env: { MOSAIC_CLOCK: script ? 'virtual' : 'real' },
    data,
    files,
    arg: dataSetNumber(data.manifest, setName),
    script,
    startScreen,
    input: queue,
    readBack: ['r', `${setName}/${recordingName}`],
  });
  input.detach();
  const ended = new Date();
  const recording = run.files[`${setName}/${recordingName}`];
  const status = signedWord(run.files.r);
  outbox.add({
    result_id: crypto.randomUUID(),
    study: studyUrl.href,
    participant,
    trial: index + 1,
    position: position + 1,
    order: order.map((entry) => entry + 1),
    seed,
    data_set: setName,
    data_set_number: dataSetNumber(data.manifest, setName),
    mode,
    viewport,
    options: args,
    start_time: started.toISOString(),
    end_time: ended.toISOString(),
    duration_seconds: (ended - started) / 1000,
    exit_code: run.exitCode,
    status,
    records: recording ? Math.floor(recording.length / recordSize) : 0,
    recording_name: recording ? recordingName : null,
    recording: recording ? base64(recording) : null,
    sha256: recording ? await sha256(recording) : null,
    complete: status === 0 && run.exitCode === 0,
    messages: run.errors,
  });
}

async function runStudy() {
  const parameters = new URLSearchParams(location.search);
  const studyUrl = new URL(parameters.get('study') || 'study.json', document.baseURI);
  // A study decides where results go, so only the page's own site may name one.
  if (studyUrl.origin !== location.origin) fail('the study must come from this site');
  const participant = parameters.get('participant');
  if (!participant || !/^[A-Za-z0-9_-]{1,64}$/.test(participant)) {
    fail('the link names no participant (participant=ID: letters, digits, _ or -)');
  }
  const response = await fetch(studyUrl);
  if (!response.ok) fail(`${studyUrl}: ${response.status} ${response.statusText}`);
  const study = await response.json();
  checkStudy(study);
  const dataUrl = new URL(study.data, studyUrl);
  if (dataUrl.origin !== location.origin) fail('the data folder must be on this site');
  showPanel(study.title || 'mosaic', 'Loading…');
  const [data] = await Promise.all([loadDataFolder(dataUrl.href), compileProgram(), loadPresentation()]);
  for (const trial of study.trial) {
    if (dataSetNumber(data.manifest, trial.data_set) === undefined) fail(`no data set "${trial.data_set}" in ${dataUrl}`);
  }

  const key = `mosaic:${studyUrl.href}:${participant}`;
  const outbox = new ResultOutbox({
    storage: localStorage, key: `${key}:results`, url: study.results_url || null,
    onChange: ({ pending, lastError }) => {
      elements.delivery.hidden = pending === 0;
      elements.delivery.textContent = pending === 0 ? '' :
        `${pending} result${pending === 1 ? '' : 's'} not sent yet${lastError ? ` (${lastError})` : ''}: ` +
        'they are kept in this browser and sent as soon as the lab can be reached.';
    },
  });
  outbox.changed();
  outbox.deliverSoon(0);
  // Progress survives a reload: the order and its seed (in decimal), and the trials done.
  const progress = JSON.parse(localStorage.getItem(`${key}:progress`) || 'null') || await (async () => {
    const seed = seedFrom(parameters);
    const order = study.order === 'random' ?
      (await trialOrder(study.trial.length, seed)).map((number) => number - 1) : [...study.trial.keys()];
    return { seed: seed.toString(), order, done: 0 };
  })();
  const input = new PageInput(elements.screen, (captured) => { elements['capture-hint'].hidden = captured; });
  localStorage.setItem(`${key}:progress`, JSON.stringify(progress));
  while (progress.done < progress.order.length) {
    await runTrial({ study, studyUrl, data, input, outbox, participant, seed: progress.seed, order: progress.order, position: progress.done });
    ++progress.done;
    localStorage.setItem(`${key}:progress`, JSON.stringify(progress));
  }
  if (!study.results_url) offerDownload(outbox, participant);
  showPanel('Thank you', study.results_url ? 'The study is complete.' :
    'The study is complete. Please download your results and send the file to the lab.');
}

runStudy().catch((problem) => {
  showPanel('The study cannot run', problem instanceof StudyError ? problem.message : String(problem));
  console.error(problem);
});
