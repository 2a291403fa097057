// What a newcomer sees before the first trial: the study's consent text with
// agree and decline, then a form of the study's participant fields. The
// server checks the answers as mosaic-study does; the form shows what it
// refused and asks again.
import { markdownElements, plainTextElements } from './markdown.js';

function element(tag, properties = {}, children = []) {
  const made = Object.assign(document.createElement(tag), properties);
  made.append(...children);
  return made;
}

function button(text, id) {
  return element('button', { type: 'button', id, textContent: text });
}

// Resolves to true for agree and false for decline.
function askConsent(panel, consent) {
  const agree = button('I agree', 'consent-agree');
  const decline = button('I do not agree', 'consent-decline');
  panel.show('Consent', [
    element('div', { id: 'consent-text' }, [
      consent.markdown ? markdownElements(consent.text) : plainTextElements(consent.text),
    ]),
    element('p', { className: 'choices' }, [agree, decline]),
  ]);
  return new Promise((resolve) => {
    agree.addEventListener('click', () => resolve(true), { once: true });
    decline.addEventListener('click', () => resolve(false), { once: true });
  });
}

function fieldInput(field) {
  const id = `field-${field.name}`;
  if (field.type === 'choice') {
    const options = [element('option', { value: '', textContent: '' })];
    for (const choice of field.choices) options.push(element('option', { value: choice, textContent: choice }));
    return element('select', { id, name: field.name }, options);
  }
  return element('input', {
    id,
    name: field.name,
    type: 'text',
    autocomplete: 'off',
    ...(field.type === 'integer' ? { inputMode: 'numeric' } : { maxLength: 200 }),
  });
}

// The answers once the server took them: each submission goes to submit,
// which resolves to the server's problems with it, or null when taken.
function askFields(panel, fields, submit) {
  const inputs = fields.map(fieldInput);
  const problems = element('ul', { id: 'entry-problems', hidden: true });
  problems.setAttribute('role', 'alert');
  const send = element('button', { type: 'submit', id: 'entry-submit', textContent: 'Go on' });
  const rows = fields.map((field, index) =>
    element('p', {}, [
      element('label', { htmlFor: inputs[index].id, textContent: `${field.name} (${field.hint})` }),
      element('br'),
      inputs[index],
    ]),
  );
  const form = element('form', { id: 'entry-form', noValidate: true }, [...rows, problems, send]);
  panel.show('About you', [form]);
  return new Promise((resolve) => {
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      send.disabled = true;
      const answers = Object.fromEntries(fields.map((field, index) => [field.name, inputs[index].value.trim()]));
      const refused = await submit(answers);
      send.disabled = false;
      if (refused === null) {
        resolve();
        return;
      }
      problems.replaceChildren(...refused.map((text) => element('li', { textContent: text })));
      problems.hidden = false;
    });
  });
}

// False when the newcomer declined the consent; true once the server took
// the entry, submitted through submit(entry) as askFields describes.
export async function enterStudy(panel, description, submit) {
  const consented = description.consent !== null;
  if (consented && !(await askConsent(panel, description.consent))) return false;
  const entry = (answers) => ({ ...(consented ? { consent: true } : {}), answers });
  if (description.fields.length === 0) {
    const refused = await submit(entry({}));
    if (refused !== null) throw new Error(`the server refused the entry: ${refused.join('; ')}`);
    return true;
  }
  await askFields(panel, description.fields, (answers) => submit(entry(answers)));
  return true;
}
