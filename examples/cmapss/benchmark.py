#!/usr/bin/env python3
"""The standard C-MAPSS benchmark of UD_OLBEK (FD001 by default).

    python3 examples/cmapss/benchmark.py [--subset FD00N] [--data DIR] [--root DIR]
                                         [--seed N | --seeds 1,2,3,4,5] [--build DIR]

Fits the health indicator (olbek hi fit) and tunes the NDEF parameters and
an ensemble of them (olbek tune --ensemble) on train_<subset>.txt only;
then writes the truncated test engines of test_<subset>.txt into a root
(olbek hi apply, node ids are the engine numbers, SDEFs P01, P02, ...), runs
UD_OLBEK on each SDEF and olbek band over the root, takes each engine's last
row and scores its RUL and its 10-90 % band against RUL_<subset>.txt. This
is done once per tune seed (five by default) and the figures are given per
seed and as mean and spread, with where the error lies (the last rows split
by whether the engine's degradation is detected and by true RUL). The test
set is read at the end; nothing is chosen on it.

Any data set in the C-MAPSS layout works (train_, test_ and RUL_ files,
26 columns: unit, cycle, three settings, 21 sensors). The data are read from
../shared/data/cmapss (or --data) and never copied into the repository.
Without --root the roots are temporary; with it, the root of the first seed
is kept there, outputs and band files included.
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

COLUMNS = 26  # unit, cycle, three operating settings, 21 sensors

# Published figures on the same test engines, as commonly tabulated (RMSE
# with predictions and truth capped at 125 cycles, PHM08 score), for the
# subsets the README compares with.
PUBLISHED = {
    "FD001": [
        ("MLP", 37.6, None),
        ("SVR", 21.0, None),
        ("RVR", 23.8, None),
        ("CNN", 18.4, 1290),
        ("LSTM", 16.1, 340),
        ("recent deep models", "11-13", None),
    ],
}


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


def capped(v):
    return min(max(0.0, v), CAP)


def scores(last, truth):
    """Figures of the last rows (time, RUL, P10, P90, detected) against the
    true RULs; predictions, band and truth capped at CAP where said."""
    pred = [max(0.0, row[1]) for row in last]
    raw = [p - t for p, t in zip(pred, truth)]
    err = [capped(p) - min(t, CAP) for p, t in zip(pred, truth)]
    inside = [capped(row[2]) <= min(t, CAP) <= capped(row[3]) for row, t in zip(last, truth)]
    n = len(pred)
    return {
        "rmse_raw": math.sqrt(sum(d * d for d in raw) / n),
        "rmse": math.sqrt(sum(d * d for d in err) / n),
        "mae": sum(abs(d) for d in err) / n,
        "phm08": sum(phm08(d) for d in err),
        "within20": 100.0 * sum(1 for d in err if abs(d) <= 20) / n,
        "mean": sum(err) / n,
        "coverage": 100.0 * sum(inside) / n,
        "width": sum(capped(row[3]) - capped(row[2]) for row in last) / n,
        "n": n,
        "split": [(1.0 / n, d, t, row[4]) for d, t, row in zip(err, truth, last)],
    }


# The true-RUL bands of the error split: label, lower end, upper end (exclusive).
RUL_BANDS = [("0-49", 0, 50), ("50-99", 50, 100), ("100-125", 100, 126),
             ("above 125", 126, math.inf)]


def print_split(items, title):
    """Where the error lies: `items` are (weight, predicted - true, true RUL,
    degradation detected), the weights summing to 1. Per group of detection
    and true-RUL band: its share of the weight, its RMSE and mean error, its
    part of the mean squared error and of the PHM08 score (per 100 engines)."""
    print(f"\n{title}")
    print(f"  {'degradation':<12} {'true RUL':<10} {'share':>6} {'RMSE':>6} {'mean':>7} "
          f"{'of MSE':>7} {'of PHM08':>8}")
    for detected in (True, False):
        for label, lower, upper in RUL_BANDS:
            group = [(w, d) for w, d, t, det in items if det == detected and lower <= t < upper]
            weight = sum(w for w, _ in group)
            if weight == 0:
                continue
            sq = sum(w * d * d for w, d in group)
            print(f"  {'detected' if detected else 'undetected':<12} {label:<10} "
                  f"{100 * weight:5.1f}% {math.sqrt(sq / weight):6.2f} "
                  f"{sum(w * d for w, d in group) / weight:+7.2f} {sq:7.1f} "
                  f"{100 * sum(w * phm08(d) for w, d in group):8.0f}")


# The figures of a run, in print order: key, label, format, unit.
FIGURES = [
    ("rmse_raw", "RMSE raw", ".2f", "cycles"),
    ("rmse", f"RMSE capped at {CAP:g}", ".2f", "cycles"),
    ("mae", "MAE capped", ".2f", "cycles"),
    ("phm08", "PHM08 score capped", ".0f", ""),
    ("within20", "within +-20 cycles", ".1f", "%"),
    ("mean", "mean error (pred - true)", "+.2f", "cycles"),
    ("coverage", "10-90 % band covers truth", ".1f", "%"),
    ("width", "10-90 % band mean width", ".2f", "cycles"),
]


def print_table(subset, per_seed, seeds):
    """The figures of every seed, their mean and spread, and the published ones."""
    n = per_seed[0]["n"]
    print()
    print(f"UD_OLBEK on the {n} {subset} test engines (last row of each; RUL and band capped "
          f"at {CAP:g} where said), tune seeds {','.join(map(str, seeds))}")
    print(f"  {'':<26} {'mean':>8} {'sd':>6}   " + " ".join(f"{'seed ' + str(s):>8}" for s in seeds))
    for key, label, fmt, unit in FIGURES:
        values = [s[key] for s in per_seed]
        sd = statistics.stdev(values) if len(values) > 1 else 0.0
        cells = " ".join(format(v, fmt).rjust(8) for v in values)
        mean = format(statistics.mean(values), fmt).rjust(8)
        print(f"  {label:<26} {mean} {sd:>6.2f}   {cells}  {unit}".rstrip())
    print_split([(w / len(per_seed), d, t, det) for s in per_seed for w, d, t, det in s["split"]],
                "where the error lies, every seed's last rows pooled (detected: SOH below 100):")
    published = PUBLISHED.get(subset)
    if not published:
        print(f"\n(no published comparison for {subset} in the README)")
        return
    rmse = statistics.mean(s["rmse"] for s in per_seed)
    phm = statistics.mean(s["phm08"] for s in per_seed)
    print()
    print(f"  {'method':<20} {'RMSE capped':>11} {'PHM08':>7}")
    print(f"  {'UD_OLBEK (mean)':<20} {rmse:>11.1f} {phm:>7.0f}")
    for name, value, score in published:
        rmse_text = value if isinstance(value, str) else f"{value:.1f}"
        print(f"  {name:<20} {rmse_text:>11} {score if score else '':>7}")


def fit_and_tune(args, train, olbek, work, verbose=True):
    """Fits the indicator and tunes the parameters and the ensemble on
    `train`; returns (MODEL, PARAMS), PARAMS being the ensemble file."""
    say = print if verbose else (lambda *a, **k: None)
    model = os.path.join(work, "MODEL.txt")
    params = os.path.join(work, "PARAMS.txt")
    say("== olbek hi fit (training engines only)")
    run([olbek, "hi", "fit", train, "-o", model] + args.fit_args.split(), quiet=not verbose)
    say(f"== olbek tune, seed {args.seed} (training engines only)")
    tune = [olbek, "tune", train, "--model", model, "-o", params, "--jobs", str(args.jobs),
            "--seed", str(args.seed), "--ensemble", str(args.ensemble)] + args.tune_args.split()
    spread = {"kbest": [], "bootstrap": ["--bootstrap"], "quantiles": ["--quantiles"]}[args.band]
    run(tune + (["--quick"] if args.quick else []) + spread, quiet=not verbose)
    return model, params


def run_root(table, model, params, olbek, program, root, verbose=True):
    """Writes the units of `table` into `root`, runs UD_OLBEK on each SDEF and
    olbek band over the root; returns every unit's rows as (unit, [(time,
    RUL, P10, P90), ...]) in table order."""
    say = print if verbose else (lambda *a, **k: None)
    say("== olbek hi apply, UD_OLBEK and olbek band")
    # --force: a --root kept from an earlier benchmark is written again, and
    # every system is then built afresh (BUILD 1) below.
    run([olbek, "hi", "apply", model, table, root, "--params", params, "--prefix", "P",
         "--force"], quiet=not verbose)
    sdefs = sorted(os.path.splitext(os.path.basename(p))[0]
                   for p in glob.glob(f"{root}/OLBEK/DEFS/SDEF/*.txt"))
    for sdef in sdefs:
        status = run([program, sdef, "1", "0", "1", root], quiet=True).returncode
        say(f"UD_OLBEK {sdef} 1 0 1 ROOT: exit status {status}")
        if status > 4:
            sys.exit(f"UD_OLBEK failed on {sdef}: see {root}/OLBEK/DATA/LOG/")
    run([olbek, "band", root, "--ensemble", params], quiet=not verbose)
    units = []
    for line in open(table):
        cols = line.split()
        if cols and cols[0] not in units:
            units.append(cols[0])
    return [(u, unit_rows(root, u)) for u in units]


def unit_rows(root, unit):
    """(time, RUL, P10, P90, degradation detected) of every row of a unit:
    the band file's rows, and whether the output's SOH is below 100."""
    paths = glob.glob(f"{root}/OLBEK/DATA/DOUT/ND_{unit}_DW_*_UNIT{unit}_OUT.csv.band.csv")
    if len(paths) != 1:
        sys.exit(f"expected one band file of engine {unit}, found {paths}")
    band = [line.split(",") for line in open(paths[0]) if line[:1].isdigit()]
    output = paths[0][:-len(".band.csv")]
    # Output rows: FLAG,DT,DA,RUL,PH,SOH,...
    soh = [float(line.split(",")[5]) for line in open(output) if line[:1].isdigit()]
    if len(soh) != len(band):
        sys.exit(f"{output}: {len(soh)} rows but {len(band)} in its band file")
    return [(float(r[0]), float(r[1]), float(r[2]), float(r[4]), h < 100) for r, h in zip(band, soh)]


def one_seed(args, train, test, truth, olbek, program, root):
    """Fits and tunes on `train` with args.seed, runs the engines of `test`
    in `root`; returns their figures."""
    work = tempfile.mkdtemp(prefix="olbek-bench-")
    try:
        model, params = fit_and_tune(args, train, olbek, work)
        os.makedirs(root, exist_ok=True)
        shutil.copy(model, os.path.join(root, "MODEL.txt"))
        shutil.copy(params, os.path.join(root, "PARAMS.txt"))
        outputs = run_root(test, model, params, olbek, program, root)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if len(outputs) != len(truth):
        sys.exit(f"{len(outputs)} test engines but {len(truth)} true RULs")
    return scores([rows[-1] for _, rows in outputs], truth)


# The cut points of a held-out training engine, mimicking the truncated test
# lives: at least MIN_KEPT cycles kept and a true RUL of TRUE_RUL_MIN..MAX.
MIN_KEPT, TRUE_RUL_MIN, TRUE_RUL_MAX = 31, 7, 145


def cut_figures(rows):
    """(predicted - true, band covers truth, band width, true RUL, degradation
    detected) of every admissible cut of a run-to-failure engine, capped at
    CAP. The indicator and the engine are causal (row i depends on rows 0..i
    only), so row i of the full life is the last row of the life cut after
    row i."""
    end = rows[-1][0]
    cuts = []
    for i, (time, rul, p10, p90, detected) in enumerate(rows):
        truth = end - time
        if i + 1 < MIN_KEPT or not TRUE_RUL_MIN <= truth <= TRUE_RUL_MAX:
            continue
        t = min(truth, CAP)
        cuts.append((capped(rul) - t, capped(p10) <= t <= capped(p90), capped(p90) - capped(p10),
                     truth, detected))
    return cuts


def cut_scores(per_engine):
    """Figures over every cut, each engine weighing the same (the expectation
    over a cut drawn uniformly among an engine's admissible cuts); the PHM08
    score is per 100 engines, like the test set's."""
    engines = [e for e in per_engine if e]
    n = len(engines)
    mean = lambda f: sum(sum(f(c) for c in e) / len(e) for e in engines) / n
    return {
        "rmse": math.sqrt(mean(lambda c: c[0] * c[0])),
        "mae": mean(lambda c: abs(c[0])),
        "phm08": 100 * mean(lambda c: phm08(c[0])),
        "within20": 100 * mean(lambda c: 1.0 if abs(c[0]) <= 20 else 0.0),
        "mean": mean(lambda c: c[0]),
        "coverage": 100 * mean(lambda c: 1.0 if c[1] else 0.0),
        "width": mean(lambda c: c[2]),
        "n": n,
    }


def cv_fold(args, lives, held, olbek, program, seed):
    """Fits and tunes without the engines in `held`, runs them over their whole
    lives; returns their cut figures."""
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
        return [cut_figures(rows) for _, rows in outputs]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def cross_validate(args, train, olbek, program):
    """K folds over the training engines, repeated for every seed (which
    shuffles the folds and seeds olbek tune). Each held-out engine is scored
    at every admissible cut (cut_figures), so the figure does not hang on
    where one random cut falls. The test set is not read."""
    lives = {}
    for line in open(train):
        cols = line.split()
        if cols:
            lives.setdefault(cols[0], []).append(line)
    seeds = [int(s) for s in args.seeds.split(",")]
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
    engines = [e for r in results for e in r if e]
    for seed in seeds:
        cuts = [e for (s, _), r in zip(tasks, results) if s == seed for e in r]
        s = cut_scores(cuts)
        per_seed.append(s)
        print(f"seed {seed}: RMSE capped {s['rmse']:.2f}  MAE {s['mae']:.2f}  "
              f"PHM08 {s['phm08']:.0f}  within +-20 {s['within20']:.1f} %  "
              f"mean {s['mean']:+.2f}  band covers {s['coverage']:.1f} %  "
              f"width {s['width']:.2f}")
    print(f"{args.cv}-fold cross-validation over the {len(lives)} training engines, every cut "
          f"with >= {MIN_KEPT} cycles kept and true RUL {TRUE_RUL_MIN}-{TRUE_RUL_MAX}, "
          f"{len(seeds)} seeds (mean, sd across seeds):")
    for key, label, fmt in (("rmse", "RMSE capped", ".2f"), ("mae", "MAE capped", ".2f"),
                            ("phm08", "PHM08 per 100", ".0f"), ("within20", "within +-20 %", ".1f"),
                            ("mean", "mean error", "+.2f"), ("coverage", "band covers %", ".1f"),
                            ("width", "band width", ".2f")):
        values = [s[key] for s in per_seed]
        m = statistics.mean(values)
        sd = statistics.stdev(values) if len(values) > 1 else 0.0
        print(f"  {label:<16} {m:{fmt}}  sd {sd:.2f}  range {min(values):{fmt}}..{max(values):{fmt}}")
    # Each engine of each seed weighs the same, spread over its cuts.
    print_split([(1.0 / len(e) / len(engines), c[0], c[3], c[4]) for e in engines for c in e],
                "where the error lies, every seed's cuts pooled (detected: SOH below 100):")
    return 0


def check_layout(path):
    """Stops the benchmark unless every line of `path` has the C-MAPSS columns."""
    for number, line in enumerate(open(path), 1):
        if line.strip() and len(line.split()) != COLUMNS:
            sys.exit(f"{path}:{number}: {len(line.split())} columns, the C-MAPSS layout has "
                     f"{COLUMNS} (unit, cycle, three settings, 21 sensors)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--subset", default="FD001",
                        help="name of the data set: train_NAME.txt, test_NAME.txt, RUL_NAME.txt")
    parser.add_argument("--data", default=os.path.join(REPO, "..", "shared", "data", "cmapss"),
                        help="directory of the subset's train_, test_ and RUL_ files")
    parser.add_argument("--build", default=os.path.join(REPO, "build"),
                        help="build directory holding olbek and UD_OLBEK")
    parser.add_argument("--root", help="write the first seed's root here and keep it")
    parser.add_argument("--jobs", default="6", help="threads of olbek tune (0: all cores)")
    parser.add_argument("--seed", type=int, help="one tune seed only (instead of --seeds)")
    parser.add_argument("--seeds", default="1,2,3,4,5",
                        help="tune seeds; in --cv each also shuffles the folds anew")
    parser.add_argument("--quick", action="store_true", help="a small search (for tests)")
    # Chosen by --cv over the training engines (README, "Multi-sensor data").
    parser.add_argument("--fit-args",
                        default="--min-score 0.2 --smooth 80 --steadiness 3.5 --flat 30",
                        help="options of olbek hi fit")
    # Chosen by --cv: the late weight 2 (README, "Multi-sensor data").
    parser.add_argument("--tune-args", default="--late-weight 2", help="options of olbek tune")
    parser.add_argument("--ensemble", type=int, default=10,
                        help="parameter sets of the band (olbek tune --ensemble)")
    # Chosen by --cv: quantile members calibrate the band best.
    parser.add_argument("--band", choices=("kbest", "bootstrap", "quantiles"), default="quantiles",
                        help="the band's sets: the best of the search, bootstrap searches "
                             "(olbek tune --bootstrap) or quantile searches (--quantiles)")
    parser.add_argument("--cv", type=int, default=0,
                        help="cross-validate over the training engines in this many folds "
                             "instead (the test set is not read)")
    parser.add_argument("--cv-parallel", type=int, default=2,
                        help="folds run at once (each olbek tune with --jobs threads)")
    args = parser.parse_args()
    if args.seed is not None:
        args.seeds = str(args.seed)
    names = [f"{kind}_{args.subset}.txt" for kind in ("train", "test", "RUL")]
    train, test, truth_path = (os.path.join(args.data, n) for n in names)
    if not all(os.path.exists(p) for p in (train, test, truth_path)):
        print(f"no C-MAPSS {args.subset} data ({', '.join(names)}) in {args.data}: "
              "benchmark skipped")
        return 0
    olbek = os.path.join(args.build, "olbek")
    program = os.path.join(args.build, "UD_OLBEK")
    for p in (olbek, program):
        if not os.access(p, os.X_OK):
            sys.exit(f"{p} is missing: build first (cmake -S . -B build && cmake --build build)")
    check_layout(train)
    check_layout(test)

    if args.cv:
        return cross_validate(args, train, olbek, program)
    truth = [float(line) for line in open(truth_path) if line.strip()]
    seeds = [int(s) for s in args.seeds.split(",")]
    work = tempfile.mkdtemp(prefix="olbek-bench-")
    try:
        per_seed = []
        for i, seed in enumerate(seeds):
            args.seed = seed
            keep = args.root and i == 0
            root = args.root if keep else os.path.join(work, f"root-{seed}")
            per_seed.append(one_seed(args, train, test, truth, olbek, program, root))
            if not keep:
                shutil.rmtree(root, ignore_errors=True)
        print_table(args.subset, per_seed, seeds)
        if args.root:
            print(f"\nroot of seed {seeds[0]} kept in {args.root} (MODEL.txt and PARAMS.txt "
                  "beside OLBEK/, band files beside the outputs); olbek report --truth shows "
                  "the plots of its nodes")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
