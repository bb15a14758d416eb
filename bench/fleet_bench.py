#!/usr/bin/env python3
"""Fleet benchmark: a seeded fleet of UNITS units x LINES lines, split with
`olbek fleet split` into systems of 24 nodes, then built and run to the end
of data by `olbek fleet run --build` twice, with -j 1 and with -j CORES.
Prints each wall time (the whole command, and the span of its jobs in GNU
parallel's joblog), the speed-up and its share of the ideal (CORES).

The data, the root and every output go to a scratch directory outside the
repository (removed at the end unless --keep)."""

import argparse
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time


def write_unit(job):
    """One unit's input: a noisy feature near 100 whose rise starts at a
    seeded time, one 'DT DA' line per cycle."""
    path, unit, lines, seed = job
    rng = random.Random(seed * 100003 + unit)
    onset = rng.randint(lines // 5, lines // 2)
    rate = rng.uniform(20.0, 60.0) / (lines - onset)
    out = []
    for t in range(1, lines + 1):
        wear = rate * (t - onset) if t > onset else 0.0
        out.append("%d %.4f\n" % (t, 100.0 + wear + rng.gauss(0.0, 0.3)))
    with open(path, "w") as f:
        f.write("".join(out))


def generate(data, units, lines, seed, procs):
    os.makedirs(data, exist_ok=True)
    jobs = [(os.path.join(data, "unit%d.txt" % u), u, lines, seed) for u in range(1, units + 1)]
    with multiprocessing.Pool(procs) as pool:
        pool.map(write_unit, jobs, chunksize=16)
    with open(os.path.join(data, "fleet.csv"), "w") as f:
        f.write("unit_id,input_file\n")
        for u in range(1, units + 1):
            f.write("%d,unit%d.txt\n" % (u, u))
    with open(os.path.join(data, "ndef.txt"), "w") as f:
        f.write("FDCPTS = 10\nFDPTS = 3\n")


def joblog_span(root):
    """Seconds from the first job's start to the last job's end."""
    starts, ends = [], []
    with open(os.path.join(root, "OLBEK/DATA/LOG/FLEET_JOBLOG.txt")) as f:
        next(f)
        for line in f:
            fields = line.split("\t")
            start, runtime = float(fields[2]), float(fields[3])
            starts.append(start)
            ends.append(start + runtime)
    return max(ends) - min(starts)


def fleet_run(olbek, root, jobs):
    t0 = time.monotonic()
    proc = subprocess.run([olbek, "fleet", "run", root, "--build", "-j", str(jobs)],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)
    wall = time.monotonic() - t0
    if proc.returncode > 4:
        sys.exit("fleet run -j %d ended with status %d:\n%s%s" %
                 (jobs, proc.returncode, proc.stdout[-3000:], proc.stderr))
    last = proc.stdout.strip().splitlines()[-1]
    return wall, joblog_span(root), last


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--olbek", default="build-bench/olbek")
    ap.add_argument("--units", type=int, default=2400)
    ap.add_argument("--lines", type=int, default=10000)
    ap.add_argument("--jobs", type=int, default=os.cpu_count(),
                    help="jobs of the parallel run (default: all cores, %d)" % os.cpu_count())
    ap.add_argument("--repeat", type=int, default=1,
                    help="runs per -j value; the fastest counts (the machine may be shared)")
    ap.add_argument("--seed", type=int, default=16)
    ap.add_argument("--scratch", default=None,
                    help="directory for the data and the root (default: a new one in $TMPDIR)")
    ap.add_argument("--keep", action="store_true", help="keep the scratch directory")
    a = ap.parse_args()
    if a.lines > 10001:
        sys.exit("--lines: at most 10001, so that one run takes every node to its end of data")
    if shutil.which("parallel") is None:
        sys.exit("GNU parallel is missing: scripts/setup.sh installs it")

    scratch = a.scratch or tempfile.mkdtemp(prefix="olbek-fleet-bench-")
    os.makedirs(scratch, exist_ok=True)
    data, root = os.path.join(scratch, "data"), os.path.join(scratch, "root")
    try:
        print("scratch %s; load average %.1f %.1f %.1f on %d cores" %
              ((scratch,) + os.getloadavg() + (os.cpu_count(),)), flush=True)
        t0 = time.monotonic()
        generate(data, a.units, a.lines, a.seed, a.jobs)
        print("generated %d units x %d lines in %s (%.1f s)" %
              (a.units, a.lines, data, time.monotonic() - t0), flush=True)
        shutil.rmtree(root, ignore_errors=True)
        subprocess.run([a.olbek, "fleet", "split", root, os.path.join(data, "fleet.csv"),
                        "--ndef", os.path.join(data, "ndef.txt")], check=True,
                       stdout=subprocess.DEVNULL)
        systems = len(os.listdir(os.path.join(root, "OLBEK/DEFS/SDEF")))
        pairs = a.units * a.lines
        results = []
        for jobs in (1, a.jobs):
            best = None
            for _ in range(a.repeat):
                wall, span, last = fleet_run(a.olbek, root, jobs)
                print("-j %-3d wall %8.2f s (jobs %8.2f s)  %6.2f M pairs/s   %s" %
                      (jobs, wall, span, pairs / wall / 1e6, last), flush=True)
                best = (jobs, wall, span) if best is None else \
                    (jobs, min(best[1], wall), min(best[2], span))
            results.append(best)
        (_, wall1, span1), (jobs, walln, spann) = results
        print("%d systems on %d jobs: speed-up %.2f (wall), %.2f (jobs); %.2f and %.2f of %d" %
              (systems, jobs, wall1 / walln, span1 / spann, wall1 / walln / jobs,
               span1 / spann / jobs, jobs))
    finally:
        if a.keep:
            print("kept %s" % scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
