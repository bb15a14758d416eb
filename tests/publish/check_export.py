#!/usr/bin/env python3
"""Reads `olbek export`'s CSV with the csv module as a notebook would and
checks every value against the output data sets under ROOT: each row of
each unit in order, each field its output's digits without padding, FLAG
the health flag and END the row-end marker. Exits 1 naming the first faults
by unit, row and column."""
import csv
import os
import re
import sys

NAME = re.compile(r"ND_(\w+?)_DW_(\w+?)_(\w+)_OUT\.csv$")
COLUMNS = ["FLAG", "DT", "DA", "RUL", "PH", "SOH", "BD", "EOL", "FDNOM", "FD", "FFP", "DPS",
           "FFS", "FFIN", "RC0", "RS0", "RC1", "RS1", "END"]


def main(root, export_path, only_system=""):
    dout = os.path.join(root, "OLBEK/DATA/DOUT")
    expected = {}
    for name in os.listdir(dout):
        m = NAME.match(name)
        if not m or (only_system and m.group(2) != only_system):
            continue
        lines = [l for l in open(os.path.join(dout, name)).read().splitlines()
                 if not l.startswith("FLAG,")]
        expected[(m.group(2), m.group(1), m.group(3))] = [l.split(",") for l in lines]
    with open(export_path, newline="") as f:
        reader = csv.DictReader(f)
        header = reader.fieldnames
        got = {}
        for r in reader:
            got.setdefault((r["system"], r["node"], r["unit"]), []).append(r)
    faults = []
    if header != ["system", "node", "unit"] + COLUMNS:
        faults.append("header: %s" % header)
    if set(got) != set(expected):
        faults.append("units: expected %s, got %s" % (sorted(expected), sorted(got)))
    for key, rows in expected.items():
        have = got.get(key, [])
        if len(have) != len(rows):
            faults.append("%s: %d rows, expected %d" % (key, len(have), len(rows)))
        for i, (fields, r) in enumerate(zip(rows, have)):
            for column, text in zip(COLUMNS, fields):
                value = r[column]
                if value != text.strip() or value != value.strip():
                    faults.append("%s row %d, %s: expected %r, got %r" % (key, i + 1, column, text.strip(), value))
                float(value)  # every value reads as a number without options
            if r["END"] != "555":
                faults.append("%s row %d: END %r" % (key, i + 1, r["END"]))
    for fault in faults[:20]:
        print(fault)
    total = sum(len(r) for r in expected.values())
    print("%d units, %d rows checked, %d faults" % (len(expected), total, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
