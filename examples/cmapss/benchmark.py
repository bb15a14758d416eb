#!/usr/bin/env python3
"""The standard C-MAPSS FD001 benchmark of UD_OLBEK.

    python3 examples/cmapss/benchmark.py [--root DIR] [--data DIR] [--build DIR]

Fits the health indicator (olbek hi fit) and tunes the NDEF parameters
(olbek tune) on train_FD001.txt only; then writes the 100 truncated test
engines of test_FD001.txt into a root (olbek hi apply, node ids are the
engine numbers, SDEFs P01..P05), runs UD_OLBEK on each SDEF, takes the RUL
of each engine's last row and scores it against RUL_FD001.txt. The test set
is read once, at the end; nothing is chosen on it.

The data are read from ../shared/data/cmapss (or --data) and never copied
into the repository. Without --root the root is a temporary directory.
"""
import argparse
import concurrent.futures
import glob
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CAP = 125.0

# Published figures on the same 100 test engines, as commonly tabulated:
# RMSE with predictions and truth capped at 125 cycles, PHM08 score.
PUBLISHED = [
    ("MLP", 37.6, None),
    ("SVR", 21.0, None),
    ("RVR", 23.8, None),
    ("CNN", 18.4, 1290),
    ("LSTM", 16.1, 340),
    ("recent deep models", "11-13", None),
]


def run(cmd, quiet=False):
    """Runs a command; stops the benchmark with its output when it fails."""
    result = subprocess.run(cmd, capture_output=True, text=True)
    if result.returncode != 0 and not cmd[0].endswith("UD_OLBEK"):
        sys.stderr.write(result.stdout + result.stderr)
        sys.exit(f"failed: {' '.join(cmd)}")
    if not quiet:
        sys.stdout.write(result.stdout)
    return result


def phm08(d):
    return math.exp(-d / 13.0) - 1 if d < 0 else math.exp(d / 10.0) - 1


def scores(pred, truth):
    raw = [p - t for p, t in zip(pred, truth)]
    capped = [min(p, CAP) - min(t, CAP) for p, t in zip(pred, truth)]
    n = len(pred)
    return {
        "rmse_raw": math.sqrt(sum(d * d for d in raw) / n),
        "rmse": math.sqrt(sum(d * d for d in capped) / n),
        "mae": sum(abs(d) for d in capped) / n,
        "phm08": sum(phm08(d) for d in capped),
        "within20": 100.0 * sum(1 for d in capped if abs(d) <= 20) / n,
        "mean": sum(capped) / n,
        "n": n,
    }


def print_table(s):
    print()
    print(f"UD_OLBEK on the {s['n']} test engines (last row of each; RUL capped at "
          f"{CAP:g} where said)")
    print(f"  RMSE raw                  {s['rmse_raw']:8.2f} cycles")
    print(f"  RMSE capped at 125        {s['rmse']:8.2f} cycles")
    print(f"  MAE capped                {s['mae']:8.2f} cycles")
    print(f"  PHM08 score capped        {s['phm08']:8.0f}")
    print(f"  within +-20 cycles        {s['within20']:8.1f} %")
    print(f"  mean error (pred - true)  {s['mean']:+8.2f} cycles "
          f"({'late' if s['mean'] > 0 else 'early'} on average)")
    print()
    print(f"  {'method':<20} {'RMSE capped':>11} {'PHM08':>7}")
    print(f"  {'UD_OLBEK (this run)':<20} {s['rmse']:>11.1f} {s['phm08']:>7.0f}")
    for name, rmse, score in PUBLISHED:
        rmse_text = rmse if isinstance(rmse, str) else f"{rmse:.1f}"
        print(f"  {name:<20} {rmse_text:>11} {score if score else '':>7}")


def fit_and_tune(args, train, olbek, work, verbose=True):
    """Fits the indicator and tunes the parameters on `train`; returns (MODEL, PARAMS)."""
    say = print if verbose else (lambda *a, **k: None)
    model = os.path.join(work, "MODEL.txt")
    params = os.path.join(work, "PARAMS.txt")
    say("== olbek hi fit (training engines only)")
    run([olbek, "hi", "fit", train, "-o", model] + args.fit_args.split(), quiet=not verbose)
    say("== olbek tune (training engines only)")
    tune = [olbek, "tune", train, "--model", model, "-o", params, "--jobs", str(args.jobs),
            "--seed", str(args.seed)] + args.tune_args.split()
    run(tune + (["--quick"] if args.quick else []), quiet=not verbose)
    say(open(params).read(), end="")
    return model, params


