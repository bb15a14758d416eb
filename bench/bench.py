#!/usr/bin/env python3
# End-to-end benchmark of UD_OLBEK against a floor program that only reads,
# parses and formats the same pairs: generates seeded roots of degrading
# nodes, times both, and prints pairs per second, wall-time ratios and the
# peak resident memory of UD_OLBEK. The threads' speed-ups are given as a
# share of the machine's ceiling: what N independent single-threaded
# processes on separate data reach against one (N the cores).
import argparse
import math
import os
import random
import shutil
import subprocess
import sys
import time

SDEF = "BENCH"
LAYOUT = ["OLBEK/DEFS/SDEF", "OLBEK/DEFS/NDEF", "OLBEK/DATA/DINP",
          "OLBEK/DATA/DOUT", "OLBEK/DATA/CPT", "OLBEK/DATA/LOG"]
# Node definitions cycled over the nodes, so several signature models run.
NDEF_PARAMS = [
    ["PIFFSMOD = 2", "FDNM = 2", "FFPFAIL = 60"],
    ["PIFFSMOD = 1", "FDNM = 1", "FFPFAIL = 50"],
    ["PIFFSMOD = 3", "FDPTS = 3", "FDNM = 1.5"],
    ["PIFFSMOD = 4", "FDNV = 2", "FDPTS = 5"],
]


def write_node_input(path, lines, rng):
    """A feature that stays near 100 for the first third, then rises towards
    about 180 with growing speed, plus gaussian noise; time steps of 1."""
    onset = lines // 3
    span = max(1, lines - onset)
    out = []
    for i in range(1, lines + 1):
        rise = 0.0 if i <= onset else 80.0 * ((i - onset) / span) ** 2
        value = 100.0 + rise + rng.gauss(0.0, 0.4)
        out.append("%d %.4f\n" % (i, value))
        if len(out) >= 65536:
            path.write("".join(out))
            out.clear()
    path.write("".join(out))


def make_root(root, nodes, lines, seed):
    """Creates the root once per (nodes, lines, seed); reuses it after that."""
    stamp = os.path.join(root, "generated.txt")
    want = "%d %d %d\n" % (nodes, lines, seed)
    if os.path.exists(stamp) and open(stamp).read() == want:
        return
    shutil.rmtree(root, ignore_errors=True)
    for d in LAYOUT:
        os.makedirs(os.path.join(root, d))
    rng = random.Random(seed)
    sdef = ["% benchmark system"]
    for k in range(1, nodes + 1):
        sdef += ["NDNUMID = %d ;" % k, "NDFNAME = N%d.txt ;" % k]
        ndef = ["% benchmark node", "INFILE = U%d ;" % k] + NDEF_PARAMS[(k - 1) % len(NDEF_PARAMS)]
        with open(os.path.join(root, "OLBEK/DEFS/NDEF/N%d.txt" % k), "w") as f:
            f.write("\n".join(ndef + ["ENDDEF"]) + "\n")
        with open(os.path.join(root, "OLBEK/DATA/DINP/U%d.txt" % k), "w") as f:
            write_node_input(f, lines, rng)
    with open(os.path.join(root, "OLBEK/DEFS/SDEF/%s.txt" % SDEF), "w") as f:
        f.write("\n".join(sdef + ["ENDDEF"]) + "\n")
    with open(stamp, "w") as f:
        f.write(want)


def clean_outputs(root):
    for d in ["OLBEK/DATA/DOUT", "OLBEK/DATA/CPT", "OLBEK/DATA/LOG"]:
        path = os.path.join(root, d)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)


RSS_FILE = "/tmp/olbek-bench-rss.%d" % os.getpid()


def run(argv, threads=None, rss=True):
    """Runs one process; returns (wall seconds, exit status, peak RSS KiB).
    The peak comes from /usr/bin/time, since a child of this script would
    count the interpreter's own memory from before its exec; with rss False
    the process runs alone (peak 0), so that its wall time holds no other
    program's start. `threads` sets OLBEK_THREADS (None: the program's
    default, all cores)."""
    env = dict(os.environ)
    env.pop("OLBEK_THREADS", None)
    if threads is not None:
        env["OLBEK_THREADS"] = str(threads)
    start = time.perf_counter()
    if not rss:
        rc = subprocess.call(argv, stdout=subprocess.DEVNULL, env=env)
        return time.perf_counter() - start, rc, 0
    rc = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", RSS_FILE] + argv,
                         stdout=subprocess.DEVNULL, env=env)
    wall = time.perf_counter() - start
    with open(RSS_FILE) as f:
        rss = int(f.read().split()[-1])
    os.remove(RSS_FILE)
    return wall, rc, rss


