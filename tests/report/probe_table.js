// Appended to a copy of a report page by the browser test: sorts, filters
// and opens a unit the way an operator would (clicks and typing), checks
// each result against what the table's own cells say, and writes the
// results as JSON into <pre id="probe"> for the test to read from the DOM.
// The last step leaves one unit open, so a screenshot shows its RUL plot.
window.addEventListener('load', () => setTimeout(() => {
  'use strict';
  const results = [];
  const check = (name, ok, detail) => results.push({ name, ok: !!ok, detail: String(detail || '') });
  const table = document.getElementById('fleet');
  const heads = Array.from(table.tHead.rows[0].cells).map(c => c.textContent.trim());
  const col = name => heads.indexOf(name);
  const visible = () => Array.from(table.tBodies[0].rows).filter(r => !r.hidden && !r.classList.contains('detail'));
  const num = (r, name) => parseFloat(r.cells[col(name)].textContent.replace(/^\u26a0/, ''));
  const ordered = (values, dir) => values.every((v, i) => i === 0 || dir * (v - values[i - 1]) >= 0);

  // Sorting: a click on RUL sorts by it, a second click reverses it.
  const rulHead = table.tHead.rows[0].cells[col('RUL')];
  rulHead.click();
  let ruls = visible().map(r => num(r, 'RUL'));
  check('sort by RUL ascending', ordered(ruls, 1), ruls.slice(0, 8));
  rulHead.click();
  ruls = visible().map(r => num(r, 'RUL'));
  check('sort by RUL descending', ordered(ruls, -1), ruls.slice(0, 8));
  const unitHead = table.tHead.rows[0].cells[col('Unit')];
  unitHead.click();
  const names = visible().map(r => r.cells[col('Unit')].textContent.trim());
  const sortedNames = names.slice().sort((a, b) => a.toLowerCase() < b.toLowerCase() ? -1 : a.toLowerCase() > b.toLowerCase() ? 1 : 0);
  check('sort by unit name', names.join() === sortedNames.join(), names.slice(0, 5));

  // Filtering: the search box keeps the rows whose text holds every word.
  const search = document.getElementById('unit-search');
  const all = visible().length;
  const target = names[Math.floor(names.length / 2)];
  search.value = target;
  search.dispatchEvent(new Event('input'));
  let shown = visible();
  check('search by unit name', shown.length >= 1 && shown.every(r => r.textContent.includes(target)),
        shown.length + ' rows for ' + target);
  search.value = '';
  search.dispatchEvent(new Event('input'));
  check('search cleared', visible().length === all, visible().length + ' of ' + all);

  // The flag filter keeps exactly the rows of that flag.
  const flags = visible().map(r => r.cells[col('Flag')].textContent.trim());
  const flag = flags[0];
  const filter = document.getElementById('flag-filter');
  filter.value = flag;
  filter.dispatchEvent(new Event('change'));
  shown = visible();
  const expected = flags.filter(f => f === flag).length;
  check('flag filter', shown.length === expected && shown.every(r => r.cells[col('Flag')].textContent.trim() === flag),
        shown.length + ' rows of flag ' + flag + ', expected ' + expected);
  filter.value = '';
  filter.dispatchEvent(new Event('change'));

  // Opening a unit: a click on its row draws its RUL plot below it.
  const row = visible()[0];
  row.cells[col('RUL')].click();
  const detail = row.nextElementSibling;
  const canvas = detail && detail.classList.contains('detail') ? detail.querySelector('.uplot canvas') : null;
  check('unit opened', canvas !== null, detail ? detail.className : 'no row after it');
  // uPlot draws on the next frame.
  setTimeout(() => {
    let inked = 0;
    if (canvas) {
      const px = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      for (let i = 3; i < px.length; i += 4) inked += px[i] > 0 ? 1 : 0;
    }
    check('unit plot drawn', inked > 500, inked + ' inked pixels');
    const pre = document.createElement('pre');
    pre.id = 'probe';
    pre.textContent = JSON.stringify(results);
    document.body.appendChild(pre);
    row.scrollIntoView();
  }, 300);
}, 50));
