#!/usr/bin/env python3
"""Soak in the real headless Pd: pushes a long stream of ratio_A values into
four [kalvern] objects, with a bang on one of them (each in turn) every
BANG_EVERY values, and checks the console and pd's memory.

The values are made inside Pd by an [until] counter loop: value i goes to
object i mod 4; it is 10 when i mod BANG_EVERY is BANG_EVERY - 100 and 0
otherwise.  Against the examples zeros.txt and spike10.txt (reference total
200) a window of zeros does not match and one holding that single 10 does,
so objects compare most of the time, match now and then, and are stopped
until their next bang.

Checks, any of which fails the run:
  - the object's console lines, counted by kind and hashed, are exactly
    those of the same events played in the host stand-in (script_host);
  - the counts are what the states allow: one "Number A" line per value, one
    reference total per bang, 200 filling lines per bang, one total and one
    verdict per comparison, and every state reached;
  - pd's peak resident memory at 100 % of the run is that at 10 %: nothing
    grows with the number of values.

    python3 tools/soak.py [--values N] [--bang-every M] [--build DIR]

The defaults (1,000,000 values, a bang every 50,000) are the full run; the
test command runs a short one.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

OBJECTS = 4
WINDOW = 200
SPIKE_BEFORE_BANG = 100  # the 10 comes this many values before each bang
CHUNK = 1000  # values per scheduler tick

KINDS = [
    ("reference", re.compile(r"saveValue: least cost path is [0-9.]+$")),
    ("filling", re.compile(r"Number A: .* Arr_position is [0-9]+$")),
    ("full", re.compile(r"Number A: .* Arr_position is -1$")),
    ("total", re.compile(r"compareValue: least cost path is [0-9.]+$")),
    ("match", re.compile(r"Incoming Signal Matches Stored Signal\. ")),
    ("no match", re.compile(r"Signal NO Match\. ")),
]
# Pd's own lines; in -batch the watchdog of a real-time pd complains when
# it is not pinged, and a long run is long enough for that.
PD_NOTICE = re.compile(r"^(priority|warning: (audio|MIDI)|audio I/O|"
                       r"watchdog: )")
MARKER = "soak: "
# More than a full pipe and the driver's read buffer: pd blocks on them.
PADDING_LINES = 20000


class Console:
    """Counts the object's console lines by kind, hashes them in order, and
    follows the shared window position: after each bang it is posted from
    199 down, by one with each recorded value and unchanged by a stopped
    object's echo, and reaches -1 before the next bang."""

    def __init__(self):
        self.counts = {name: 0 for name, _ in KINDS}
        self.counts["other"] = 0
        self.others = []
        self.digest = hashlib.sha256()
        self.position = None  # the last one posted since the latest bang
        self.position_faults = []

    def fault(self, why):
        if len(self.position_faults) < 5:
            self.position_faults.append(why)

    def add(self, line):
        self.digest.update(line.encode() + b"\n")
        for name, pattern in KINDS:
            if pattern.match(line):
                self.counts[name] += 1
                if name == "reference":
                    self.end_of_fill()
                    self.position = WINDOW
                elif name in ("filling", "full"):
                    self.follow(int(line.rsplit(" ", 1)[1]))
                return
        self.counts["other"] += 1
        if len(self.others) < 5:
            self.others.append(line)

    def follow(self, posted):
        last = self.position
        if last is None:
            self.fault("a value recorded before any bang")
        elif last == WINDOW:
            if posted != WINDOW - 1:
                self.fault("position %d first after a bang" % posted)
        elif posted not in (last, last - 1) or posted < -1:
            self.fault("position %d after %d" % (posted, last))
        self.position = posted

    def end_of_fill(self):
        if self.position is not None and self.position != -1:
            self.fault("a bang at position %d: the window never filled"
                       % self.position)

