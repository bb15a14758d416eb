// Draws the report page's plots with uPlot from the inline JSON: per node a
// feature plot, a signature plot and a prognosis plot over one time axis,
// with hover and zoom kept in step across the three.
(function () {
  'use strict';
  const script = document.getElementById('olbek-data');
  if (!script) return;
  const data = JSON.parse(script.textContent);
  const TIME_AXIS = 'time (input units)';
  // Axis text and grid readable on a dark page as on a light one.
  const DARK = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;
  const AXIS = DARK ? { stroke: '#e0e0e0', grid: { stroke: '#ffffff22' } }
                    : { stroke: '#212121', grid: { stroke: '#00000014' } };
  function axes(list) {
    return list.map(a => Object.assign({}, AXIS, a));
  }

  function flagColour(flag) {
    return data.flags[String(flag)] || data.unknownFlag;
  }

  function plotWidth(el) {
    return Math.max(480, el.clientWidth || 1200);
  }

  // The true RUL and the alpha cone around it, up to the failure time.
  function truthSeries(node) {
    const t = node.t, T = node.T, a = data.alpha;
    const truth = [], hi = [], lo = [];
    for (let i = 0; i < t.length; i++) {
      const r = T - t[i];
      const ok = r >= 0;
      truth.push(ok ? r : null);
      hi.push(ok ? r * (1 + a) : null);
      lo.push(ok ? r * (1 - a) : null);
    }
    return { truth, hi, lo };
  }

  // Fills the area under the SOH line, each stretch in the colour of its flag.
  function drawSohBand(u, sohIndex, flags) {
    const xs = u.data[0], soh = u.data[sohIndex];
    const ctx = u.ctx;
    const y0 = u.valToPos(0, 'pct', true);
    ctx.save();
    ctx.beginPath();
    ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
    ctx.clip();
    ctx.globalAlpha = 0.2;
    for (let i = 0; i < xs.length;) {
      let j = i;
      while (j + 1 < xs.length && flags[j + 1] === flags[i]) j++;
      const end = Math.min(j + 1, xs.length - 1);
      ctx.beginPath();
      ctx.moveTo(u.valToPos(xs[i], 'x', true), y0);
      for (let k = i; k <= end; k++) {
        const v = soh[k] == null ? 0 : soh[k];
        ctx.lineTo(u.valToPos(xs[k], 'x', true), u.valToPos(v, 'pct', true));
      }
      ctx.lineTo(u.valToPos(xs[end], 'x', true), y0);
      ctx.closePath();
      ctx.fillStyle = flagColour(flags[i]);
      ctx.fill();
      i = j + 1;
    }
    ctx.restore();
  }

  // A dashed level across the plot, such as the signature's 100 % failure level.
  function buildNode(node, section) {
    const holders = {};
    section.querySelectorAll('.plot').forEach(el => { holders[el.dataset.kind] = el; });
    const plots = [];
    let syncing = false;
    const t = node.t;

    function options(title, height, series, axisList, extra) {
      const o = {
        title: title,
        width: plotWidth(section),
        height: height,
        cursor: { sync: { key: 'node-' + node.k, setSeries: false }, drag: { x: true, y: false } },
        scales: { x: { time: false } },
        series: [{ label: 'time' }].concat(series),
        axes: axes([{ label: TIME_AXIS }].concat(axisList)),
        hooks: {
          // Zooming one plot zooms its two neighbours to the same time range.
          setScale: [(u, key) => {
            if (key !== 'x' || syncing) return;
            syncing = true;
            const { min, max } = u.scales.x;
            plots.forEach(p => { if (p !== u) p.setScale('x', { min, max }); });
            syncing = false;
          }],
        },
      };
      return Object.assign(o, extra || {});
    }

    plots.push(new uPlot(options('Feature', 220, [
      { label: 'DA raw', stroke: '#9e9e9e', width: 1 },
      { label: 'FD conditioned', stroke: '#1565c0', width: 2 },
      { label: 'FDNOM nominal', stroke: '#ef6c00', width: 2, dash: [8, 4] },
    ], [{ label: 'feature (input units)' }]), [t, node.da, node.fd, node.fdnom], holders.feature));

    const signature = options('Degradation signature', 200, [
      { label: 'FFS %', stroke: '#6a1b9a', width: 2 },
      { label: 'FFIN %', stroke: '#00897b', width: 2 },
    ], [{ label: '%' }]);
    signature.scales.y = { range: (u, lo, hi) => [Math.min(0, lo), Math.max(100, hi)] };
    signature.hooks.draw = [u => olbekDrawLevel(u, 100, 'y', '#b71c1c')];
    plots.push(new uPlot(signature, [t, node.ffs, node.ffin], holders.signature));

    const series = [
      { label: 'RUL', stroke: '#1565c0', width: 2 },
      { label: 'PH', stroke: '#8e24aa', width: 1.5, dash: [4, 3] },
    ];
    const columns = [t, node.rul, node.ph];
    const bands = [];
    if (node.p10) {
      // The ensemble's 10-90 % band around the unit's own RUL.
      series.push({ label: 'RUL P90', stroke: '#1565c0', width: 1, dash: [2, 3] });
      series.push({ label: 'RUL P10', stroke: '#1565c0', width: 1, dash: [2, 3] });
      columns.push(node.p90, node.p10);
      bands.push({ series: [columns.length - 2, columns.length - 1], fill: '#1565c022' });
    }
    if (node.T != null) {
      const tr = truthSeries(node);
      series.push({ label: 'true RUL', stroke: '#000', width: 1.5, dash: [10, 5] });
      series.push({ label: '+\u03b1', stroke: '#0003', width: 1 });
      series.push({ label: '\u2212\u03b1', stroke: '#0003', width: 1 });
      columns.push(tr.truth, tr.hi, tr.lo);
      bands.push({ series: [columns.length - 2, columns.length - 1], fill: '#00000014' });
    }
    series.push({ label: 'SOH %', stroke: '#2e7d32', width: 1.5, scale: 'pct' });
    columns.push(node.soh);
    const sohIndex = columns.length - 1;
    const prognosis = options('Prognosis: RUL, PH and SOH (band coloured by flag)', 260, series, [
      { label: 'RUL, PH (input units)' },
      { scale: 'pct', side: 1, label: 'SOH (%)', grid: { show: false } },
    ], { bands: bands });
    prognosis.scales.pct = { range: [0, 105] };
    prognosis.hooks.drawClear = [u => drawSohBand(u, sohIndex, node.flag)];
    // A unit under the alert threshold shows it across its RUL plot.
    if (node.alert != null) prognosis.hooks.draw = [u => olbekDrawLevel(u, node.alert, 'y', '#d32f2f')];
    plots.push(new uPlot(prognosis, columns, holders.prognosis));
    return plots;
  }

  const all = [];
  data.nodes.forEach(node => {
    const section = document.getElementById('node-' + node.k);
    if (section && node.t.length > 0) all.push({ section, plots: buildNode(node, section) });
  });

  let pending = 0;
  window.addEventListener('resize', () => {
    clearTimeout(pending);
    pending = setTimeout(() => {
      all.forEach(({ section, plots }) => plots.forEach(p => {
        p.setSize({ width: plotWidth(section), height: p.height });
      }));
    }, 150);
  });
})();
