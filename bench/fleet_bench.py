#!/usr/bin/env python3
"""Fleet benchmark: a seeded fleet of UNITS units x LINES lines, split with
`olbek fleet split` into systems of 24 nodes, built and run to the end of
data in several ways, one after another in each round (interleaved, so that
other work on the machine moves every way alike):

  fleet -j 1        `olbek fleet run --build -j 1` (each system on every core)
  fleet -j 1 t1     the same with OLBEK_THREADS=1 (one core per job)
  fleet -j N        `olbek fleet run --build -j N` (N: all cores), its default
                    thread share
  fleet -j 2N t1    twice as many jobs as cores, one thread each
  fleet G roots     the fleet split with `fleet split --roots G` (one root
                    per group of systems) and run as one fleet, -j N; also
                    at -j 2N (one thread each) and -j N/2 (its default share)
  base -j 1 t1/-j N the first and third with another olbek (--olbek-base,
                    e.g. a build of main), for a before/after in one series
  direct -j 1 t1    one UD_OLBEK process at a time, one thread, started by
                    this script
  direct 1 root     N UD_OLBEK processes at a time over the one root's
                    systems, started by this script (no GNU parallel)
  direct G roots    the same over the G roots, so that the systems of a
                    group share their checkpoint and output directories
                    only with each other
  fixed -j 1 t1/-j N  the same fleet with 2 lines per unit: the per-system
                    cost that does not depend on the pairs
  parallel true     GNU parallel running `true` once per system, -j N, with
                    the options `olbek fleet run` gives it: its dispatch alone
  ceiling           N single-threaded processes at once, each on one system
                    of its own root (separate data), against one alone:
                    what the machine gives independent work of this shape

Prints each way's wall time (best of the rounds, and the median), pairs per
second, its ratio to `-j 1 t1` and to `-j 1`, the mean wall time of one
system (GNU parallel's joblog, or this script's own clock), the CPU time
and the voluntary and involuntary context switches of all processes per
system, then where a system's time goes (fixed cost against pairs) and the
speed-ups as a share of the ceiling.

The data, the roots and every output go to a scratch directory outside the
repository (removed at the end unless --keep); --scratch /dev/shm/x puts it
on a tmpfs, a directory on a disk measures the disk."""

import argparse
import multiprocessing
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

NODES_PER_SDEF = 24


