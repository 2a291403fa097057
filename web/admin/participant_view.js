// One participant: what is known of them, each attempt with how it ended,
// its recording replayed here or downloaded with its sidecar, and the
// actions on them (exclude, restore, delete), each with a reason.
import { adminGet, adminPost, downloadUrl } from './admin_server.js';
import { replayAttempt } from './replay.js';

const element = (id) => document.getElementById(id);
let replaying = null;

function factRow(name, value) {
  const row = document.createElement('tr');
  const head = document.createElement('th');
  head.scope = 'row';
  head.textContent = name;
  row.append(head);
  row.insertCell().textContent = value === null || value === undefined ? '' : String(value);
  return row;
}

function showFacts(participant, trialCount) {
  const facts = [
    ['status', participant.status],
    ['link', participant.link],
    ['first visit', participant.started_at],
    ['began', participant.began_at ?? 'not yet'],
    ['last activity', participant.last_activity],
    ['completed', participant.completed_at ?? 'not yet'],
    ['completion code', participant.completion_code ?? ''],
    ['visit number', participant.visit],
    ['arrival (0 the first to begin)', participant.arrival ?? ''],
    ['group', participant.group ?? ''],
    ['arrival in the group (the row of the design)', participant.group_arrival ?? ''],
    ['trials', trialCount],
    ...(participant.excluded_at ? [['excluded', `${participant.excluded_at}: ${participant.exclusion_reason}`]] : []),
    ...(participant.deleted_at ? [['deleted', `${participant.deleted_at}; their results are erased`]] : []),
    ...Object.entries(participant.parameters).map(([name, value]) => [`link parameter ${name}`, value]),
    ...(participant.scripted ? [['scripted', 'its trials were played by their scripts, for tests']] : []),
  ];
  element('participant-facts').tBodies[0].replaceChildren(...facts.map(([name, value]) => factRow(name, value)));
}

function downloadLink(text, url) {
  const link = document.createElement('a');
  link.href = url;
  link.textContent = text;
  return link;
}

function endText(attempt) {
  if (attempt.result) return `${attempt.result.end_reason}${attempt.result.complete ? '' : ' (incomplete)'}`;
  return attempt.interrupted ? 'cut off, no result arrived' : 'no result yet';
}

function attemptRow(participant, attempt, trialCount) {
  const row = document.createElement('tr');
  for (const value of [attempt.position, attempt.trial, attempt.attempt, attempt.started_at, endText(attempt)]) {
    row.insertCell().textContent = String(value);
  }
  row.insertCell().textContent = attempt.result ? String(attempt.result.records) : '';
  row.insertCell().textContent = attempt.result ? attempt.result.received_at : '';
  const files = row.insertCell();
  if (attempt.result) {
    if (attempt.result.has_recording) {
      const play = document.createElement('button');
      play.type = 'button';
      play.textContent = 'Replay';
      play.addEventListener('click', () => replay(participant, attempt, trialCount));
      files.append(
        play,
        ' ',
        downloadLink(attempt.recording_name, downloadUrl('recording', participant.id, attempt.attempt_id)),
        ' ',
      );
    }
    files.append(downloadLink('sidecar', downloadUrl('sidecar', participant.id, attempt.attempt_id)));
  }
  return row;
}

async function replay(participant, attempt, trialCount) {
  if (replaying) await replaying.stopped();
  const status = element('replay-status');
  element('replay').hidden = false;
  element('replay-title').textContent =
    `Replay of ${attempt.recording_name}: trial ${attempt.trial}, attempt ${attempt.attempt}`;
  status.textContent = 'Loading…';
  const response = await fetch(downloadUrl('recording', participant.id, attempt.attempt_id), { cache: 'no-store' });
  if (!response.ok) {
    status.textContent = `The recording cannot be had (the server answered ${response.status}).`;
    return;
  }
  const recording = new Uint8Array(await response.arrayBuffer());
  const run = replayAttempt({
    canvas: element('replay-screen'),
    sidecar: attempt.result.sidecar,
    recording,
    trialCount,
  });
  const ended = run.done.then(
    (end) => {
      status.textContent =
        end.exitCode === 0
          ? 'The replay has ended.'
          : `The replay failed: ${[...end.errors, end.abort].filter(Boolean).join(' ')}`;
      element('replay-screen').dataset.state = 'ended';
    },
    (problem) => {
      status.textContent = `The replay cannot run: ${problem.message}`;
    },
  );
  replaying = { stopped: () => (run.stop(), ended) };
  element('replay-screen').dataset.state = 'playing';
  element('replay-stop').hidden = false;
  status.textContent = 'Playing…';
  await ended;
  element('replay-stop').hidden = true;
  replaying = null;
}

element('replay-stop').addEventListener('click', () => replaying?.stopped());

export async function showParticipant(id) {
  element('replay').hidden = true;
  const record = await adminGet('participant', { id });
  element('participant-id').textContent = record.participant.id;
  showFacts(record.participant, record.trial_count);
  element('attempts').tBodies[0].replaceChildren(
    ...record.attempts.map((attempt) => attemptRow(record.participant, attempt, record.trial_count)),
  );
  return record;
}

// The exclude, restore and delete buttons: each asks for a reason, and
// deleting asks once more. What the server refuses is said by onProblem.
export function takeParticipantActions({ currentId, afterwards, onProblem }) {
  const form = element('participant-action');
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const action = event.submitter.value;
    const reason = new FormData(form).get('reason');
    if (action === 'delete' && !confirm(`Delete every result of ${currentId()}? Their visit is kept.`)) return;
    try {
      await adminPost(action, { participant: currentId(), reason });
      form.reset();
      await afterwards();
    } catch (problem) {
      onProblem(problem);
    }
  });
}
