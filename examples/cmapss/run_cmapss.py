#!/usr/bin/env python3
"""Runs UD_OLBEK on real run-to-failure data: the first 24 engines of NASA's
C-MAPSS FD001 training set (or --subset FD00N, any data set of the same
layout), one node per engine, fed the static pressure at
the HPC outlet (sensor 11, Ps30), which rises as the compressor degrades.
DT is the cycle. Prints, per engine, the predicted RUL against the true RUL
(cycles left until the last recorded cycle) at a few points of its life.

    python3 examples/cmapss/run_cmapss.py [--subset FD00N] [--data DIR] [--program PATH]
                                          [--keep DIR]

The data are read from ../shared/data/cmapss (or --data DIR, the directory
holding train_<subset>.txt) and never copied into the repository; without them
the script fails, naming --data and where the data come from. The root is built in a scratch directory that is
removed at the end, and the program's messages go to the console; with
--keep DIR the root is built in DIR and kept, rows and run log included.
The program is build/UD_OLBEK (build it with ./demo.sh, or
cmake -S . -B build && cmake --build build), or --program PATH.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# Where a user without ../shared finds the data.
DATA_SOURCE = ("The data are NASA's C-MAPSS turbofan engine degradation simulation (FD001),\n"
               "from NASA's prognostics data repository: "
               "https://www.nasa.gov/intelligent-systems-division/discovery-and-systems-health/"
               "pcoe/pcoe-data-set-repository/")
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SENSOR_COLUMN = 15  # 0-based: unit, cycle, 3 settings, then sensors 1..21
ENGINES = 24
# Ps30 starts near 47.5 and ends about 1.5 % higher: a 0.3 % noise margin and
# functional failure at 1.3 % progress put the signature's 100 near the end.
NDEF = """% C-MAPSS {subset} engine {unit}, sensor 11 (Ps30)
INFILE = ENG{unit:03d} ;
FDCPTS = 20
FDPTS = 5
FDNM = 0.3
FFPFAIL = 1.3
PIFFSMOD = 1
PITTFF = 200
ENDDEF
"""


def load(path):
    series = {}
    with open(path) as f:
        for line in f:
            cols = line.split()
            if not cols:
                continue
            unit = int(cols[0])
            if unit <= ENGINES:
                series.setdefault(unit, []).append((int(cols[1]), cols[SENSOR_COLUMN]))
    return series


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def build_root(root, series, subset):
    sdef = [f"% first 24 engines of C-MAPSS {subset}\n"]
    for unit, rows in sorted(series.items()):
        sdef.append(f"NDNUMID = {unit} ;\nNDFNAME = E{unit:03d}.txt ;\n")
        write(f"{root}/OLBEK/DEFS/NDEF/E{unit:03d}.txt", NDEF.format(unit=unit, subset=subset))
        write(f"{root}/OLBEK/DATA/DINP/ENG{unit:03d}.txt",
              "".join(f"{cycle} {value}\n" for cycle, value in rows))
    sdef.append("ENDDEF\n")
    write(f"{root}/OLBEK/DEFS/SDEF/CMAPSS.txt", "".join(sdef))
    for d in ("DOUT", "CPT", "LOG"):
        os.makedirs(f"{root}/OLBEK/DATA/{d}", exist_ok=True)


def report(root, series):
    points = (0.25, 0.5, 0.75, 0.9)
    head = "".join(f"   {int(p * 100):>3}% life (pred/true)" for p in points)
    print(f"{'engine':>6} {'cycles':>6}{head}   final SOH FLAG")
    errors = {p: [] for p in points}
    for unit, rows in sorted(series.items()):
        out = f"{root}/OLBEK/DATA/DOUT/ND_{unit}_DW_CMAPSS_ENG{unit:03d}_OUT.csv"
        table = [line.split(",") for line in open(out) if line[:1].isdigit()]
        last = len(table)
        cells = ""
        for p in points:
            i = int(p * last) - 1
            pred, true = float(table[i][3]), last - (i + 1)
            errors[p].append(abs(pred - true))
            cells += f"   {pred:>10.1f} / {true:>4d}       "
        print(f"{unit:>6} {last:>6}{cells}   {float(table[-1][5]):>9.1f} {table[-1][0]:>4}")
    print("mean |predicted - true| RUL:",
          ", ".join(f"{int(p * 100)}% life {sum(e) / len(e):.1f}" for p, e in errors.items()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--subset", default="FD001",
                        help="data set name: its training file is train_NAME.txt (default FD001)")
    parser.add_argument("--data", default=os.path.join(REPO, "..", "shared", "data", "cmapss"),
                        help="directory holding train_NAME.txt (default ../shared/data/cmapss)")
    parser.add_argument("--program", default=os.path.join(REPO, "build", "UD_OLBEK"),
                        help="the UD_OLBEK program (default build/UD_OLBEK)")
    parser.add_argument("--keep", metavar="DIR",
                        help="build the root in DIR and keep it (rows, checkpoints, run log)")
    args = parser.parse_args()
    if not (os.path.isfile(args.program) and os.access(args.program, os.X_OK)):
        print(f"UD_OLBEK is not built: no program at {args.program}.\n"
              "Build it from the repository with ./demo.sh, or with\n"
              "  cmake -S . -B build && cmake --build build --target UD_OLBEK\n"
              "or name it with --program PATH.", file=sys.stderr)
        return 2
    name = f"train_{args.subset}.txt"
    train = os.path.join(args.data, name)
    if not os.path.isfile(train):
        print(f"run_cmapss.py: no C-MAPSS data at {train}.\n"
              f"{DATA_SOURCE}\n"
              f"Give the directory that holds {name} with --data DIR.", file=sys.stderr)
        return 1
    series = load(train)
    root = args.keep or tempfile.mkdtemp(prefix="olbek-cmapss-")
    try:
        build_root(root, series, args.subset)
        # A kept root keeps its run log; a scratch root is removed, so its
        # messages go to the console instead.
        log = "1" if args.keep else "0"
        run = subprocess.run([args.program, "CMAPSS", log, "0", "1", root])
        where = (f"messages in {root}/OLBEK/DATA/LOG/UD_OLBEK_LOG_CMAPSS.txt" if args.keep
                 else "messages above; --keep DIR keeps the root and its run log")
        print(f"UD_OLBEK CMAPSS {log} 0 1 {root}: exit status {run.returncode} ({where})")
        # 8 and above: lines or nodes were refused, so the rows are not the
        # whole data and their comparison with the truth would mislead.
        if run.returncode >= 8 or run.returncode < 0:
            print(f"run_cmapss.py: UD_OLBEK ended with status {run.returncode}; "
                  "no comparison printed (its messages say what it refused)", file=sys.stderr)
            return 1
        report(root, series)
    finally:
        if not args.keep:
            shutil.rmtree(root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
