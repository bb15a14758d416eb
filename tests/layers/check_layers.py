#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder its own folder may
not use. The program's layers, bottom up: platform, then core and the engine,
then checkpoint, data I/O and definitions, then the read-only view of a
system, then the driver. The companion command's folders (the tools) sit
above the view and never use the driver. Every folder under src/ must be
named here: a new folder fails until its allowed graph is written down."""
import os
import re
import sys

# The program's layers below the driver: what every tool may build on.
PROGRAM = {"platform", "core", "engine", "checkpoint", "dataio", "defs", "view"}

# Each folder and the folders its files may include (besides its own).
ALLOWED = {
    "platform": set(),
    "core": {"platform"},
    "engine": set(),
    "checkpoint": {"core", "engine", "platform"},
    "dataio": {"core", "engine", "platform"},
    "defs": {"checkpoint", "core", "engine", "platform"},
    "view": {"defs", "checkpoint", "dataio", "core", "engine", "platform"},
    "driver": PROGRAM,
    # The tools.
    "rootwrite": PROGRAM,
    "table": set(),
    "import": PROGRAM | {"table", "rootwrite"},
    "hi": PROGRAM | {"table"},
    "tune": PROGRAM | {"rootwrite", "report"},
    "snapshot": PROGRAM,
    "report": PROGRAM | {"snapshot"},
    "fleet": PROGRAM | {"rootwrite", "snapshot", "report"},
    "publish": PROGRAM | {"snapshot", "report", "fleet"},
    "olbek": PROGRAM | {"rootwrite", "table", "import", "hi", "tune", "snapshot", "report",
                        "fleet", "publish"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/[^"]+"')


def check_folder(src, folder, allowed):
    faults = []
    path_of = os.path.join(src, folder)
    for name in sorted(os.listdir(path_of)):
        path = os.path.join(path_of, name)
        if not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m and m.group(1) != folder and m.group(1) not in allowed:
                    faults.append("%s:%d: %s includes %s, a folder it may not use"
                                  % (path, number, folder, m.group(1)))
    return faults


def main(src):
    faults = []
    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        if folder not in ALLOWED:
            faults.append("%s: a folder with no allowed graph in %s"
                          % (os.path.join(src, folder), os.path.relpath(__file__)))
            continue
        faults += check_folder(src, folder, ALLOWED[folder])
    for fault in faults:
        print(fault)
    print("%d passed, %d failed" % (0 if faults else 1, 1 if faults else 0))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
