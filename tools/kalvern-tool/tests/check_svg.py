#!/usr/bin/env python3
"""Checks what kalvern-tool plot writes, as an SVG reader sees it.

    check_svg.py TOOL A.txt B.txt

Plots the two sample files under awkward names (markup characters, a byte
that is not UTF-8) and checks that the file parses as XML; that the walk
starts at the last cell, moves one step back at a time and ends at the
origin, with as many cells as the title says; that the title's total is
what kalvern-tool cost prints; and that the heat map paints every cell of
the grid exactly once, as the legend counts them.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
SIDE = 199


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(tool, *args):
    done = subprocess.run([tool, *args], capture_output=True, timeout=60)
    if done.returncode != 0 or done.stderr:
        fail(f"{args[0]} exited {done.returncode}: {done.stderr!r}")
    return done.stdout.decode()


def main():
    tool, a, b = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as work:
        rows = os.path.join(work, "take <1> & \"2\".txt")
        columns = os.fsencode(work) + b"/take-\xe9.txt"
        shutil.copy(a, rows)
        shutil.copy(b, columns)
        out = os.path.join(work, "grid.svg")
        if run(tool, "plot", os.fsencode(rows), columns, "-o", out):
            fail("plot printed something")
        total = run(tool, "cost", os.fsencode(rows), columns).strip()
        size = os.path.getsize(out)
        try:
            root = ET.parse(out).getroot()
        except ET.ParseError as e:
            fail(f"not well-formed XML: {e}")

    if root.tag != SVG + "svg":
        fail(f"root element is {root.tag}")
    title = root.find(SVG + "title")
    m = re.search(r"least-cost path total (\S+) over (\d+) cells",
                  title.text if title is not None else "")
    if not m:
        fail("no total in the title")
    if m.group(1) != total:
        fail(f"title total {m.group(1)}, cost says {total}")
    if "take <1> & \"2\".txt" not in title.text:
        fail("the first file's name is not in the title as it was given")
    if "take-\ufffd.txt" not in title.text:
        fail("the byte that is not UTF-8 is not shown as U+FFFD")

    walks = [e for e in root.iter(SVG + "polyline") if e.get("id") == "walk"]
    if len(walks) != 1:
        fail(f"{len(walks)} walks")
    points = [tuple(float(v) for v in p.split(","))
              for p in walks[0].get("points").split()]
    cells = [(int(y - 0.5), int(x - 0.5)) for x, y in points]
    if len(cells) != int(m.group(2)):
        fail(f"the walk has {len(cells)} cells, the title says {m.group(2)}")
    if cells[0] != (SIDE - 1, SIDE - 1) or cells[-1] != (0, 0):
        fail(f"the walk runs from {cells[0]} to {cells[-1]}")
    for (r0, c0), (r1, c1) in zip(cells, cells[1:]):
        if (r0 - r1, c0 - c1) not in ((1, 1), (0, 1), (1, 0)):
            fail(f"a step from {(r0, c0)} to {(r1, c1)}")

    painted = {}
    run_re = re.compile(r"M(\d+) (\d+)h(\d+)v1h-(\d+)z")
    for path in root.iter(SVG + "path"):
        if path.get("class") != "band":
            continue
        d = path.get("d")
        if run_re.sub("", d):
            fail(f"band {path.get('data-band')}: unexpected path data")
        for c, r, n, back in run_re.findall(d):
            c, r, n = int(c), int(r), int(n)
            if int(back) != n:
                fail(f"a run of {n} cells that closes {back} back")
            for col in range(c, c + n):
                if (r, col) in painted:
                    fail(f"cell {(r, col)} painted twice")
                painted[(r, col)] = path.get("data-band")
    every = {(r, c) for r in range(SIDE) for c in range(SIDE)}
    if set(painted) != every:
        fail(f"{len(every - set(painted))} cells unpainted, "
             f"{len(set(painted) - every)} outside the grid")
    counted = sum(int(t.text.split()[0]) for t in root.iter(SVG + "text")
                  if t.text and t.text.endswith(" cells")
                  and t.text.split()[0].isdigit())
    if counted != SIDE * SIDE:
        fail(f"the legend counts {counted} cells")

    print(f"ok: {len(cells)} cells, total {total}, {size} bytes")


if __name__ == "__main__":
    main()
