#!/usr/bin/env python3
"""Prints, for every output data set of a root, its row count and the last
row's RUL, SOH and health flag."""
import glob
import os
import sys

root = sys.argv[1]
print(f"{'output data set':<40} {'rows':>5} {'RUL':>11} {'SOH':>11} {'FLAG':>5}")
for path in sorted(glob.glob(os.path.join(root, "OLBEK/DATA/DOUT/*.csv"))):
    rows = [line.split(",") for line in open(path) if line[:1].isdigit()]
    if not rows:
        print(f"{os.path.basename(path):<40} {0:>5}")
        continue
    last = rows[-1]
    print(f"{os.path.basename(path):<40} {len(rows):>5} {float(last[3]):>11.3f} "
          f"{float(last[5]):>11.3f} {last[0]:>5}")