def run_root(table, model, params, olbek, program, root, verbose=True):
    """Writes the units of `table` into `root`, runs UD_OLBEK on each SDEF and
    returns every unit's output rows as (unit, [(time, RUL), ...]) in table order."""
    say = print if verbose else (lambda *a, **k: None)
    say("== olbek hi apply and UD_OLBEK")
    run([olbek, "hi", "apply", model, table, root, "--params", params, "--prefix", "P"],
        quiet=not verbose)
    sdefs = sorted(os.path.splitext(os.path.basename(p))[0]
                   for p in glob.glob(f"{root}/OLBEK/DEFS/SDEF/*.txt"))
    for sdef in sdefs:
        status = run([program, sdef, "1", "0", "1", root], quiet=True).returncode
        say(f"UD_OLBEK {sdef} 1 0 1 ROOT: exit status {status}")
        if status > 4:
            sys.exit(f"UD_OLBEK failed on {sdef}: see {root}/OLBEK/DATA/LOG/")
    units = []
    for line in open(table):
        cols = line.split()
        if cols and cols[0] not in units:
            units.append(cols[0])
    return [(u, output_rows(root, u)) for u in units]


def output_rows(root, unit):
    """(time, RUL) of every row of a unit's output data set."""
    paths = glob.glob(f"{root}/OLBEK/DATA/DOUT/ND_{unit}_DW_*_UNIT{unit}_OUT.csv")
    if len(paths) != 1:
        sys.exit(f"expected one output data set of engine {unit}, found {paths}")
    rows = [line.split(",") for line in open(paths[0]) if line[:1].isdigit()]
    return [(float(r[1]), float(r[3])) for r in rows]


def pipeline(args, train, test, truth_path, olbek, program, work, root):
    """Fits and tunes on `train`, runs the engines of `test`; returns (pred, truth)."""
    model, params = fit_and_tune(args, train, olbek, work)
    if args.root:
        os.makedirs(root, exist_ok=True)
        shutil.copy(model, os.path.join(root, "MODEL.txt"))
        shutil.copy(params, os.path.join(root, "PARAMS.txt"))
    outputs = run_root(test, model, params, olbek, program, root)
    truth = [float(line) for line in open(truth_path) if line.strip()]
    if len(outputs) != len(truth):
        sys.exit(f"{len(outputs)} test engines but {len(truth)} true RULs")
    pred = [max(0.0, rows[-1][1]) for _, rows in outputs]
    return pred, truth


# The cut points of a held-out training engine, mimicking the truncated test
# lives: at least MIN_KEPT cycles kept and a true RUL of TRUE_RUL_MIN..MAX.
MIN_KEPT, TRUE_RUL_MIN, TRUE_RUL_MAX = 31, 7, 145


def cut_errors(rows):
    """(predicted - true) of every admissible cut of a run-to-failure engine,
    capped at CAP. The indicator and the engine are causal (row i depends on
    rows 0..i only), so row i of the full life is the last row of the life
    cut after row i."""
    end = rows[-1][0]
    errors = []
    for i, (time, rul) in enumerate(rows):
        truth = end - time
        if i + 1 < MIN_KEPT or not TRUE_RUL_MIN <= truth <= TRUE_RUL_MAX:
            continue
        errors.append(min(max(0.0, rul), CAP) - min(truth, CAP))
    return errors


def cut_scores(per_engine):
    """Figures over every cut, each engine weighing the same (the expectation
    over a cut drawn uniformly among an engine's admissible cuts); the PHM08
    score is per 100 engines, like the test set's."""
    engines = [e for e in per_engine if e]
    n = len(engines)
    mean = lambda f: sum(sum(f(d) for d in e) / len(e) for e in engines) / n
    return {
        "rmse": math.sqrt(mean(lambda d: d * d)),
        "mae": mean(abs),
        "phm08": 100 * mean(phm08),
        "within20": 100 * mean(lambda d: 1.0 if abs(d) <= 20 else 0.0),
        "mean": mean(lambda d: d),
        "n": n,
    }