def write_unit(job):
    """One unit's input: a noisy feature near 100 whose rise starts at a
    seeded time, one 'DT DA' line per cycle."""
    path, unit, lines, seed = job
    rng = random.Random(seed * 100003 + unit)
    onset = rng.randint(lines // 5, max(lines // 5, lines // 2))
    rate = rng.uniform(20.0, 60.0) / max(1, lines - onset)
    out = []
    for t in range(1, lines + 1):
        wear = rate * (t - onset) if t > onset else 0.0
        out.append("%d %.4f\n" % (t, 100.0 + wear + rng.gauss(0.0, 0.3)))
    with open(path, "w") as f:
        f.write("".join(out))


def write_table(path, units):
    with open(path, "w") as f:
        f.write("unit_id,input_file\n")
        for u in units:
            f.write("%d,unit%d.txt\n" % (u, u))


def generate(data, units, lines, seed, procs):
    """The units' inputs, the NDEF template and the fleet's table."""
    os.makedirs(data, exist_ok=True)
    jobs = [(os.path.join(data, "unit%d.txt" % u), u, lines, seed) for u in range(1, units + 1)]
    with multiprocessing.Pool(procs) as pool:
        pool.map(write_unit, jobs, chunksize=16)
    write_table(os.path.join(data, "fleet.csv"), range(1, units + 1))
    with open(os.path.join(data, "ndef.txt"), "w") as f:
        f.write("FDCPTS = 10\nFDPTS = 3\n")


def split(olbek, root, table, data, extra=()):
    shutil.rmtree(root, ignore_errors=True)
    subprocess.run([olbek, "fleet", "split", root, table, "--ndef", os.path.join(data, "ndef.txt")]
                   + list(extra), check=True, stdout=subprocess.DEVNULL)
    if extra:
        return []
    return sorted(f[:-4] for f in os.listdir(os.path.join(root, "OLBEK/DEFS/SDEF")))


def environment(threads):
    env = dict(os.environ)
    env.pop("OLBEK_THREADS", None)
    if threads is not None:
        env["OLBEK_THREADS"] = str(threads)
    return env


class Usage:
    """CPU time and context switches of the children waited for meanwhile."""

    def __enter__(self):
        self.before = resource.getrusage(resource.RUSAGE_CHILDREN)
        return self

    def __exit__(self, *exc):
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        b = self.before
        self.cpu = after.ru_utime + after.ru_stime - b.ru_utime - b.ru_stime
        self.vcsw = after.ru_nvcsw - b.ru_nvcsw
        self.ivcsw = after.ru_nivcsw - b.ru_nivcsw


def joblog_runtimes(roots):
    times = []
    for root in roots:
        with open(os.path.join(root, "OLBEK/DATA/LOG/FLEET_JOBLOG.txt")) as f:
            next(f)
            times += [float(line.split("\t")[3]) for line in f]
    return times


def fleet_run(olbek, roots, jobs, threads):
    """`olbek fleet run ROOTS --build -j JOBS`: (wall, per-system seconds, usage)."""
    roots = [roots] if isinstance(roots, str) else roots
    os.sync()
    with Usage() as use:
        t0 = time.perf_counter()
        proc = subprocess.run([olbek, "fleet", "run"] + roots + ["--build", "-j", str(jobs)],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              env=environment(threads))
        wall = time.perf_counter() - t0
    if proc.returncode > 4:
        sys.exit("fleet run -j %d ended with status %d:\n%s%s" %
                 (jobs, proc.returncode, proc.stdout[-3000:], proc.stderr))
    return wall, joblog_runtimes(roots), use


def direct(program, work, jobs, threads=1):
    """Runs every (root, sdef) of `work` as a build run to the end of data,
    `jobs` processes at a time: (wall, per-system seconds, usage)."""
    env = environment(threads)
    todo = list(work)
    lock = threading.Lock()
    times, failed = [], []

    def lane():
        while True:
            with lock:
                if not todo:
                    return
                root, sdef = todo.pop(0)
            t0 = time.perf_counter()
            rc = subprocess.call([program, sdef, "2", "10001", "1", root],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env)
            with lock:
                times.append(time.perf_counter() - t0)
                if rc > 4:
                    failed.append("%s %s: status %d" % (root, sdef, rc))

    os.sync()
    with Usage() as use:
        t0 = time.perf_counter()
        lanes = [threading.Thread(target=lane) for _ in range(jobs)]
        for t in lanes:
            t.start()
        for t in lanes:
            t.join()
        wall = time.perf_counter() - t0
    if failed:
        sys.exit("direct run failed: " + "; ".join(failed[:5]))
    return wall, times, use


def parallel_true(jobs, systems, joblog):
    """GNU parallel as `olbek fleet run` calls it, running `true` per system."""
    with Usage() as use:
        t0 = time.perf_counter()
        subprocess.run(["parallel", "--will-cite", "--halt", "never", "--tag", "--joblog", joblog,
                        "-j", str(jobs), "-q", "true", ":::"] + ["S%d" % s for s in range(systems)],
                       check=True, stdout=subprocess.DEVNULL)
        wall = time.perf_counter() - t0
    return wall, [wall / systems], use


class Way:
    def __init__(self, name, pairs, systems, run):
        self.name, self.pairs, self.systems, self.run = name, pairs, systems, run
        self.walls, self.per_system, self.cpu, self.vcsw, self.ivcsw = [], [], [], [], []

    def sample(self):
        wall, times, use = self.run()
        self.walls.append(wall)
        self.per_system.append(statistics.mean(times))
        self.cpu.append(use.cpu)
        self.vcsw.append(use.vcsw / self.systems)
        self.ivcsw.append(use.ivcsw / self.systems)
        return wall

    def best(self):
        return min(self.walls)


def main():
    cores = len(os.sched_getaffinity(0))
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--olbek", default="build-bench/olbek")
    ap.add_argument("--olbek-base", default=None,
                    help="another olbek (e.g. a build of main) whose fleet run is measured "
                         "beside this one: base -j 1 t1, base -j N")
    ap.add_argument("--program", default=None, help="UD_OLBEK (default: the one beside olbek)")
    ap.add_argument("--units", type=int, default=2400)
    ap.add_argument("--lines", type=int, default=2000)
    ap.add_argument("--jobs", type=int, default=cores,
                    help="jobs of the parallel ways (default: all cores, %d)" % cores)
    ap.add_argument("--groups", type=int, default=None,
                    help="roots of the per-group way (default: --jobs)")
    ap.add_argument("--rounds", type=int, default=3, help="rounds of every way (best and median)")
    ap.add_argument("--only", default=None,
                    help="comma-separated names of the ways to run (e.g. 'fleet -j 1 t1,direct G roots')")
    ap.add_argument("--seed", type=int, default=16)
    ap.add_argument("--gen-procs", type=int, default=min(6, cores),
                    help="processes that generate the data (not timed)")
    ap.add_argument("--scratch", default=None,
                    help="directory for the data and the roots (default: a new one in $TMPDIR)")
    ap.add_argument("--keep", action="store_true", help="keep the scratch directory")
    a = ap.parse_args()
    if a.lines > 10001:
        sys.exit("--lines: at most 10001, so that one run takes every node to its end of data")
    if shutil.which("parallel") is None:
        sys.exit("GNU parallel is missing: scripts/setup.sh installs it")
    program = a.program or os.path.join(os.path.dirname(os.path.abspath(a.olbek)), "UD_OLBEK")
    groups = a.groups or a.jobs
    n = a.jobs

    scratch = a.scratch or tempfile.mkdtemp(prefix="olbek-fleet-bench-")
    os.makedirs(scratch, exist_ok=True)
    try:
        fs_type = subprocess.run(["stat", "-f", "-c", "%T", scratch], capture_output=True,
                                 text=True).stdout.strip()
        print("scratch %s (%s); load average %.1f %.1f %.1f on %d cores" %
              ((scratch, fs_type) + os.getloadavg() + (cores,)), flush=True)
        t0 = time.monotonic()
        data, tiny = os.path.join(scratch, "data"), os.path.join(scratch, "tiny")
        generate(data, a.units, a.lines, a.seed, a.gen_procs)
        generate(tiny, a.units, 2, a.seed, a.gen_procs)
        root, tiny_root = os.path.join(scratch, "root"), os.path.join(scratch, "tiny-root")
        sdefs = split(a.olbek, root, os.path.join(data, "fleet.csv"), data)
        split(a.olbek, tiny_root, os.path.join(tiny, "fleet.csv"), tiny)
        groups_dir = os.path.join(scratch, "groups")
        split(a.olbek, groups_dir, os.path.join(data, "fleet.csv"), data, ["--roots", str(groups)])
        group_roots = sorted(os.path.join(groups_dir, g) for g in os.listdir(groups_dir))
        group_work = [[(g, s[:-4]) for s in sorted(os.listdir(os.path.join(g, "OLBEK/DEFS/SDEF")))]
                      for g in group_roots]
        print("generated %d units x %d lines, %d systems, %d group roots (%.1f s)" %
              (a.units, a.lines, len(sdefs), len(group_work), time.monotonic() - t0), flush=True)

        systems, pairs = len(sdefs), a.units * a.lines
        whole = [(root, s) for s in sdefs]
        grouped = [w for g in group_work for w in g]
        # Each lane takes a whole group's systems in turn: one lane per root.
        grouped.sort(key=lambda w: (int(w[1][1:]), w[0]))
        ways = [
            Way("fleet -j 1", pairs, systems, lambda: fleet_run(a.olbek, root, 1, None)),
            Way("fleet -j 1 t1", pairs, systems, lambda: fleet_run(a.olbek, root, 1, 1)),
            Way("fleet -j N", pairs, systems, lambda: fleet_run(a.olbek, root, n, None)),
            Way("fleet -j 2N t1", pairs, systems, lambda: fleet_run(a.olbek, root, 2 * n, 1)),
            Way("fleet G roots", pairs, systems,
                lambda: fleet_run(a.olbek, group_roots, n, None)),
            Way("fleet G roots -j 2N", pairs, systems,
                lambda: fleet_run(a.olbek, group_roots, 2 * n, 1)),
            Way("fleet G roots -j N/2", pairs, systems,
                lambda: fleet_run(a.olbek, group_roots, max(1, n // 2), None)),
            Way("direct -j 1 t1", pairs, systems, lambda: direct(program, whole, 1)),
            Way("direct 1 root", pairs, systems, lambda: direct(program, whole, n)),
            Way("direct G roots", pairs, systems, lambda: direct(program, grouped, n)),
            Way("fixed -j 1 t1", a.units * 2, systems, lambda: fleet_run(a.olbek, tiny_root, 1, 1)),
            Way("fixed -j N", a.units * 2, systems, lambda: fleet_run(a.olbek, tiny_root, n, None)),
        ]
        if a.olbek_base:
            ways += [
                Way("base -j 1 t1", pairs, systems, lambda: fleet_run(a.olbek_base, root, 1, 1)),
                Way("base -j N", pairs, systems, lambda: fleet_run(a.olbek_base, root, n, None)),
            ]
        ways += [
            Way("parallel true", 0, systems,
                lambda: parallel_true(n, systems, os.path.join(scratch, "true-joblog.txt"))),
        ]
        firsts = [g[0] for g in group_work[:n]]
        ceiling_one = Way("ceiling 1", NODES_PER_SDEF * a.lines, 1,
                          lambda: direct(program, firsts[:1], 1))
        ceiling_all = Way("ceiling N", NODES_PER_SDEF * a.lines * len(firsts), len(firsts),
                          lambda: direct(program, firsts, len(firsts)))
        if len(firsts) == n:
            ways += [ceiling_one, ceiling_all]
        if a.only:
            wanted = set(a.only.split(","))
            ways = [w for w in ways if w.name in wanted or w.name.startswith("ceiling")]
        for r in range(a.rounds):
            print("round %d: %s" % (r + 1, "  ".join("%s %.2f" % (w.name, w.sample()) for w in ways)),
                  flush=True)

        by = {w.name: w for w in ways}
        print("\n%-20s %8s %8s %8s %8s %8s %10s %8s %8s %8s" %
              ("way", "best s", "median s", "Mpair/s", "/-j1 t1", "/-j1", "ms/system", "CPU s",
               "vcsw/sys", "ivcsw/sys"))
        for w in ways:
            base1 = by.get("fleet -j 1 t1")
            base = by.get("fleet -j 1")
            same = w.pairs == (base1 or w).pairs
            print("%-20s %8.3f %8.3f %8s %8s %8s %10.1f %8.2f %8.0f %8.0f" %
                  (w.name, w.best(), statistics.median(w.walls), "%.2f" % (w.pairs / w.best() / 1e6) if w.pairs else "-",
                   "%.2f" % (base1.best() / w.best()) if base1 and same else "-",
                   "%.2f" % (base.best() / w.best()) if base and same else "-",
                   1000 * statistics.median(w.per_system), statistics.median(w.cpu),
                   statistics.median(w.vcsw), statistics.median(w.ivcsw)))
        if "fixed -j 1 t1" in by and "fleet -j 1 t1" in by:
            fixed1 = 1000 * statistics.median(by["fixed -j 1 t1"].per_system)
            whole1 = 1000 * statistics.median(by["fleet -j 1 t1"].per_system)
            print("one system alone, one thread: %.1f ms = fixed %.1f ms + pairs %.1f ms "
                  "(%.0f ns a pair)" % (whole1, fixed1, whole1 - fixed1,
                                        (whole1 - fixed1) * 1e6 / (NODES_PER_SDEF * a.lines)))
        if "fixed -j N" in by and "fleet -j N" in by:
            fixedn = 1000 * statistics.median(by["fixed -j N"].per_system)
            wholen = 1000 * statistics.median(by["fleet -j N"].per_system)
            print("one system among %d at once: %.1f ms = fixed %.1f ms + pairs %.1f ms" %
                  (n, wholen, fixedn, wholen - fixedn))
        if ceiling_all in ways:
            top = n * ceiling_one.best() / ceiling_all.best()
            print("ceiling: %d single-threaded systems of 24 x %d on separate roots at once give "
                  "%.2f x one alone" % (n, a.lines, top))
            for name, one in (("fleet -j N", "fleet -j 1 t1"), ("fleet -j 2N t1", "fleet -j 1 t1"),
                              ("fleet G roots", "fleet -j 1 t1"), ("fleet G roots -j 2N", "fleet -j 1 t1"),
                              ("fleet G roots -j N/2", "fleet -j 1 t1"), ("base -j N", "base -j 1 t1"),
                              ("direct 1 root", "direct -j 1 t1"),
                              ("direct G roots", "direct -j 1 t1")):
                if name in by and one in by:
                    s = by[one].best() / by[name].best()
                    print("%-20s %.2f x %s = %.2f of the ceiling" % (name, s, one, s / top))
        print("load average at end %.1f %.1f %.1f" % os.getloadavg())
    finally:
        if a.keep:
            print("kept %s" % scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
