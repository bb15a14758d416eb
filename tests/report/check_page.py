#!/usr/bin/env python3
"""Checks a page written by `olbek report` against the run it reports on.

    check_page.py PAGE ROOT [--sdef NAME] [--fleet] [--band] [--truth-nodes ID,ID,...]

Parses PAGE with html.parser, refusing end tags that close no open element;
then checks the unit table's order (gravest flag first, then lowest RUL)
and its last values against each unit's output data set under
ROOT/OLBEK/DATA/DOUT (those of system NAME with --sdef), and, on a system
page (without --fleet), one plot group of three plots per node and the
inline data. Prints every fault with where it is and exits 1 when there is
any.
"""
import argparse
import glob
import json
import os
import sys
from html.parser import HTMLParser

VOID = {"meta", "link", "br", "hr", "img", "input", "col", "area", "base", "wbr", "source"}
PLOT_KINDS = ["feature", "signature", "prognosis"]


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.faults = []
        self.sections = []      # (id, data-node, [plot kinds])
        self.fleet_rows = []    # (data-j, data-flag, [cell texts])
        self.fleet_heads = []   # the unit table's column names
        self.accuracy_rows = []
        self.data_text = None
        self._table = None
        self._part = None
        self._cells = None
        self._cell = None
        self._script = None

    def where(self):
        line, col = self.getpos()
        return f"line {line}, column {col + 1}"

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag not in VOID:
            self.stack.append(tag)
        cls = (a.get("class") or "").split()
        if tag == "section" and "node" in cls:
            self.sections.append((a.get("id"), a.get("data-node"), []))
        elif tag == "div" and "plot" in cls:
            if not self.sections or "section" not in self.stack:
                self.faults.append(f"{self.where()}: a plot outside any node section")
            else:
                self.sections[-1][2].append(a.get("data-kind"))
        elif tag == "table":
            self._table = a.get("id")
        elif tag == "template" and a.get("id") == "unit-rows":
            # The unit table's rows wait here for the page's script to show them.
            self._table, self._part = "fleet", "tbody"
        elif tag in ("thead", "tbody", "tfoot"):
            self._part = tag
        elif tag == "tr" and self._part == "tbody":
            self._cells = (a.get("data-j") or a.get("data-node"), a.get("data-flag"), [])
        elif tag in ("td", "th") and self._cells is not None:
            self._cell = []
        elif tag == "th" and self._table == "fleet" and self._part == "thead":
            self._cell = []
            self._head = True
        elif tag == "script":
            self._script = [] if a.get("id") == "olbek-data" else None

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1] != tag:
            self.faults.append(f"{self.where()}: </{tag}> closes <{self.stack[-1] if self.stack else 'nothing'}>")
            if tag in self.stack:
                while self.stack.pop() != tag:
                    pass
            return
        self.stack.pop()
        if tag == "th" and getattr(self, "_head", False):
            self.fleet_heads.append("".join(self._cell).strip())
            self._cell = None
            self._head = False
        elif tag in ("td", "th") and self._cell is not None:
            self._cells[2].append("".join(self._cell).strip())
            self._cell = None
        elif tag == "tr" and self._cells is not None:
            rows = {"fleet": self.fleet_rows, "accuracy": self.accuracy_rows}.get(self._table)
            if rows is not None:
                rows.append(self._cells)
            self._cells = None
        elif tag in ("thead", "tbody", "tfoot"):
            self._part = None
        elif tag in ("table", "template"):
            self._table = None
            self._part = None
        elif tag == "script" and self._script is not None:
            self.data_text = "".join(self._script)
            self._script = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell.append(data)
        if self._script is not None:
            self._script.append(data)


SEVERITY = {0: 0, 999: 1, 975: 2, 950: 3, 925: 4, 910: 5, 900: 6}


def last_rows(root, sdef=None):
    """(system, node id) -> (last row's fields, row count) from the output
    data sets (ND_<id>_DW_<SDEF>_<INFILE>_OUT.csv, SDEF without '_')."""
    nodes = {}
    for path in glob.glob(os.path.join(root, "OLBEK/DATA/DOUT/ND_*_DW_*_OUT.csv")):
        node, rest = os.path.basename(path)[3:].split("_DW_", 1)
        system = rest.split("_")[0]
        if sdef is not None and system != sdef:
            continue
        rows = [line.split(",") for line in open(path) if line[:1].isdigit()]
        nodes[(system, node)] = (rows[-1], len(rows))
    return nodes


def band_p10(root, key):
    """The last RUL_P10 of unit key's band file, as the table shows it."""
    system, node = key
    found = glob.glob(os.path.join(root, f"OLBEK/DATA/DOUT/ND_{node}_DW_{system}_*_OUT.csv.band.csv"))
    if not found:
        return "\u2013"
    last = [line for line in open(found[0]) if line[:1].isdigit()][-1].split(",")
    return f"{float(last[2]):.2f}"