def cv_fold(args, lives, held, olbek, program, seed):
    """Fits and tunes without the engines in `held`, runs them over their whole
    lives; returns their cut errors."""
    work = tempfile.mkdtemp(prefix="olbek-cv-")
    try:
        fold_train = os.path.join(work, "train.txt")
        fold_held = os.path.join(work, "held.txt")
        with open(fold_train, "w") as tr, open(fold_held, "w") as he:
            for u, rows in lives.items():
                (he if u in held else tr).writelines(rows)
        fold_args = argparse.Namespace(**vars(args))
        fold_args.seed = seed
        model, params = fit_and_tune(fold_args, fold_train, olbek, work, verbose=False)
        outputs = run_root(fold_held, model, params, olbek, program,
                           os.path.join(work, "root"), verbose=False)
        return [cut_errors(rows) for _, rows in outputs]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def cross_validate(args, train, olbek, program):
    """K folds over the training engines, repeated for every seed (which
    shuffles the folds and seeds olbek tune). Each held-out engine is scored
    at every admissible cut (cut_errors), so the figure does not hang on
    where one random cut falls. The test set is not read."""
    lives = {}
    for line in open(train):
        cols = line.split()
        if cols:
            lives.setdefault(cols[0], []).append(line)
    seeds = [int(s) for s in args.cv_seeds.split(",")]
    tasks = []
    for seed in seeds:
        units = list(lives)
        random.Random(seed).shuffle(units)
        for k in range(args.cv):
            tasks.append((seed, set(units[k::args.cv])))
    with concurrent.futures.ThreadPoolExecutor(args.cv_parallel) as pool:
        results = list(pool.map(
            lambda t: cv_fold(args, lives, t[1], olbek, program, t[0]), tasks))
    per_seed = []
    for seed in seeds:
        errors = [e for (s, _), r in zip(tasks, results) if s == seed for e in r]
        s = cut_scores(errors)
        # The old protocol for comparison: one seeded random cut per engine.
        rng = random.Random(seed)
        one = [[rng.choice(e)] for e in errors if e]
        s["rmse_one_cut"] = cut_scores(one)["rmse"]
        per_seed.append(s)
        print(f"seed {seed}: RMSE capped {s['rmse']:.2f}  MAE {s['mae']:.2f}  "
              f"PHM08 {s['phm08']:.0f}  within +-20 {s['within20']:.1f} %  "
              f"mean {s['mean']:+.2f}  (one random cut per engine: RMSE {s['rmse_one_cut']:.2f})")
    print(f"{args.cv}-fold cross-validation over the {len(lives)} training engines, every cut "
          f"with >= {MIN_KEPT} cycles kept and true RUL {TRUE_RUL_MIN}-{TRUE_RUL_MAX}, "
          f"{len(seeds)} seeds (mean, sd across seeds):")
    for key, label, fmt in (("rmse", "RMSE capped", ".2f"), ("mae", "MAE capped", ".2f"),
                            ("phm08", "PHM08 per 100", ".0f"), ("within20", "within +-20 %", ".1f"),
                            ("mean", "mean error", "+.2f"),
                            ("rmse_one_cut", "RMSE one cut", ".2f")):
        values = [s[key] for s in per_seed]
        m = statistics.mean(values)
        sd = statistics.stdev(values) if len(values) > 1 else 0.0
        print(f"  {label:<16} {m:{fmt}}  sd {sd:.2f}  range {min(values):{fmt}}..{max(values):{fmt}}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", default=os.path.join(REPO, "..", "shared", "data", "cmapss"),
                        help="directory of train_FD001.txt, test_FD001.txt, RUL_FD001.txt")
    parser.add_argument("--build", default=os.path.join(REPO, "build"),
                        help="build directory holding olbek and UD_OLBEK")
    parser.add_argument("--root", help="write the root here and keep it")
    parser.add_argument("--jobs", default="0", help="threads of olbek tune (0: all cores)")
    parser.add_argument("--seed", default="1", help="seed of olbek tune")
    parser.add_argument("--quick", action="store_true", help="a small search (for tests)")
    # Chosen by --cv over the training engines (README, "Multi-sensor data"):
    # sensors scoring 0.2 or more, a trailing fit over 80 cycles.
    parser.add_argument("--fit-args", default="--min-score 0.2 --smooth 80",
                        help="options of olbek hi fit")
    parser.add_argument("--tune-args", default="", help="options of olbek tune")
    parser.add_argument("--cv", type=int, default=0,
                        help="cross-validate over the training engines in this many folds "
                             "instead (the test set is not read)")
    parser.add_argument("--cv-seeds", default="1,2,3,4,5",
                        help="seeds of the cross-validation: each shuffles the folds anew")
    parser.add_argument("--cv-parallel", type=int, default=3,
                        help="folds run at once (each olbek tune with --jobs threads)")
    args = parser.parse_args()
    train = os.path.join(args.data, "train_FD001.txt")
    test = os.path.join(args.data, "test_FD001.txt")
    truth_path = os.path.join(args.data, "RUL_FD001.txt")
    if not all(os.path.exists(p) for p in (train, test, truth_path)):
        print(f"no C-MAPSS FD001 data in {args.data}: benchmark skipped")
        return 0
    olbek = os.path.join(args.build, "olbek")
    program = os.path.join(args.build, "UD_OLBEK")
    for p in (olbek, program):
        if not os.access(p, os.X_OK):
            sys.exit(f"{p} is missing: build first (cmake -S . -B build && cmake --build build)")

    if args.cv:
        return cross_validate(args, train, olbek, program)
    work = tempfile.mkdtemp(prefix="olbek-bench-")
    root = args.root or os.path.join(work, "root")
    try:
        pred, truth = pipeline(args, train, test, truth_path, olbek, program, work, root)
        print_table(scores(pred, truth))
        if args.root:
            print(f"\nroot kept in {root} (MODEL.txt and PARAMS.txt beside OLBEK/); "
                  "olbek report --truth shows the plots of its nodes")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
