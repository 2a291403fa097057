// The admin's requests to the server: JSON to read, and actions posted with
// the sign-in's action token, which the server gives the signed-in page only.
let actionToken = null;

export function takeActionToken(token) {
  actionToken = token;
}

export class SignedOut extends Error {}

async function answerOf(response) {
  const body = await response.json().catch(() => null);
  if (response.status === 403 && body?.error === 'not_signed_in') throw new SignedOut('the sign-in has ended');
  if (!response.ok) throw new Error(body?.message || `the server answered ${response.status}`);
  return body;
}

export async function adminGet(path, query = {}) {
  const search = new URLSearchParams(query).toString();
  return answerOf(await fetch(`/admin/api/${path}${search ? `?${search}` : ''}`, { cache: 'no-store' }));
}

export async function adminPost(path, body = {}) {
  const response = await fetch(path.startsWith('/') ? path : `/admin/api/${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Mosaic-Action-Token': actionToken || '' },
    body: JSON.stringify(body),
  });
  return response.redirected ? null : answerOf(response);
}

// The address of an attempt's download.
export function downloadUrl(kind, participant, attempt) {
  return `/admin/api/${kind}?${new URLSearchParams({ participant, attempt })}`;
}
