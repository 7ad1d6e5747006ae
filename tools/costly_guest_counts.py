#!/usr/bin/env python3
"""Counts the costly guests' frames in host instructions, each against the busy frame.

Each benchmark of CostlyGuest (tests/app/costly_guests_bench.cpp) runs alone under callgrind,
which collects only inside the adapter's run_frame and get_video_frame, so the count is of the
frames as the frontend asks for them, not of making the row's state. A benchmark's count covers
its two frames before the timed ones too: it is divided by the iterations its name gives plus
two. Counts are steadier than times on a shared machine, and they come out the same run after
run. Prints a table: the row, its host instructions a frame, and its frame as busy frames (its
count a frame divided by the busy frame's).

  tools/costly_guest_counts.py -j 4
  tools/costly_guest_counts.py -j 4 --rows 'effects program'

A row takes from a few seconds to a few minutes under callgrind (one of 60 busy frames about
three); the whole table took a quarter of an hour at -j 3.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUSY = "busy mode"
PREFIX = "CostlyGuest/"


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog="\n".join(__doc__.splitlines()[2:]))
    ap.add_argument("-j", "--jobs", type=int, default=2, help="rows counted at once (default 2)")
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "release", "tests", "app", "app_tests_bench"),
                    help="the app's benchmark program (default: the release build's)")
    ap.add_argument("--rows", default="",
                    help="a Python regular expression: only the rows whose names it finds (the busy frame is always counted)")
    ap.add_argument("--valgrind", default="valgrind")
    ap.add_argument("--check-filters", action="store_true",
                    help="count nothing: check that each row's benchmark filter takes that row alone")
    args = ap.parse_args()
    if args.jobs < 1:
        ap.error("-j takes 1 or more")
    return args


def list_benchmarks(bench):
    """(row name, iterations) of every CostlyGuest benchmark, in the program's order."""
    out = subprocess.run([bench, "--benchmark_list_tests", "--benchmark_filter=^" + PREFIX],
                         check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        m = re.fullmatch(re.escape(PREFIX) + r"(.*)/iterations:(\d+)", line.strip())
        if m:
            rows.append((m.group(1), int(m.group(2))))
    return rows


def filter_for(name):
    """The benchmark filter that takes the row alone: its name with every character that means
    something to a regular expression escaped."""
    return "^" + PREFIX + re.sub(r"([\\^$.|?*+()\[\]{}])", r"\\\1", name) + "/iterations:"


def check_filters(bench, rows):
    """The rows whose filter takes another benchmark than theirs, or none, each with what it took."""
    wrong = []
    for name, iterations in rows:
        out = subprocess.run([bench, "--benchmark_list_tests", "--benchmark_filter=" + filter_for(name)],
                             capture_output=True, text=True).stdout.split("\n")
        taken = [line for line in out if line]
        if taken != ["%s%s/iterations:%d" % (PREFIX, name, iterations)]:
            wrong.append((name, taken))
    return wrong


def count(args, name, iterations, out_file):
    """The row's host instructions a frame; raises RuntimeError with the reason."""
    command = [args.valgrind, "--tool=callgrind", "--smc-check=all", "--collect-atstart=no",
               "--toggle-collect=(anonymous namespace)::run_frame*",
               "--toggle-collect=(anonymous namespace)::get_video_frame*",
               "--callgrind-out-file=" + out_file, args.bench, "--benchmark_filter=" + filter_for(name)]
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError("exit %d: %s" % (run.returncode, run.stderr.strip().splitlines()[-1:]))
    if "ERROR OCCURRED" in run.stdout or PREFIX + name not in run.stdout:
        raise RuntimeError("the benchmark did not run: " + run.stdout.strip().splitlines()[-1])
    total = None
    with open(out_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"(?:totals|summary):\s+(\d+)", line)
            if m:
                total = int(m.group(1))
    os.remove(out_file)
    if not total:
        raise RuntimeError("callgrind counted nothing")
    return total / (iterations + 2)


def main():
    args = parse_args()
    if not os.access(args.bench, os.X_OK):
        sys.exit("%s is not there: build it first (make build)" % args.bench)
    rows = list_benchmarks(args.bench)
    if not any(name == BUSY for name, _ in rows):
        sys.exit("%s lists no CostlyGuest/%s benchmark" % (args.bench, BUSY))
    wanted = re.compile(args.rows)
    rows = [(n, i) for n, i in rows if n == BUSY or wanted.search(n)]
    # The busy frame first, so that it is done as early as any.
    rows.sort(key=lambda r: r[0] != BUSY)
    if args.check_filters:
        wrong = check_filters(args.bench, rows)
        for name, taken in wrong:
            print("the filter of %r takes %r" % (name, taken))
        print("%d passed, %d failed" % (len(rows) - len(wrong), len(wrong)))
        return 1 if wrong else 0

    results, failures = {}, {}
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="costly_counts.") as folder, \
            concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        jobs = {pool.submit(count, args, name, iterations, os.path.join(folder, "callgrind.%d.out" % k)): name
                for k, (name, iterations) in enumerate(rows)}
        for job in concurrent.futures.as_completed(jobs):
            name = jobs[job]
            try:
                results[name] = job.result()
                print("%6.0f s  %s" % (time.monotonic() - started, name), file=sys.stderr)
            except (RuntimeError, OSError) as e:
                failures[name] = str(e)
                print("%6.0f s  %s FAILED: %s" % (time.monotonic() - started, name, e), file=sys.stderr)

    busy = results.get(BUSY)
    width = max(len(n) for n, _ in rows)
    print("%-*s  %24s  %11s" % (width, "row", "host instructions a frame", "busy frames"))
    for name, _ in rows:
        if name in failures:
            print("%-*s  %24s" % (width, name, "failed"))
            continue
        per_frame = results[name]
        ratio = "%11.2f" % (per_frame / busy) if busy else "%11s" % "?"
        print("%-*s  %24s  %s" % (width, name, "{:,.0f}".format(per_frame), ratio))
    for name, why in failures.items():
        print("%s: %s" % (name, why), file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
