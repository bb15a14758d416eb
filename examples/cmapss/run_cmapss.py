#!/usr/bin/env python3
"""Runs UD_OLBEK on real run-to-failure data: the first 24 engines of NASA's
C-MAPSS FD001 training set, one node per engine, fed the static pressure at
the HPC outlet (sensor 11, Ps30), which rises as the compressor degrades.
DT is the cycle. Prints, per engine, the predicted RUL against the true RUL
(cycles left until the last recorded cycle) at a few points of its life.

    python3 examples/cmapss/run_cmapss.py [--data DIR] [--program PATH] [--keep DIR]

The data are read from ../shared/data/cmapss (or --data) and never copied
into the repository; the root is built in a scratch directory.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SENSOR_COLUMN = 15  # 0-based: unit, cycle, 3 settings, then sensors 1..21
ENGINES = 24
# Ps30 starts near 47.5 and ends about 1.5 % higher: a 0.3 % noise margin and
# functional failure at 1.3 % progress put the signature's 100 near the end.
NDEF = """% C-MAPSS FD001 engine {unit}, sensor 11 (Ps30)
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


def build_root(root, series):
    sdef = ["% first 24 engines of C-MAPSS FD001\n"]
    for unit, rows in sorted(series.items()):
        sdef.append(f"NDNUMID = {unit} ;\nNDFNAME = E{unit:03d}.txt ;\n")
        write(f"{root}/OLBEK/DEFS/NDEF/E{unit:03d}.txt", NDEF.format(unit=unit))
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
    parser.add_argument("--data", default=os.path.join(REPO, "..", "shared", "data", "cmapss"))
    parser.add_argument("--program", default=os.path.join(REPO, "build", "UD_OLBEK"))
    parser.add_argument("--keep", help="build the root here and keep it")
    args = parser.parse_args()
    train = os.path.join(args.data, "train_FD001.txt")
    if not os.path.exists(train):
        print(f"no C-MAPSS data at {train}: nothing to run")
        return 0
    series = load(train)
    root = args.keep or tempfile.mkdtemp(prefix="olbek-cmapss-")
    try:
        build_root(root, series)
        run = subprocess.run([args.program, "CMAPSS", "1", "0", "1", root])
        print(f"UD_OLBEK CMAPSS 1 0 1 {root}: exit status {run.returncode} (messages in the run log)")
        report(root, series)
    finally:
        if not args.keep:
            shutil.rmtree(root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
