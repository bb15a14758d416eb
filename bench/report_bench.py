#!/usr/bin/env python3
"""Report benchmark: fleets of 24, 240 and 2,400 units of ROWS rows (10,000 by
default), made and run by tests/report/make_fleet.py, then `olbek report
ROOT` over each. Prints, per fleet: the report's write time (wall, best of
--repeat), the fleet page's size, the system pages' total and largest size,
the fleet page's open time in headless Chromium (navigation start to the end
of the load event, as the page measures it, and the JS heap then), and what
embedding every unit's three plots compressed in the fleet page would weigh
(the largest system page's plot data, deflated, per unit, times the units).

    report_bench.py --program UD_OLBEK --tool olbek [--rows N] [--units 24,240,2400]
                    [--scratch DIR] [--keep]

Everything goes to a scratch directory outside the repository (removed at
the end unless --keep). bench/report_bench.sh builds and runs it."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_FLEET = os.path.join(HERE, "..", "tests", "report", "make_fleet.py")

# Appended to a copy of the fleet page: how long it took to open, and the heap.
TIMING = """<script>
window.addEventListener('load', () => setTimeout(() => {
  const t = performance.timing;
  const pre = document.createElement('pre');
  pre.id = 'timing';
  pre.textContent = JSON.stringify({
    load_ms: t.loadEventEnd - t.navigationStart,
    dom_ms: t.domContentLoadedEventEnd - t.navigationStart,
    heap_mb: performance.memory ? performance.memory.usedJSHeapSize / 1048576 : null,
    rows: document.querySelectorAll('#fleet tbody tr').length,
  });
  document.body.appendChild(pre);
}, 0));
</script>
"""


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def open_page(browser, page, profile):
    probe = page + ".timing.html"
    with open(page, encoding="utf-8") as f, open(probe, "w", encoding="utf-8") as out:
        out.write(f.read() + TIMING)
    cmd = [browser, "--headless", "--disable-gpu", "--enable-precise-memory-info",
           "--user-data-dir=" + profile, "--dump-dom", "file://" + probe]
    if os.geteuid() == 0:
        cmd.insert(1, "--no-sandbox")
    start = time.monotonic()
    done = subprocess.run(cmd, capture_output=True, text=True)
    wall = time.monotonic() - start
    m = re.search(r'<pre id="timing">(.*?)</pre>', done.stdout)
    os.remove(probe)
    if not m:
        return None, wall
    return json.loads(m.group(1).replace("&quot;", '"')), wall


def embedded_estimate(pages, units):
    """Bytes the plot data of `units` units would take deflated, from the largest system page."""
    largest = max(pages, key=os.path.getsize)
    text = open(largest, encoding="utf-8").read()
    m = re.search(r'<script type="application/json" id="olbek-data">(.*?)</script>', text, re.S)
    data = json.loads(m.group(1))
    per_unit = len(zlib.compress(m.group(1).encode(), 6)) / max(1, len(data["nodes"]))
    return per_unit, per_unit * units


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--program", required=True)
    p.add_argument("--tool", required=True)
    p.add_argument("--rows", type=int, default=10000)
    p.add_argument("--units", default="24,240,2400")
    p.add_argument("--repeat", type=int, default=2)
    p.add_argument("--jobs", type=int, default=6)
    p.add_argument("--scratch")
    p.add_argument("--keep", action="store_true")
    a = p.parse_args()
    scratch = a.scratch or tempfile.mkdtemp(prefix="olbek-report-bench-")
    browser = chromium()
    results = []
    try:
        for units in [int(u) for u in a.units.split(",")]:
            root = os.path.join(scratch, "root%d" % units)
            pages = os.path.join(scratch, "pages%d" % units)
            shutil.rmtree(root, ignore_errors=True)
            shutil.rmtree(pages, ignore_errors=True)
            os.makedirs(pages)
            start = time.monotonic()
            subprocess.run([sys.executable, MAKE_FLEET, root, "--program", a.program, "--systems",
                            str(units // 24), "--units", "24", "--rows", str(a.rows), "--jobs",
                            str(a.jobs)], check=True)
            made = time.monotonic() - start
            best = None
            for _ in range(a.repeat):
                start = time.monotonic()
                subprocess.run([a.tool, "report", root, "-o", "fleet.html"], cwd=pages, check=True)
                took = time.monotonic() - start
                best = took if best is None else min(best, took)
            fleet = os.path.join(pages, "fleet.html")
            systems = [os.path.join(pages, f) for f in os.listdir(pages)
                       if f.startswith("fleet-") and f.endswith(".html")]
            per_unit, embedded = embedded_estimate(systems, units)
            timing, wall = open_page(browser, fleet, os.path.join(scratch, "profile")) if browser else (None, 0)
            results.append({
                "units": units, "rows": a.rows, "made_s": made, "write_s": best,
                "fleet_mb": os.path.getsize(fleet) / 1e6,
                "systems_mb": sum(os.path.getsize(s) for s in systems) / 1e6,
                "largest_system_mb": max(os.path.getsize(s) for s in systems) / 1e6,
                "embedded_mb": embedded / 1e6, "embedded_per_unit_kb": per_unit / 1e3,
                "open": timing, "browser_wall_s": wall,
            })
            if not a.keep:
                shutil.rmtree(root, ignore_errors=True)
    finally:
        if not a.keep and not a.scratch:
            shutil.rmtree(scratch, ignore_errors=True)
    print("%6s %6s %8s %9s %10s %11s %9s %9s %9s %12s" % (
        "units", "rows", "write s", "fleet MB", "systems MB", "largest MB", "open ms", "heap MB",
        "table", "embedded MB"))
    for r in results:
        o = r["open"] or {}
        print("%6d %6d %8.2f %9.2f %10.1f %11.2f %9s %9s %9s %12.1f" % (
            r["units"], r["rows"], r["write_s"], r["fleet_mb"], r["systems_mb"],
            r["largest_system_mb"], o.get("load_ms", "-"),
            "%.1f" % o["heap_mb"] if o.get("heap_mb") is not None else "-", o.get("rows", "-"),
            r["embedded_mb"]))
    print(json.dumps(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
