// The consent text's Markdown as page elements, made only with
// createElement and textContent, so that nothing in the text can become
// markup or script: HTML in it is shown as the characters written.
// Understood: # to ### headings, paragraphs (blank lines between), lists
// ("- ", "* " or "1. "), **strong**, *emphasis* or _emphasis_, `code`, and
// [links](address) to http, https and mailto addresses, opened apart from
// the study's page.

const inlinePattern = /\*\*(.+?)\*\*|\*(.+?)\*|_(.+?)_|`(.+?)`|\[(.+?)\]\(([^)\s]+)\)/;
const safeLink = /^(https?:\/\/|mailto:)/i;

function appendInline(parent, text) {
  let rest = text;
  for (let match = inlinePattern.exec(rest); match; match = inlinePattern.exec(rest)) {
    parent.append(rest.slice(0, match.index));
    const [, strong, emphasis, underscored, code, label, address] = match;
    if (strong !== undefined || emphasis !== undefined || underscored !== undefined) {
      const element = document.createElement(strong !== undefined ? 'strong' : 'em');
      appendInline(element, strong ?? emphasis ?? underscored);
      parent.append(element);
    } else if (code !== undefined) {
      const element = document.createElement('code');
      element.textContent = code;
      parent.append(element);
    } else if (safeLink.test(address)) {
      const element = document.createElement('a');
      element.href = address;
      element.target = '_blank';
      element.rel = 'noopener noreferrer';
      appendInline(element, label);
      parent.append(element);
    } else {
      parent.append(match[0]);
    }
    rest = rest.slice(match.index + match[0].length);
  }
  parent.append(rest);
}

// The kind of block a line begins or continues.
function lineKind(line) {
  if (/^#{1,3}\s/.test(line)) return 'heading';
  if (/^[-*]\s+/.test(line)) return 'ul';
  if (/^\d+\.\s+/.test(line)) return 'ol';
  return line.trim() === '' ? 'blank' : 'text';
}

// The text's blocks: headings, paragraphs and lists of items.
function blocksOf(text) {
  const blocks = [];
  for (const line of text.replace(/\r\n?/g, '\n').split('\n')) {
    const kind = lineKind(line);
    const last = blocks.at(-1);
    if (kind === 'blank') {
      blocks.push(null);
    } else if (kind === 'heading') {
      const level = line.match(/^#+/)[0].length;
      blocks.push({ kind, level, text: line.slice(level).trim() });
    } else if (kind === 'ul' || kind === 'ol') {
      const item = line.replace(/^([-*]|\d+\.)\s+/, '');
      if (last?.kind === kind) last.items.push(item);
      else blocks.push({ kind, items: [item] });
    } else if (last?.kind === 'text') {
      last.text += ` ${line.trim()}`;
    } else if (last?.kind === 'ul' || last?.kind === 'ol') {
      last.items[last.items.length - 1] += ` ${line.trim()}`;
    } else {
      blocks.push({ kind, text: line.trim() });
    }
  }
  return blocks.filter((block) => block !== null);
}

export function markdownElements(text) {
  const fragment = document.createDocumentFragment();
  for (const block of blocksOf(text)) {
    if (block.kind === 'heading' || block.kind === 'text') {
      // The panel's own title is h1; the text's headings go below it.
      const element = document.createElement(block.kind === 'heading' ? `h${block.level + 1}` : 'p');
      appendInline(element, block.text);
      fragment.append(element);
    } else {
      const list = document.createElement(block.kind);
      for (const item of block.items) {
        const element = document.createElement('li');
        appendInline(element, item);
        list.append(element);
      }
      fragment.append(list);
    }
  }
  return fragment;
}

// Plain text as paragraphs, each line kept.
export function plainTextElements(text) {
  const fragment = document.createDocumentFragment();
  for (const paragraph of text.replace(/\r\n?/g, '\n').split(/\n\s*\n/)) {
    if (paragraph.trim() === '') continue;
    const element = document.createElement('p');
    element.textContent = paragraph;
    fragment.append(element);
  }
  return fragment;
}
