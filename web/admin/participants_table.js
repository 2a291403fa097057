// The table of participants: a row each, sorted by any column (a click on
// its heading, again to turn the order round) and narrowed by a text found
// in any cell and by status. Every text is set as text, never as markup.
export const columns = [
  { key: 'id', label: 'participant' },
  { key: 'link', label: 'link' },
  { key: 'status', label: 'status' },
  { key: 'started_at', label: 'start' },
  { key: 'last_activity', label: 'last activity' },
  { key: 'trials_complete', label: 'trials complete', number: true },
  { key: 'attempts', label: 'attempts', number: true },
  { key: 'completion_code', label: 'code' },
];

const cellText = (row, column) =>
  row[column.key] === null || row[column.key] === undefined ? '' : String(row[column.key]);

// Rows whose cells hold the text (any case) and whose status is the one chosen (any when empty).
export function filteredRows(rows, { text = '', status = '' }) {
  const wanted = text.trim().toLowerCase();
  return rows.filter(
    (row) =>
      (!status || row.status === status) &&
      (!wanted || columns.some((column) => cellText(row, column).toLowerCase().includes(wanted))),
  );
}

export function sortedRows(rows, { key, descending }) {
  const column = columns.find((entry) => entry.key === key) || columns[0];
  const compare = column.number
    ? (a, b) => (a[key] ?? -Infinity) - (b[key] ?? -Infinity)
    : (a, b) => cellText(a, column).localeCompare(cellText(b, column), undefined, { numeric: true });
  const sorted = [...rows].sort(compare);
  return descending ? sorted.reverse() : sorted;
}

export class ParticipantsTable {
  constructor({ table, filter, statusFilter, count }) {
    Object.assign(this, { table, filter, statusFilter, count });
    this.rows = [];
    this.order = { key: 'started_at', descending: false };
    this.drawHeader();
    filter.addEventListener('input', () => this.drawBody());
    statusFilter.addEventListener('change', () => this.drawBody());
  }

  drawHeader() {
    const header = this.table.tHead.rows[0];
    header.replaceChildren(
      ...columns.map((column) => {
        const cell = document.createElement('th');
        cell.dataset.key = column.key;
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = column.label;
        button.addEventListener('click', () => this.sortBy(column.key));
        cell.append(button);
        return cell;
      }),
    );
  }

  sortBy(key) {
    this.order = { key, descending: this.order.key === key && !this.order.descending };
    this.drawBody();
  }

  show(rows, statuses) {
    this.rows = rows;
    const chosen = this.statusFilter.value;
    this.statusFilter.replaceChildren(
      new Option('any', ''),
      ...statuses.map((status) => new Option(status, status, false, status === chosen)),
    );
    this.drawBody();
  }

  rowOf(row) {
    const line = document.createElement('tr');
    line.className = `status-${row.status}`;
    for (const column of columns) {
      const cell = line.insertCell();
      if (column.number) cell.className = 'number';
      if (column.key === 'id') {
        const link = document.createElement('a');
        link.href = `#participant=${encodeURIComponent(row.id)}`;
        link.textContent = row.id;
        cell.append(link);
      } else {
        cell.textContent = cellText(row, column);
      }
    }
    return line;
  }

  drawBody() {
    for (const cell of this.table.tHead.rows[0].cells) {
      if (cell.dataset.key === this.order.key)
        cell.setAttribute('aria-sort', this.order.descending ? 'descending' : 'ascending');
      else cell.removeAttribute('aria-sort');
    }
    const shown = sortedRows(
      filteredRows(this.rows, { text: this.filter.value, status: this.statusFilter.value }),
      this.order,
    );
    this.table.tBodies[0].replaceChildren(...shown.map((row) => this.rowOf(row)));
    this.count.textContent = `${shown.length} of ${this.rows.length} participants`;
  }
}
