#!/usr/bin/env python3
"""Makes a fleet under ROOT and runs it: SYSTEMS systems (P001, P002, ...) of
UNITS units each (U00001, ... numbered across the fleet), each unit a noisy
feature near 100 whose rise starts at a seeded time, ROWS lines long; then
UD_OLBEK builds and runs every system to the end of its data.

    make_fleet.py ROOT --program UD_OLBEK --systems S --units U --rows R
                  [--seed N] [--jobs J] [--band]

With --band, each output data set gets a band file beside it (DT,RUL and a
band of 0.8 and 1.2 times the RUL around it), as `olbek band` writes them.
Prints the failure time of each unit (the time its feature reaches 140) to
ROOT/truth.csv as unit,failure_time."""

import argparse
import concurrent.futures
import os
import random
import subprocess
import sys

NDEF = """% generated unit {unit}
INFILE = {unit} ;
FDCPTS = 10
FDPTS = 3
PIFFSMOD = 2
PITTFF = 200
ENDDEF
"""
LAYOUT = ["OLBEK/DEFS/SDEF", "OLBEK/DEFS/NDEF", "OLBEK/DATA/DINP", "OLBEK/DATA/DOUT",
          "OLBEK/DATA/CPT", "OLBEK/DATA/LOG"]


def unit_lines(unit, rows, seed):
    """The unit's input lines and the time its feature would reach 140."""
    rng = random.Random(seed * 100003 + unit)
    onset = rng.randint(rows // 5 + 1, rows // 2 + 1)
    rate = rng.uniform(20.0, 60.0) / max(1, rows - onset)
    lines = []
    for t in range(1, rows + 1):
        wear = rate * (t - onset) if t > onset else 0.0
        lines.append("%d %.4f\n" % (t, 100.0 + wear + rng.gauss(0.0, 0.3)))
    return lines, onset + 40.0 / rate


def write_band(outds):
    rows = [line.split(",") for line in open(outds) if line[:1].isdigit()]
    with open(outds + ".band.csv", "w") as f:
        f.write("DT,RUL,RUL_P10,RUL_P50,RUL_P90\n")
        for r in rows:
            dt, rul = float(r[1]), float(r[3])
            f.write("%r,%r,%r,%r,%r\n" % (dt, rul, 0.8 * rul, rul, 1.2 * rul))


def run_system(program, root, sdef, band):
    done = subprocess.run([program, sdef, "0", "0", "1", root], capture_output=True, text=True)
    if done.returncode != 0:
        return "%s: UD_OLBEK exited %d: %s" % (sdef, done.returncode, done.stdout + done.stderr)
    if band:
        out = os.path.join(root, "OLBEK/DATA/DOUT")
        for name in os.listdir(out):
            if name.endswith("_OUT.csv") and ("_DW_%s_" % sdef) in name:
                write_band(os.path.join(out, name))
    return None


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("root")
    p.add_argument("--program", required=True)
    p.add_argument("--systems", type=int, required=True)
    p.add_argument("--units", type=int, required=True)
    p.add_argument("--rows", type=int, required=True)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--band", action="store_true")
    a = p.parse_args()
    for d in LAYOUT:
        os.makedirs(os.path.join(a.root, d), exist_ok=True)
    truth = ["unit,failure_time\n"]
    names = []
    unit = 0
    for s in range(1, a.systems + 1):
        sdef = "P%03d" % s
        names.append(sdef)
        entries = ["% generated system " + sdef + "\n"]
        for n in range(1, a.units + 1):
            unit += 1
            name = "U%05d" % unit
            entries.append("NDNUMID = %d ;\nNDFNAME = %s.txt ;\n" % (n, name))
            with open(os.path.join(a.root, "OLBEK/DEFS/NDEF", name + ".txt"), "w") as f:
                f.write(NDEF.format(unit=name))
            lines, failure = unit_lines(unit, a.rows, a.seed)
            with open(os.path.join(a.root, "OLBEK/DATA/DINP", name + ".txt"), "w") as f:
                f.write("".join(lines))
            truth.append("%s,%.4f\n" % (name, failure))
        entries.append("ENDDEF\n")
        with open(os.path.join(a.root, "OLBEK/DEFS/SDEF", sdef + ".txt"), "w") as f:
            f.write("".join(entries))
    with open(os.path.join(a.root, "truth.csv"), "w") as f:
        f.write("".join(truth))
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        faults = [f for f in pool.map(lambda s: run_system(a.program, a.root, s, a.band), names) if f]
    for f in faults:
        print(f, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
