#!/usr/bin/env python3
"""Checks `olbek score --csv` against a computation of its own from the
output data sets, the true RULs (one per line, units in system and node
order), the band files and the cap. Exits 1 naming unit and field at the
first figure that differs."""
import csv
import math
import os
import re
import sys

NAME = re.compile(r"ND_(\d+)_DW_(\w+?)_(\w+)_OUT\.csv$")


def rows_of(path):
    rows = []
    with open(path) as f:
        for line in f:
            if line.startswith("FLAG,"):
                continue
            rows.append([float(x) for x in line.split(",")])
    return rows


def phm08(d):
    return math.exp(-d / 13) - 1 if d < 0 else math.exp(d / 10) - 1


def close(a, b):
    if a == "" or b == "":
        return a == b
    return math.isclose(float(a), float(b), rel_tol=1e-9, abs_tol=1e-9)


def main(root, truth_path, cap, score_path):
    cap = float(cap)
    dout = os.path.join(root, "OLBEK/DATA/DOUT")
    units = []
    for name in os.listdir(dout):
        m = NAME.match(name)
        if m:
            units.append((m.group(2), int(m.group(1)), os.path.join(dout, name)))
    units.sort()
    truth = [float(x) for x in open(truth_path) if x.strip()]
    assert len(truth) == len(units), (len(truth), len(units))
    expected = {}
    errors, covered, widths, sq_rows = [], [], [], []
    for (system, node, path), true_rul in zip(units, truth):
        rows = rows_of(path)
        last = rows[-1]
        failure = last[1] + true_rul
        t, p = min(true_rul, cap), min(last[3], cap)
        e = p - t
        errors.append(e)
        fig = {"true_rul": t, "rul": p, "error": e, "last_phm08": phm08(e)}
        band = path + ".band.csv"
        if os.path.exists(band):
            b = [l.split(",") for l in open(band).read().splitlines()[1:]]
            assert len(b) == len(rows), band
            p10, p90 = min(float(b[-1][2]), cap), min(float(b[-1][4]), cap)
            fig["band_coverage"] = 1.0 if p10 <= t <= p90 else 0.0
            fig["band_width"] = p90 - p10
            covered.append(fig["band_coverage"])
            widths.append(fig["band_width"])
        # Row-wise: from the first degraded row (SOH below 100) to the end.
        begin = next((i for i, r in enumerate(rows) if r[5] < 100), len(rows))
        for r in rows[begin:]:
            sq_rows.append(min(r[3], cap) - min(failure - r[1], cap))
        expected[(system, str(node))] = fig
    n = len(errors)
    expected[("fleet", str(n))] = {
        "error": sum(errors) / n,
        "last_rmse": math.sqrt(sum(e * e for e in errors) / n),
        "last_mae": sum(abs(e) for e in errors) / n,
        "last_phm08": sum(phm08(e) for e in errors),
        "band_coverage": sum(covered) / len(covered),
        "band_width": sum(widths) / len(widths),
        "rows": len(sq_rows),
        "rmse": math.sqrt(sum(e * e for e in sq_rows) / len(sq_rows)),
    }
    with open(score_path) as f:
        got = {(r["system"], r["node"]): r for r in csv.DictReader(f)}
    faults = []
    if set(got) != set(expected):
        faults.append("lines: expected %s, got %s" % (sorted(expected), sorted(got)))
    for key, fig in expected.items():
        for field, value in fig.items():
            have = got.get(key, {}).get(field, "<missing>")
            if have == "<missing>" or not close(have, repr(float(value))):
                faults.append("%s node %s, %s: expected %r, got %r" % (key[0], key[1], field, value, have))
        if "band_coverage" not in fig and got.get(key, {}).get("band_coverage", "") != "":
            faults.append("%s node %s: band figures without a band file" % key)
    for fault in faults[:20]:
        print(fault)
    print("%d units and the fleet checked, %d faults" % (n, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
