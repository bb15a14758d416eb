#!/usr/bin/env python3
"""Writes the demo root: a system DEMO of five nodes whose feature shows the
program's range. Deterministic (seeded), so the files can be regenerated:

    python3 examples/demo/make_demo.py examples/demo/root

The feature is a temperature-like reading around 100 with a little noise; a
unit counts as failed when its smoothed reading has risen by about 75 % over
its calibrated baseline (noise margin 5 %, failure progress 70 %).
"""
import os
import random
import sys

NODES = [
    # id, NDEF/INFILE name, what it shows, lines
    ("1", "HEALTHY", "a healthy unit: noise around its baseline", 120),
    ("2", "SLOW", "a slow degradation that does not reach failure", 140),
    ("3", "FAST", "a fast degradation that reaches functional failure", 110),
    ("4", "REVERSE", "a degradation that reverses: the unit recovers", 130),
    ("5", "LONG", "a long history, paused after 150 pairs and continued", 260),
]


def feature(name, t, rng):
    noise = rng.gauss(0.0, 0.4)
    if name == "HEALTHY":
        return 100.0 + noise
    if name == "SLOW":
        return 100.0 + noise + max(0.0, t - 30) * 0.35
    if name == "FAST":
        return 100.0 + noise + max(0.0, t - 20) ** 1.6 * 0.12
    if name == "REVERSE":
        rise = max(0.0, t - 20) * 0.8 if t <= 70 else max(0.0, 40.0 - (t - 70) * 1.4)
        return 100.0 + noise + rise
    return 100.0 + noise + max(0.0, t - 30) * 0.32  # LONG


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def main(root):
    rng = random.Random(20261220)
    sdef = ["% Demo system: five units of one plant\n"]
    for node_id, name, what, lines in NODES:
        sdef.append(f"NDNUMID = {node_id} ;\nNDFNAME = {name}.txt ;\n")
        write(f"{root}/OLBEK/DEFS/NDEF/{name}.txt",
              f"% {what}\nINFILE = {name} ;\nFDCPTS = 10\nFDPTS = 3\n"
              f"PIFFSMOD = 2\nPITTFF = 200\nENDDEF\n")
        rows = [f"{t} {feature(name, t, rng):.4f}\n" for t in range(1, lines + 1)]
        write(f"{root}/OLBEK/DATA/DINP/{name}.txt", "".join(rows))
    sdef.append("ENDDEF\n")
    write(f"{root}/OLBEK/DEFS/SDEF/DEMO.txt", "".join(sdef))
    for d in ("DOUT", "CPT", "LOG"):
        os.makedirs(f"{root}/OLBEK/DATA/{d}", exist_ok=True)
        write(f"{root}/OLBEK/DATA/{d}/.keep", "")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "root"))
