// The admin page: the study's progress and its participants, or one
// participant (#participant=ID), from the server's admin JSON. Every text
// from the server is set as text; nothing it sends is read as markup.
import { adminGet, adminPost, SignedOut, takeActionToken } from './admin_server.js';
import { ParticipantsTable } from './participants_table.js';
import { showParticipant, takeParticipantActions } from './participant_view.js';

const element = (id) => document.getElementById(id);

const table = new ParticipantsTable({
  table: element('participants'),
  filter: element('participant-filter'),
  statusFilter: element('status-filter'),
  count: element('participant-count'),
});

function rowOf(cells, numbers = []) {
  const row = document.createElement('tr');
  cells.forEach((value, index) => {
    const cell = index === 0 ? document.createElement('th') : row.insertCell();
    if (index === 0) {
      cell.scope = 'row';
      row.append(cell);
    }
    if (numbers.includes(index)) cell.className = 'number';
    cell.textContent = String(value);
  });
  return row;
}

function showStudyState(state) {
  element('study-state-text').textContent =
    state.state === 'open'
      ? 'Open to newcomers.'
      : `${state.state === 'paused' ? 'Paused' : 'Closed'}: newcomers are shown "${state.message}"; ` +
        'those who began may finish.';
  element('study-state').dataset.state = state.state;
}

function showLog(log) {
  element('admin-log').tBodies[0].replaceChildren(
    ...log.map((entry) => rowOf([entry.number, entry.at, entry.action, entry.participant, entry.reason])),
  );
}

function showRefusedResults(refused) {
  element('refused-section').hidden = refused.results.length === 0;
  element('max-result-bytes').textContent = String(refused.max_result_bytes);
  element('refused-results').tBodies[0].replaceChildren(
    ...refused.results.map((result) =>
      rowOf(
        [result.participant, result.trial, result.position, result.attempt, result.result_bytes, result.at],
        [1, 2, 3, 4],
      ),
    ),
  );
}

async function showOverview() {
  const overview = await adminGet('overview');
  takeActionToken(overview.action_token);
  element('study-name').textContent = overview.study;
  document.title = `mosaic study: ${overview.study}`;
  element('figures').tBodies[0].replaceChildren(
    ...overview.figures.map((figure) => rowOf([figure.name, figure.value], [1])),
  );
  element('trials').tBodies[0].replaceChildren(
    ...overview.trials.map((trial) =>
      rowOf([trial.trial, trial.data_set, trial.complete_results, trial.incomplete_results], [2, 3]),
    ),
  );
  showStudyState(overview.study_state);
  showRefusedResults(overview.refused_results);
  const [listing, log] = await Promise.all([adminGet('participants'), adminGet('log')]);
  table.show(listing.participants, listing.statuses);
  showLog(log.log);
}

const shownParticipant = () => new URLSearchParams(location.hash.slice(1)).get('participant');

function showProblem(problem) {
  if (problem instanceof SignedOut) {
    location.assign('/admin');
    return;
  }
  element('problem').textContent = problem.message;
  element('problem').hidden = false;
}

async function show() {
  element('problem').hidden = true;
  const id = shownParticipant();
  await showOverview();
  element('overview-view').hidden = id !== null;
  element('participant-view').hidden = id === null;
  if (id !== null) await showParticipant(id);
}

element('sign-out').addEventListener('click', async () => {
  await adminPost('/admin/logout').catch(() => null);
  location.assign('/admin');
});
element('study-state-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const message = new FormData(event.target).get('message');
  await adminPost(event.submitter.value, { message }).then(show, showProblem);
});
takeParticipantActions({ currentId: shownParticipant, afterwards: show, onProblem: showProblem });
window.addEventListener('hashchange', () => show().catch(showProblem));
show().catch(showProblem);
