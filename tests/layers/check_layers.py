#!/usr/bin/env python3
"""Fails when a source file of a layer includes a header of a layer above
its own: platform at the bottom, then core and the engine, then checkpoint,
data I/O and definitions, then the driver. The companion command's folders
sit above all of them and are not checked."""
import os
import re
import sys

# Each layer and the layers its files may include (besides its own).
ALLOWED = {
    "platform": set(),
    "core": {"platform"},
    "engine": set(),
    "checkpoint": {"core", "engine", "platform"},
    "dataio": {"core", "engine", "platform"},
    "defs": {"checkpoint", "core", "engine", "platform"},
    "driver": {"defs", "checkpoint", "dataio", "core", "engine", "platform"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/[^"]+"')


def main(src):
    faults = []
    for layer, allowed in ALLOWED.items():
        folder = os.path.join(src, layer)
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and m.group(1) != layer and m.group(1) not in allowed:
                        faults.append("%s:%d: %s includes %s, a layer it may not use"
                                      % (path, number, layer, m.group(1)))
    for fault in faults:
        print(fault)
    print("%d passed, %d failed" % (0 if faults else 1, 1 if faults else 0))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
