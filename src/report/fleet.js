// The unit table of the report pages: its rows, which wait in a template,
// shown a few hundred at a time (every one on request); sorting by any
// column (a click on its heading, again to reverse); filtering (the search
// box and the flag filter); and a unit opened by a click on its row, which
// draws its RUL plot (RUL, the 10-90 % band, the true RUL, the alert
// threshold, SOH) with uPlot from the inline data, parsed on first opening.
// A dashed level line across a uPlot plot at `value` on `scale` (a threshold:
// the alert RUL, the signature's 100 %). Both pages' scripts draw with it;
// this script comes first on each.
function olbekDrawLevel(u, value, scale, colour) {
  const y = u.valToPos(value, scale, true);
  if (y < u.bbox.top || y > u.bbox.top + u.bbox.height) return;
  const ctx = u.ctx;
  ctx.save();
  ctx.strokeStyle = colour;
  ctx.setLineDash([6, 4]);
  ctx.lineWidth = 1.5 * devicePixelRatio;
  ctx.beginPath();
  ctx.moveTo(u.bbox.left, y);
  ctx.lineTo(u.bbox.left + u.bbox.width, y);
  ctx.stroke();
  ctx.restore();
}

(function () {
  'use strict';
  const table = document.getElementById('fleet');
  if (!table) return;
  const body = table.tBodies[0];
  const heads = Array.from(table.tHead.rows[0].cells);
  const rows = Array.from(document.getElementById('unit-rows').content.querySelectorAll('tr'));
  const search = document.getElementById('unit-search');
  const flagFilter = document.getElementById('flag-filter');
  const shown = document.getElementById('unit-count');
  const showAll = document.getElementById('show-all');
  const SHOWN_AT_FIRST = 300;
  let limit = SHOWN_AT_FIRST;
  let order = rows.slice();
  let data = null;

  function cellKey(row, col, kind) {
    const cell = row.cells[col];
    if (cell.dataset.v !== undefined) return Number(cell.dataset.v);
    const text = cell.textContent.trim();
    if (kind !== 'num') return text.toLowerCase();
    const v = parseFloat(text);
    return isNaN(v) ? Infinity : v;
  }

  function closeAll() {
    body.querySelectorAll('tr.detail').forEach(d => d.remove());
    rows.forEach(r => r.classList.remove('open'));
  }

  function matches(r, words, flag) {
    const text = r.dataset.text || (r.dataset.text = r.textContent.toLowerCase());
    const flagOk = !flag || (flag === 'alert' ? r.classList.contains('alert') : r.dataset.flag === flag);
    return flagOk && words.every(w => text.includes(w));
  }

  // Shows the rows that match the search and the flag, in the order of the moment.
  function render() {
    closeAll();
    const words = search.value.trim().toLowerCase().split(/\s+/).filter(w => w);
    const flag = flagFilter.value;
    const found = order.filter(r => matches(r, words, flag));
    const frag = document.createDocumentFragment();
    found.slice(0, limit).forEach(r => frag.appendChild(r));
    body.replaceChildren(frag);
    const n = Math.min(found.length, limit);
    shown.textContent = (n < found.length ? n + ' shown of ' : '') + found.length + ' of ' +
        rows.length + ' units';
    showAll.hidden = n >= found.length;
  }

  let sortedBy = -1, direction = 1;
  heads.forEach((th, col) => {
    const kind = th.dataset.sort;
    if (!kind) return;
    th.classList.add('sortable');
    th.addEventListener('click', () => {
      direction = sortedBy === col ? -direction : 1;
      sortedBy = col;
      heads.forEach(h => h.removeAttribute('aria-sort'));
      th.setAttribute('aria-sort', direction > 0 ? 'ascending' : 'descending');
      const keyed = order.map((r, i) => ({ r, i, k: cellKey(r, col, kind) }));
      keyed.sort((a, b) => (a.k < b.k ? -direction : a.k > b.k ? direction : a.i - b.i));
      order = keyed.map(e => e.r);
      render();
    });
  });

  search.addEventListener('input', render);
  flagFilter.addEventListener('change', render);
  showAll.addEventListener('click', () => {
    limit = Infinity;
    render();
  });
  render();

  function colours() {
    const dark = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;
    return dark ? { fg: '#e0e0e0', grid: '#ffffff22', rul: '#64b5f6', truth: '#eeeeee', band: '#64b5f633' }
                : { fg: '#212121', grid: '#00000014', rul: '#1565c0', truth: '#000000', band: '#1565c022' };
  }

  function drawUnit(holder, unit, alert) {
    const c = colours();
    const series = [{ label: 'time' }, { label: 'RUL', stroke: c.rul, width: 2 }];
    const columns = [unit.t, unit.rul];
    const bands = [];
    if (unit.p10) {
      series.push({ label: 'RUL P90', stroke: c.rul, width: 1, dash: [2, 3] });
      series.push({ label: 'RUL P10', stroke: c.rul, width: 1, dash: [2, 3] });
      columns.push(unit.p90, unit.p10);
      bands.push({ series: [2, 3], fill: c.band });
    }
    if (unit.T != null) {
      series.push({ label: 'true RUL', stroke: c.truth, width: 1.5, dash: [10, 5] });
      columns.push(unit.t.map(t => (unit.T - t >= 0 ? unit.T - t : null)));
    }
    series.push({ label: 'SOH %', stroke: '#2e7d32', width: 1.5, scale: 'pct' });
    columns.push(unit.soh);
    series.forEach((s, i) => { if (i > 0) s.points = { show: false }; });
    const axis = { stroke: c.fg, grid: { stroke: c.grid } };
    const opts = {
      title: unit.name + ': RUL' + (alert != null ? ' (alert below ' + alert + ')' : ''),
      width: Math.max(480, table.clientWidth - 40),
      height: 220,
      scales: { x: { time: false }, pct: { range: [0, 105] } },
      series: series,
      bands: bands,
      axes: [Object.assign({ label: 'time (input units)' }, axis),
             Object.assign({ label: 'RUL (input units)' }, axis),
             Object.assign({ scale: 'pct', side: 1, label: 'SOH (%)', grid: { show: false } }, axis)],
      hooks: {
        draw: [u => { if (alert != null) olbekDrawLevel(u, alert, 'y', '#d32f2f'); }],
      },
    };
    return new uPlot(opts, columns, holder);
  }

  body.addEventListener('click', e => {
    if (e.target.closest('a')) return;
    const row = e.target.closest('tr');
    if (!row || row.classList.contains('detail')) return;
    const open = row.classList.contains('open');
    closeAll();
    if (open) return;
    if (!data) data = JSON.parse(document.getElementById('olbek-units').textContent);
    const unit = data.units[Number(row.dataset.j)];
    const detail = document.createElement('tr');
    detail.className = 'detail';
    const cell = detail.insertCell();
    cell.colSpan = row.cells.length;
    const holder = document.createElement('div');
    holder.className = 'unit-plot';
    cell.appendChild(holder);
    row.after(detail);
    row.classList.add('open');
    const marked = row.classList.contains('alert') && data.alert != null ? data.alert : null;
    drawUnit(holder, unit, marked);
  });
})();
