// The sign-in form sent from the page, so that a wrong token is said on the
// page itself; without scripts the form posts as it is and works the same.
const form = document.getElementById('sign-in');
const note = document.getElementById('sign-in-note');

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  note.hidden = true;
  const answer = await fetch(form.action, {
    method: 'POST',
    body: new URLSearchParams(new FormData(form)),
  }).catch(() => null);
  if (answer && answer.ok && answer.redirected) {
    location.assign(answer.url);
    return;
  }
  if (!answer) note.textContent = 'The server cannot be reached; try again in a moment.';
  else if (answer.status === 429) note.textContent = 'Too many sign-ins from this address; wait a minute.';
  else note.textContent = 'That is not the admin token.';
  note.hidden = false;
});