def write_patch(path, values, bang_every, chunk):
    """[metro 1] plays chunk values per tick through an [until] counter, so
    the scheduler runs between chunks as it does for a live stream."""
    boxes, wires = [], []

    def box(text):
        """An object box, or a message box when text ends in "(", as Pd's
        users write them."""
        kind = "msg" if text.endswith("(") else "obj"
        boxes.append("#X %s %d %d %s;" % (kind, 10 + 40 * (len(boxes) % 12),
                                          10 + 30 * len(boxes),
                                          text.rstrip("(")))
        return len(boxes) - 1

    def wire(source, outlet, sink, inlet=0):
        wires.append("#X connect %d %d %d %d;" % (source, outlet, sink, inlet))

    def chain(source, outlet, *texts):
        """New boxes wired one after another, left outlet to left inlet,
        from that outlet of source on; returns the last."""
        for text in texts:
            sink = box(text)
            wire(source, outlet, sink)
            source, outlet = sink, 0
        return source

    kalvern = [box("kalvern") for _ in range(OBJECTS)]
    marker = box("print soak")
    begin = chain(box("loadbang"), 0, "t b b")  # right to left: marker, metro
    wire(chain(begin, 1, "start("), 0, marker)
    metro = chain(begin, 0, "metro 1")
    loop = chain(metro, 0, "%d(" % chunk, "until")
    counter = chain(loop, 0, "f")
    wire(chain(counter, 0, "+ 1"), 0, counter, 1)
    # right to left: the bang, the 10 % marker, the value, the end
    each = chain(counter, 0, "t f f f f")

    # a bang on object (i div M) mod 4 whenever i mod M is 0
    split = chain(each, 3, "t f f")
    held = box("f")
    wire(chain(split, 1, "div %d" % bang_every, "mod %d" % OBJECTS), 0,
         held, 1)
    wire(chain(split, 0, "mod %d" % bang_every, "sel 0"), 0, held)
    bang_to = chain(held, 0, "sel 0 1 2 3")
    for k in range(OBJECTS):
        wire(bang_to, k, kalvern[k])

    wire(chain(each, 2, "sel %d" % (values // 10 - 1), "tenth("), 0, marker)

    # value 10 at i mod M == M - 100, else 0, to object i mod 4
    split = chain(each, 1, "t f f")
    pair = box("pack f f")
    wire(chain(split, 1, "mod %d" % bang_every,
               "== %d" % (bang_every - SPIKE_BEFORE_BANG), "* 10"), 0, pair, 1)
    wire(chain(split, 0, "mod %d" % OBJECTS), 0, pair)
    route = chain(pair, 0, "route 0 1 2 3")
    for k in range(OBJECTS):
        wire(chain(route, k, "ratio_A \\$1("), 0, kalvern[k])

    # after the last value: stop, say so, then hold on with padding lines
    # that fill the pipe, so that pd is still there while the driver reads
    # its memory, and quit
    end = chain(each, 0, "sel %d" % (values - 1), "t b b b b b")
    wire(chain(end, 4, "stop("), 0, metro)
    wire(end, 3, loop, 1)
    wire(chain(end, 2, "done("), 0, marker)
    wire(chain(end, 1, "%d(" % PADDING_LINES, "until", "wait("), 0, marker)
    chain(end, 0, "\\; pd quit(")

    with open(path, "w") as f:
        f.write("#N canvas 0 0 900 700 12;\n")
        f.write("\n".join(boxes + wires) + "\n")


def write_script(path, values, bang_every):
    """The same events for the host stand-in."""
    with open(path, "w") as f:
        f.write("create\n" * OBJECTS)
        spike = bang_every - SPIKE_BEFORE_BANG
        for i in range(values):
            if i % bang_every == 0:
                f.write("bang %d\n" % ((i // bang_every) % OBJECTS))
            f.write("ratio_A %d %d\n" % (i % OBJECTS,
                                          10 if i % bang_every == spike else 0))


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM for pd")


def read_stand_in(process, console):
    for line in process.stdout:
        console.add(line.rstrip("\n"))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--values", type=int, default=1_000_000)
    parser.add_argument("--bang-every", type=int, default=50_000)
    parser.add_argument("--build", default=os.path.join(root, "build"))
    parser.add_argument("--pd", default="pd")
    args = parser.parse_args()
    if args.bang_every < WINDOW + SPIKE_BEFORE_BANG or args.values < 10:
        parser.error("a bang every %d values or more, and 10 values or more"
                     % (WINDOW + SPIKE_BEFORE_BANG))

    module_dir = os.path.join(args.build, "e2e", "module")
    stand_in = os.path.join(args.build, "tests", "script_host_e2e")
    samples = os.path.join(args.build, "e2e samples", "TB")
    fixtures = os.path.join(root, "tests", "e2e", "fixtures")
    os.makedirs(samples, exist_ok=True)
    for name, fixture in (("input1.txt", "zeros.txt"),
                          ("input2.txt", "spike10.txt")):
        shutil.copyfile(os.path.join(fixtures, fixture),
                        os.path.join(samples, name))

    work = tempfile.mkdtemp(prefix="kalvern-soak-")
    try:
        patch = os.path.join(work, "soak.pd")
        script = os.path.join(work, "soak.script")
        write_patch(patch, args.values, args.bang_every, CHUNK)
        write_script(script, args.values, args.bang_every)

        expected = Console()
        host = subprocess.Popen([stand_in, script], stdout=subprocess.PIPE,
                                text=True)
        host_reader = threading.Thread(target=read_stand_in,
                                       args=(host, expected))
        host_reader.start()

        # a comparison takes a few hundred microseconds at most
        limit = 120 + args.values * 0.002
        pd = subprocess.Popen(
            [args.pd, "-nrt", "-noprefs", "-nogui", "-nosound", "-nomidi", "-batch",
             "-stderr", "-path", module_dir, "-open", patch],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, text=True)
        watchdog = threading.Timer(limit, pd.kill)
        watchdog.start()
        seen = Console()
        marks = {}
        for line in pd.stderr:
            line = line.rstrip("\n")
            if line.startswith(MARKER):
                mark = line[len(MARKER):]
                if mark not in marks:
                    marks[mark] = time.monotonic()
                if mark in ("tenth", "done") and "rss " + mark not in marks:
                    marks["rss " + mark] = peak_rss_kib(pd.pid)
            elif not PD_NOTICE.match(line):
                seen.add(line)
        pd.wait()
        watchdog.cancel()
        host_reader.join()
        host.wait()
        seen.end_of_fill()
        expected.end_of_fill()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    failures = []
    if pd.returncode != 0:
        failures.append("pd exited with %d (killed after %d s?)"
                        % (pd.returncode, limit))
    if host.returncode != 0:
        failures.append("the stand-in exited with %d" % host.returncode)
    for mark in ("start", "tenth", "done"):
        if mark not in marks:
            failures.append("pd never posted soak: %s" % mark)

    bangs = (args.values + args.bang_every - 1) // args.bang_every
    c = seen.counts
    rules = [
        ("one Number A line per value", c["filling"] + c["full"] == args.values),
        ("one reference total per bang", c["reference"] == bangs),
        ("the position counts down from 199 after every bang to -1",
         not seen.position_faults),
        ("one total per comparison, one verdict per total",
         c["total"] == c["match"] + c["no match"]),
        ("values in a full window compare or are stopped",
         c["total"] <= c["full"]),
        ("every state reached",
         c["match"] > 0 and c["no match"] > 0 and c["full"] > c["total"]),
        ("no line that no state allows", c["other"] == 0),
        ("the same console as the host stand-in",
         seen.counts == expected.counts
         and seen.digest.digest() == expected.digest.digest()),
    ]
    failures += ["broken: " + name for name, holds in rules if not holds]
    if seen.others:
        failures.append("lines no state allows: %r" % seen.others)
    failures += seen.position_faults

    # VmHWM of pd itself: the rusage of a child would also count the
    # memory of the Python process it was forked from
    rss_tenth = marks.get("rss tenth", 0)
    rss_end = marks.get("rss done", 0)
    if rss_end > rss_tenth:
        failures.append("peak RSS grew from %d KiB at 10 %% to %d KiB"
                        % (rss_tenth, rss_end))

    seconds = marks.get("done", 0) - marks.get("start", 0)
    print("soak: %d values into %d objects, a bang every %d: %.1f s, "
          "%.0f values/s" % (args.values, OBJECTS, args.bang_every, seconds,
                             args.values / seconds if seconds > 0 else 0))
    print("soak: pd peak RSS %d KiB at 10 %%, %d KiB at 100 %%"
          % (rss_tenth, rss_end))
    print("soak: lines: " + ", ".join("%s %d" % (name, c[name])
                                      for name, _ in KINDS))
    if c != expected.counts:
        print("soak: the stand-in's lines: " + ", ".join(
            "%s %d" % (name, expected.counts[name]) for name, _ in KINDS))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