def check(page_path, root, sdef, fleet, truth_nodes, band=False):
    faults = []
    page = Page()
    page.feed(open(page_path, encoding="utf-8").read())
    page.close()
    faults += [f"{page_path}: {f}" for f in page.faults]
    if page.stack:
        faults.append(f"{page_path}: elements left open at the end: {page.stack}")
    expected = last_rows(root, sdef)
    if not expected:
        return [f"{root}: no output data sets"]
    nodes = sorted(node for _, node in expected)

    if not fleet:
        # One plot group of three plots per node.
        seen = [s[1] for s in page.sections]
        if sorted(seen) != nodes:
            faults.append(f"{page_path}: node sections {seen}, expected one for each of {nodes}")
        for sid, node, kinds in page.sections:
            if kinds != PLOT_KINDS:
                faults.append(f"{page_path}: section {sid} (node {node}): plots {kinds}, expected {PLOT_KINDS}")
        ids = [s[0] for s in page.sections]
        if len(set(ids)) != len(ids):
            faults.append(f"{page_path}: section ids repeat: {ids}")

    # The unit table: every unit once, most urgent first, the last row's values.
    col = {name: k for k, name in enumerate(page.fleet_heads)}
    for name in ("System", "Node", "Unit", "Last time", "RUL", "Failure at", "SOH %", "Flag", "Rows", "State") + (("P10",) if band else ()):
        if name not in col:
            return faults + [f"{page_path}: the unit table has no column {name!r} ({page.fleet_heads})"]
    keys = [(r[2][col["System"]], r[2][col["Node"]]) for r in page.fleet_rows]
    if sorted(keys) != sorted(expected):
        faults.append(f"{page_path}: unit rows {sorted(keys)}, expected one for each of {sorted(expected)}")
    urgency = []
    for k, (_, flag, cells) in enumerate(page.fleet_rows, start=1):
        key = (cells[col["System"]], cells[col["Node"]])
        if key not in expected:
            continue
        last, count = expected[key]
        dt, rul, soh = float(last[1]), float(last[3]), float(last[5])
        urgency.append((-SEVERITY.get(int(last[0]), 7), rul))
        if flag != last[0].strip():
            faults.append(f"{page_path}: unit row {k} {key}: data-flag {flag}, last row has {last[0].strip()}")
        checks = [("Last time", f"{dt:.2f}"), ("RUL", f"{rul:.2f}"), ("Failure at", f"{dt + rul:.2f}"),
                  ("SOH %", f"{soh:.1f}"), ("Flag", last[0].strip()), ("Rows", str(count))]
        if band:
            checks.append(("P10", band_p10(root, key)))
        for name, want in checks:
            got = cells[col[name]].lstrip("\u26a0 ")
            if got != want:
                faults.append(f"{page_path}: unit row {k} {key}, column {name}: {got!r}, expected {want!r}")
    for k in range(1, len(urgency)):
        if urgency[k] < urgency[k - 1]:
            faults.append(f"{page_path}: unit row {k + 1} (flag severity, RUL) {urgency[k]} after "
                          f"{urgency[k - 1]}: not in urgency order")

    if not fleet:
        # The inline data: one entry per node, aligned arrays, the last time kept.
        try:
            data = json.loads(page.data_text or "")
        except ValueError as e:
            return faults + [f"{page_path}: inline data is not JSON: {e}"]
        by_node = {node: v for (_, node), v in expected.items()}
        for entry in data.get("nodes", []):
            node = entry.get("id")
            n = len(entry["t"])
            for key in ("da", "fd", "fdnom", "ffs", "ffin", "rul", "ph", "soh", "flag"):
                if len(entry.get(key, [])) != n:
                    faults.append(f"{page_path}: data of node {node}: {key} has {len(entry.get(key, []))} points, t has {n}")
            if any(b < a for a, b in zip(entry["t"], entry["t"][1:])):
                faults.append(f"{page_path}: data of node {node}: times go back")
            if node in by_node and abs(entry["t"][-1] - float(by_node[node][0][1])) > 1e-6:
                faults.append(f"{page_path}: data of node {node}: last time {entry['t'][-1]}, last row has {by_node[node][0][1]}")
        if len(data.get("nodes", [])) != len(expected):
            faults.append(f"{page_path}: inline data for {len(data.get('nodes', []))} nodes, expected {len(expected)}")

    if truth_nodes is not None:
        got = sorted(r[0] for r in page.accuracy_rows)
        if got != sorted(truth_nodes):
            faults.append(f"{page_path}: accuracy rows for {got}, expected {sorted(truth_nodes)}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("page")
    parser.add_argument("root")
    parser.add_argument("--sdef", help="the system whose units the page shows (default: all)")
    parser.add_argument("--fleet", action="store_true", help="a fleet page: no plot sections")
    parser.add_argument("--band", action="store_true", help="a P10 column from the band files")
    parser.add_argument("--truth-nodes", help="comma-separated ids the accuracy table must list")
    args = parser.parse_args()
    truth = args.truth_nodes.split(",") if args.truth_nodes else None
    faults = check(args.page, args.root, args.sdef, args.fleet, truth, args.band)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
