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
import glob
import math
import os
import random
import shutil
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


def last_rul(root, unit):
    """The RUL of the last row of a unit's output data set."""
    paths = glob.glob(f"{root}/OLBEK/DATA/DOUT/ND_{unit}_DW_*_UNIT{unit}_OUT.csv")
    if len(paths) != 1:
        sys.exit(f"expected one output data set of engine {unit}, found {paths}")
    rows = [line.split(",") for line in open(paths[0]) if line[:1].isdigit()]
    return float(rows[-1][3])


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


def pipeline(args, train, test, truth_path, olbek, program, work, root, verbose=True):
    """Fits and tunes on `train`, runs the engines of `test`; returns (pred, truth)."""
    say = print if verbose else (lambda *a, **k: None)
    model = os.path.join(work, "MODEL.txt")
    params = os.path.join(work, "PARAMS.txt")
    say("== olbek hi fit (training engines only)")
    run([olbek, "hi", "fit", train, "-o", model] + args.fit_args.split(), quiet=not verbose)
    say("== olbek tune (training engines only)")
    tune = [olbek, "tune", train, "--model", model, "-o", params, "--jobs", args.jobs,
            "--seed", args.seed]
    run(tune + (["--quick"] if args.quick else []), quiet=not verbose)
    say(open(params).read(), end="")
    if args.root:
        os.makedirs(root, exist_ok=True)
        shutil.copy(model, os.path.join(root, "MODEL.txt"))
        shutil.copy(params, os.path.join(root, "PARAMS.txt"))
    say("== olbek hi apply (test engines) and UD_OLBEK")
    run([olbek, "hi", "apply", model, test, root, "--params", params, "--prefix", "P"],
        quiet=not verbose)
    sdefs = sorted(os.path.splitext(os.path.basename(p))[0]
                   for p in glob.glob(f"{root}/OLBEK/DEFS/SDEF/*.txt"))
    for sdef in sdefs:
        status = run([program, sdef, "1", "0", "1", root], quiet=True).returncode
        say(f"UD_OLBEK {sdef} 1 0 1 ROOT: exit status {status}")
        if status > 4:
            sys.exit(f"UD_OLBEK failed on {sdef}: see {root}/OLBEK/DATA/LOG/")
    truth = [float(line) for line in open(truth_path) if line.strip()]
    units = []
    for line in open(test):
        cols = line.split()
        if cols and cols[0] not in units:
            units.append(cols[0])
    if len(units) != len(truth):
        sys.exit(f"{len(units)} test engines but {len(truth)} true RULs")
    pred = [max(0.0, last_rul(root, u)) for u in units]
    return pred, truth


def cross_validate(args, train, olbek, program):
    """K folds over the training engines: each fold's held-out engines are cut
    at a seeded random point (true RUL 7..145 cycles, at least 31 cycles kept,
    as in the test set) and scored like the test set. The test set is not read."""
    rng = random.Random(int(args.seed))
    lives = {}
    for line in open(train):
        cols = line.split()
        if cols:
            lives.setdefault(cols[0], []).append(line)
    units = list(lives)
    preds, truths = [], []
    for k in range(args.cv):
        work = tempfile.mkdtemp(prefix=f"olbek-cv{k}-")
        try:
            fold_train = os.path.join(work, "train.txt")
            fold_test = os.path.join(work, "test.txt")
            fold_truth = os.path.join(work, "truth.txt")
            with open(fold_train, "w") as tr, open(fold_test, "w") as te, \
                    open(fold_truth, "w") as tt:
                for i, u in enumerate(units):
                    rows = lives[u]
                    if i % args.cv != k:
                        tr.writelines(rows)
                        continue
                    left = rng.randint(7, max(7, min(145, len(rows) - 31)))
                    te.writelines(rows[:len(rows) - left])
                    tt.write(f"{left}\n")
            pred, truth = pipeline(args, fold_train, fold_test, fold_truth, olbek, program,
                                   work, os.path.join(work, "root"), verbose=False)
            preds += pred
            truths += truth
            s = scores(pred, truth)
            print(f"fold {k + 1}/{args.cv}: RMSE capped {s['rmse']:.2f}  PHM08 {s['phm08']:.0f}")
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{args.cv}-fold cross-validation over the training engines:")
    print_table(scores(preds, truths))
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
    parser.add_argument("--fit-args", default="", help="extra options of olbek hi fit")
    parser.add_argument("--cv", type=int, default=0,
                        help="cross-validate over the training engines in this many folds "
                             "instead (the test set is not read)")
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
