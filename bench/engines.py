#!/usr/bin/env python3
"""The shell's bridge calls, its 500-image page and its quit on two builds (one per engine),
side by side.

An engine is chosen when a build is configured, so the two cannot share a process: each round
runs a benchmark program of each build in turn (alternating which goes first), each program
doing a few rounds of its own (--inner, default 3) and printing its median. The table gives the
medians of those figures over all rounds, the first build's over the second's.

Usage: engines.py --build BUILD --against OTHER_BUILD [--rounds N] [--inner N] [--calls N]

QtWebEngine builds run on the X display named by DISPLAY with the sandbox off, QtWebKit's
offscreen (as bench/run.sh runs them).
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

TITLES = {"webkit": "QtWebKit", "webengine": "QtWebEngine"}
FIGURE = r"([\d.]+) ms(?: \(([\d.]+) us/op\))?"
BASELINE = ", baseline ("
# A shell cell is a figure, or says why there is none ("not measured: ...").
ROW = re.compile(r"^\| (.+?) \| (?:" + FIGURE + r"|not measured[^|]*) \| (.+?): " + FIGURE + r" \| ")


def engine_of(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("OSTRELLE_ENGINE:"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("%s: no OSTRELLE_ENGINE in CMakeCache.txt" % build)


def run_program(build, program, args):
    """Every row the program prints: name -> (ms, us/op or None) of the shell, and
    "name, baseline (its name)" -> the same of the baseline."""
    env = dict(os.environ, QT_LOGGING_RULES="ostrelle.*=false",
               XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="ostrelle-bench-"))
    if engine_of(build) == "webengine":
        if not env.get("DISPLAY"):
            raise SystemExit("QtWebEngine draws nothing offscreen: set DISPLAY to an X display")
        env.update(QT_QPA_PLATFORM="xcb", QTWEBENGINE_DISABLE_SANDBOX="1")
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    done = subprocess.run([os.path.join(build, "bin", program)] + args, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          universal_newlines=True)
    out = done.stdout
    if done.returncode != 0:
        print("(%s of %s ended with status %d)" % (program, build, done.returncode))
    rows = {}
    for line in out.splitlines():
        m = ROW.match(line)
        if m:
            name, base = m.group(1), m.group(4)
            if m.group(2):
                rows[name] = (float(m.group(2)), float(m.group(3)) if m.group(3) else None)
            rows["%s%s%s)" % (name, BASELINE, base)] = (
                float(m.group(5)), float(m.group(6)) if m.group(6) else None)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--against", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--inner", type=int, default=3)
    parser.add_argument("--calls", type=int, default=2000)
    args = parser.parse_args()
    builds = (args.build, args.against)
    titles = ["ostrelle on " + TITLES[engine_of(b)] for b in builds]

    benches = (
        ("Bridge calls from page script, both engines (%s calls a round)" % args.calls,
         "bench_bridge", ["--calls", str(args.calls)]),
        ("Finished-request reporting, a page with 500 images, both engines", "bench_finishrequest",
         []),
        ("Quit to the process's end, both engines", "bench_quit", []),
    )
    for title, program, extra in benches:
        samples = ({}, {})
        for n in range(args.rounds):
            order = (0, 1) if n % 2 == 0 else (1, 0)
            for i in order:
                rows = run_program(builds[i], program, extra + ["--rounds", str(args.inner)])
                for name, figure in rows.items():
                    samples[i].setdefault(name, []).append(figure)

        def cell(i, name):
            ms = statistics.median(f[0] for f in samples[i][name])
            per = [f[1] for f in samples[i][name] if f[1] is not None]
            text = "%.2f ms" % ms
            if per:
                text += " (%.3f us/op)" % statistics.median(per)
            return ms, text

        def row(label, a, b):
            print("| %s | %s | %s | %.2f | %d x %d |"
                  % (label, a[1], b[1], a[0] / b[0] if b[0] else 0, args.rounds, args.inner))

        print("\n%s\n" % title)
        print("| case | %s (median) | %s (median) | ratio | rounds |" % tuple(titles))
        print("|---|---|---|---|---|")
        # The cases both programs print, the one-engine analysis rows left out.
        cases = [set(n.split(BASELINE)[0] for n in samples[i]) for i in (0, 1)]
        names = [n for n in dict.fromkeys(n.split(BASELINE)[0] for n in samples[0])
                 if n in cases[1] and "bare" not in n]
        for name in names:
            if name in samples[0] and name in samples[1]:
                row(name, cell(0, name), cell(1, name))
            else:
                print("| %s | %s | %s | | |" % (
                    name, *("measured" if name in samples[i] else "not measured"
                            for i in (0, 1))))
        # The baselines as well: how far the engines differ before the shell adds anything.
        for name in names:
            bases = [next((n for n in samples[i] if n.startswith(name + BASELINE)), None)
                     for i in (0, 1)]
            if None in bases:
                continue
            label = "%s: the baselines (%s)" % (
                name, "; ".join(b[len(name + BASELINE):-1] for b in bases))
            row(label, cell(0, bases[0]), cell(1, bases[1]))
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