def run_olbek_mode0(prog, root, threads=None, rss=True):
    clean_outputs(root)
    wall, rc, rss = run([prog, SDEF, "1", "0", "1", root], threads, rss)
    if rc != 0:
        sys.exit("UD_OLBEK mode 0 ended with status %d" % rc)
    return wall, rss


def run_olbek_mode1000(prog, root, lines, threads=None, rss=True):
    """The whole sequence: a build run, then continuing runs until a run finds
    every node at its end of data (status 4: no input processed)."""
    clean_outputs(root)
    total = 0.0
    rss = 0
    runs = 0
    build = "1"
    while True:
        wall, rc, peak = run([prog, SDEF, "1", "1000", build, root], threads, rss)
        total += wall
        rss = max(rss, peak)
        runs += 1
        build = "0"
        if rc == 4:
            break
        if rc != 0 or runs > lines // 1000 + 3:
            sys.exit("UD_OLBEK mode 1000 run %d ended with status %d" % (runs, rc))
        # A last slice shorter than 1000 pairs ends its nodes at end of data.
        if runs > math.ceil(lines / 1000) and rows_complete(root, lines):
            break
    return total, rss, runs


def median(samples):
    ordered = sorted(samples)
    return ordered[len(ordered) // 2]


def fixed_cost(prog, root, lines, threads=None, probes=5):
    """The mode-1000 sequence's cost per run beyond its pairs: the sequence
    against one mode-0 run of the same pairs, over its runs. Then the parts
    seen from outside: process start and exit (a --version run) and a run
    with no pair left (start, load, the commit of every node's end, close),
    medians of `probes` runs. Returns milliseconds in a dict."""
    mode0, _ = run_olbek_mode0(prog, root, threads, rss=False)
    seq, _, runs = run_olbek_mode1000(prog, root, lines, threads, rss=False)
    idle = []
    for _ in range(probes):
        wall, rc, _ = run([prog, SDEF, "1", "1000", "0", root], threads, rss=False)
        if rc != 4:
            sys.exit("UD_OLBEK with no pair left ended with status %d" % rc)
        idle.append(wall)
    start = [run([prog, "--version"], threads, rss=False)[0] for _ in range(probes)]
    return {"per_run": 1e3 * (seq - mode0) / runs, "runs": runs, "sequence": 1e3 * seq,
            "mode0": 1e3 * mode0, "start_exit": 1e3 * median(start), "idle": 1e3 * median(idle)}


def print_fixed_cost(label, name, c):
    print("%-14s %-6s mode 1000 fixed cost %6.2f ms a run (%d runs: %.0f ms against mode 0 %.0f ms);"
          " of it process start and exit %.2f ms, a run with no pair left %.2f ms"
          % (label, name, c["per_run"], c["runs"], c["sequence"], c["mode0"], c["start_exit"],
             c["idle"]))


def compare_fixed_cost(args, nodes, lines):
    """The fixed cost of --program (A) and --against (B) side by side: each
    round runs A's whole measurement, then B's, on the same root."""
    root = os.path.join(args.work, "root-%dx%d" % (nodes, lines))
    make_root(root, nodes, lines, args.seed + nodes * 7919 + lines)
    label = "%d x %d" % (nodes, lines)
    costs = {"A": [], "B": []}
    for _ in range(args.repeat):
        for name, prog in (("A", args.program), ("B", args.against)):
            costs[name].append(fixed_cost(prog, root, lines))
            print_fixed_cost(label, name, costs[name][-1])
    best_a = min(c["per_run"] for c in costs["A"])
    best_b = min(c["per_run"] for c in costs["B"])
    print("%-14s fixed cost a run, best of %d: A %.2f ms, B %.2f ms, A/B %.2f"
          % (label, args.repeat, best_a, best_b, best_a / best_b))
    clean_outputs(root)


def output_files(root):
    dout = os.path.join(root, "OLBEK/DATA/DOUT")
    return sorted(os.path.join(dout, f) for f in os.listdir(dout))


def count_lines(path):
    with open(path, "rb") as fh:
        return sum(chunk.count(b"\n") for chunk in iter(lambda: fh.read(1 << 20), b""))


def rows_complete(root, lines):
    return all(count_lines(f) == lines + 1 for f in output_files(root))


def check_rows(root, nodes, lines):
    files = output_files(root)
    if len(files) != nodes:
        sys.exit("expected %d output files, found %d" % (nodes, len(files)))
    for f in files:
        count = count_lines(f)
        if count != lines + 1:
            sys.exit("%s: %d lines, expected %d (header and one row per pair)"
                     % (f, count, lines + 1))


def run_floor(floor, root, nodes, out_dir, options=()):
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    inputs = [os.path.join(root, "OLBEK/DATA/DINP/U%d.txt" % k) for k in range(1, nodes + 1)]
    wall, rc, _ = run([floor] + list(options) + [out_dir] + inputs)
    if rc != 0:
        sys.exit("floor ended with status %d" % rc)
    return wall


def best(samples):
    return min(samples)


def cores():
    return len(os.sched_getaffinity(0))


def ceiling(args, nodes, lines):
    """The machine's ceiling for this case: N single-threaded processes at
    once, each on a root of its own with 1/N of the lines, against one of
    them alone; each sample runs both, side by side. Returns (ratio, N)."""
    n = cores()
    part = max(1, lines // n)
    roots = []
    for k in range(n):
        root = os.path.join(args.work, "ceiling-%dx%d-%d" % (nodes, part, k))
        make_root(root, nodes, part, args.seed + k)
        roots.append(root)
    argv = lambda root: [args.program, SDEF, "1", "0", "1", root]
    env = dict(os.environ, OLBEK_THREADS="1")
    one_t, all_t = [], []
    for _ in range(args.repeat):
        clean_outputs(roots[0])
        start = time.perf_counter()
        subprocess.check_call(argv(roots[0]), stdout=subprocess.DEVNULL, env=env)
        one_t.append(time.perf_counter() - start)
        for root in roots:
            clean_outputs(root)
        start = time.perf_counter()
        procs = [subprocess.Popen(argv(root), stdout=subprocess.DEVNULL, env=env) for root in roots]
        if any(p.wait() != 0 for p in procs):
            sys.exit("a ceiling process failed")
        all_t.append(time.perf_counter() - start)
    for root in roots:
        shutil.rmtree(root, ignore_errors=True)
    return n * best(one_t) / best(all_t), n


def case(args, nodes, lines, with_mode1000):
    root = os.path.join(args.work, "root-%dx%d" % (nodes, lines))
    t0 = time.perf_counter()
    make_root(root, nodes, lines, args.seed + nodes * 7919 + lines)
    gen = time.perf_counter() - t0
    pairs = nodes * lines
    floor_out = os.path.join(args.work, "floor-out")
    floor_t, pfloor_t, olbek_t, single_t, rss0 = [], [], [], [], 0
    for _ in range(args.repeat):
        floor_t.append(run_floor(args.floor, root, nodes, floor_out))
        pfloor_t.append(run_floor(args.floor, root, nodes, floor_out, ["--platform"]))
        wall, rss = run_olbek_mode0(args.program, root, 1)
        single_t.append(wall)
        check_rows(root, nodes, lines)
        wall, rss = run_olbek_mode0(args.program, root)
        olbek_t.append(wall)
        rss0 = max(rss0, rss)
    check_rows(root, nodes, lines)
    shutil.rmtree(floor_out, ignore_errors=True)
    f, pf, o, o1 = best(floor_t), best(pfloor_t), best(olbek_t), best(single_t)
    label = "%d x %d" % (nodes, lines)
    print("%-14s generated in %.1f s; best of %d runs" % (label, gen, args.repeat))
    print("%-14s floor          %10.0f pairs/s  %7.3f s  (rows by std::to_chars)"
          % (label, pairs / f, f))
    print("%-14s floor/platform %10.0f pairs/s  %7.3f s  (rows by FormatFixed; UD_OLBEK ratio %.3f)"
          % (label, pairs / pf, pf, o / pf))
    print("%-14s mode 0 1 thread%10.0f pairs/s  %7.3f s  ratio %.3f  %.1f ns/pair"
          % (label, pairs / o1, o1, o1 / f, o1 / pairs * 1e9))
    print("%-14s mode 0         %10.0f pairs/s  %7.3f s  ratio %.3f  %.1f ns/pair  peak RSS %.1f MiB"
          "  (%.2f x one thread, %d cores)"
          % (label, pairs / o, o, o / f, o / pairs * 1e9, rss0 / 1024.0, o1 / o, cores()))
    top, n = ceiling(args, nodes, lines)
    print("%-14s ceiling        %.2f x: %d single-threaded processes on separate data against one;"
          " mode 0 reaches %.2f of it" % (label, top, n, o1 / o / top))
    result = {"floor": f, "mode0": o, "mode0_single": o1, "pairs": pairs, "rss": rss0}
    if with_mode1000:
        m, m1, rss1, runs = None, None, 0, 0
        for _ in range(args.repeat):
            wall, rss, runs = run_olbek_mode1000(args.program, root, lines, 1)
            m1 = wall if m1 is None else min(m1, wall)
            check_rows(root, nodes, lines)
            wall, rss, runs = run_olbek_mode1000(args.program, root, lines)
            m = wall if m is None else min(m, wall)
            rss1 = max(rss1, rss)
        check_rows(root, nodes, lines)
        print("%-14s mode 1000 1 thr%10.0f pairs/s  %7.3f s  ratio %.3f  %d runs"
              % (label, pairs / m1, m1, m1 / f, runs))
        print("%-14s mode 1000      %10.0f pairs/s  %7.3f s  ratio %.3f  %d runs  peak RSS %.1f MiB"
              "  (%.2f x one thread, %.2f of the ceiling)"
              % (label, pairs / m, m, m / f, runs, rss1 / 1024.0, m1 / m, m1 / m / top))
        result["mode1000"] = m
        print_fixed_cost(label, "", fixed_cost(args.program, root, lines))
    clean_outputs(root)
    return result


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True, help="the UD_OLBEK executable")
    parser.add_argument("--floor", required=True, help="the floor executable")
    parser.add_argument("--work", default=os.path.join(os.path.dirname(here), "build-bench", "work"))
    parser.add_argument("--lines", type=int, default=50000, help="lines per node, default case")
    parser.add_argument("--large", action="store_true",
                        help="also 24 x 200,000 and 1 x 1,200,000 lines (mode 0)")
    parser.add_argument("--repeat", type=int, default=3, help="runs per measurement (best kept)")
    parser.add_argument("--seed", type=int, default=20240601)
    parser.add_argument("--against", metavar="PROGRAM",
                        help="only the mode-1000 fixed cost, of --program (A) and this"
                        " UD_OLBEK (B) in turn")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    # Other work on the machine moves every figure: say how much there was.
    print("load average at start %.1f %.1f %.1f" % os.getloadavg())
    if args.against:
        compare_fixed_cost(args, 24, args.lines)
        return

    base = case(args, 24, args.lines, True)
    print("targets: mode 0 ratio %.3f (<= 1.25), mode 1000 ratio %.3f (<= 2.0)"
          % (base["mode0"] / base["floor"], base["mode1000"] / base["floor"]))
    if not args.large:
        return
    # Linearity is a property of the per-pair path, so it is judged on one
    # thread: the threads' speed-up depends on the number of nodes.
    per_pair = base["mode0_single"] / base["pairs"]
    for nodes, lines in [(24, 200000), (1, 1200000)]:
        r = case(args, nodes, lines, False)
        growth = r["mode0_single"] / r["pairs"] / per_pair
        print("%d x %d: time per pair on one thread %.3f x that of 24 x %d (within 10 %%: %s)"
              % (nodes, lines, growth, args.lines, "yes" if abs(growth - 1) <= 0.10 else "NO"))
        if nodes == 24:
            print("%d x %d: peak RSS %.1f MiB (< 16 MiB: %s)"
                  % (nodes, lines, r["rss"] / 1024.0, "yes" if r["rss"] < 16 * 1024 else "NO"))


if __name__ == "__main__":
    main()
    print("load average at end %.1f %.1f %.1f" % os.getloadavg())
