#!/usr/bin/env python3
"""Shows where the program spends its time inside the effects processor's written code.

Starts ironclash on a save-state file (gzip'd or not) with the reference set, windowless and
silent, samples it with perf (its cpu-clock, which needs no hardware counters) once the state's
code stands, then reads the written code's pages out of the running program (/proc/PID/mem: the
program is our own child) and takes them apart with objdump. Prints the share of the samples that
fell in written code, then the hottest instructions, each with the few before it: a clock sample
names the instruction after the one the core was waiting on, so the wait is usually the line
above.

  tools/written_code_profile.py tests/board/states/costly_esp_unplannable_fewest_voices.fest.gz
  tools/written_code_profile.py STATE --top 12 --before 6 --cpu 5

Needs Debian's linux-perf (perf) and binutils (objdump), and a perf_event_paranoid that lets the
user sample its own processes. Times on a shared machine move run to run; the shares are steadier.
"""
import argparse
import collections
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REGION = "written code"


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog="\n".join(__doc__.splitlines()[2:]))
    ap.add_argument("state", help="a save-state file, gzip'd or not")
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"),
                    help="the build whose program and reference set are used (default: the release build)")
    ap.add_argument("--seconds", type=float, default=2.0, help="how long to sample (default 2)")
    ap.add_argument("--settle", type=float, default=2.0,
                    help="seconds the program plays before the samples, its code written (default 2)")
    ap.add_argument("--top", type=int, default=8, help="hottest instructions shown (default 8)")
    ap.add_argument("--before", type=int, default=4, help="instructions shown before each (default 4)")
    ap.add_argument("--cpu", default="", help="a core to pin the program to (taskset)")
    args = ap.parse_args()
    if args.seconds <= 0 or args.settle < 0 or args.top < 1 or args.before < 0:
        ap.error("--seconds must be above 0, --settle 0 or more, --top 1 or more, --before 0 or more")
    return args


def code_mapping(program, wait_seconds=60.0):
    """(low, high) of the executable mapping of the written code, once the program has one; None
    when it ends or makes none in time."""
    deadline = time.monotonic() + wait_seconds
    while time.monotonic() < deadline and program.poll() is None:
        try:
            with open("/proc/%d/maps" % program.pid) as f:
                for line in f:
                    if REGION in line and " r-x" in line:
                        low, high = line.split()[0].split("-")
                        return int(low, 16), int(high, 16)
        except OSError:
            return None
        time.sleep(0.1)
    return None


def read_pages(pid, low, high):
    """The program's bytes from low to high, page by page (a page it cannot give reads as zeros)."""
    pages = []
    with open("/proc/%d/mem" % pid, "rb", buffering=0) as mem:
        for page in range(low, high, 4096):
            try:
                mem.seek(page)
                pages.append(mem.read(4096))
            except OSError:
                pages.append(bytes(4096))
    return b"".join(pages)


def disassembly(dump, low, start=None, stop=None):
    """(address, instruction) of the dumped code placed at low, from start to stop when given."""
    command = ["objdump", "-D", "-b", "binary", "-mi386:x86-64", "--adjust-vma=%#x" % low]
    if start is not None:
        command += ["--start-address=%#x" % start, "--stop-address=%#x" % stop]
    listing = subprocess.run(command + [dump], check=True, capture_output=True, text=True).stdout
    lines = []
    for line in listing.splitlines():
        parts = line.split("\t")
        if len(parts) >= 3 and parts[0].strip().endswith(":"):
            lines.append((int(parts[0].strip()[:-1], 16), parts[2].strip()))
    return lines


def around(dump, low, address, hits, before):
    """The instructions before the one at address, that one and the next, each with its samples.
    The listing starts at the earliest sampled instruction a little before it: a sampled address
    is always the start of an instruction, so the listing falls into step with the code there."""
    starts = [ip for ip in hits if address - 160 <= ip < address]
    lines = disassembly(dump, low, min(starts) if starts else address, address + 16)
    k = next((j for j, (a, _) in enumerate(lines) if a == address), None)
    if k is None:
        return ["  (the listing does not fall on this address)"]
    return ["  %s %6d  %#8x  %s" % (">" if j == k else " ", hits.get(lines[j][0], 0), lines[j][0] - low, lines[j][1])
            for j in range(max(0, k - before), min(len(lines), k + 2))]


def by_kind(dump, low, hits):
    """The samples by the instruction before the sampled one, alike instructions together (jump
    targets left out), and how many samples found their place in the listing of the whole code."""
    previous, last = {}, None
    for address, text in disassembly(dump, low):
        if last is not None:
            previous[address] = last
        last = re.sub(r"0x7f[0-9a-f]+", "...", text)
    kinds, placed = collections.Counter(), 0
    for address, count in hits.items():
        if address in previous:
            kinds[previous[address]] += count
            placed += count
    return kinds, placed


def main():
    args = parse_args()
    program_path = os.path.join(args.build, "app", "ironclash")
    rom = os.path.join(args.build, "refset", "vorthane.zip")
    for path in (program_path, rom):
        if not os.path.exists(path):
            sys.exit("%s is not there: build it first (make build)" % path)
    for tool in ("perf", "objdump"):
        if not shutil.which(tool):
            sys.exit("%s is not installed" % tool)
    with tempfile.TemporaryDirectory(prefix="written_code.") as folder:
        state = os.path.join(folder, "state.fest")
        opener = gzip.open if args.state.endswith(".gz") else open
        with opener(args.state, "rb") as src, open(state, "wb") as dst:
            shutil.copyfileobj(src, dst)
        env = dict(os.environ, HOME=folder, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        pin = ["taskset", "-c", args.cpu] if args.cpu else []
        command = pin + [program_path, "--rom", rom, "--state", state, "--no-menu", "--frames", "100000"]
        program = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            mapping = code_mapping(program)
            if not mapping:
                sys.exit("the program never mapped written code (a host without the code writer, or the "
                         "state does not load: try it with ironclash itself)")
            time.sleep(args.settle)
            samples = os.path.join(folder, "perf.data")
            record = subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-p", str(program.pid), "-o",
                                     samples, "--", "sleep", str(args.seconds)], capture_output=True, text=True)
            if record.returncode != 0 or not os.path.exists(samples):
                sys.exit("perf could not sample the program: " + (record.stderr.strip().splitlines() or ["?"])[-1])
            low, high = mapping
            code = read_pages(program.pid, low, high)
        finally:
            program.kill()
            program.wait()
        script = subprocess.run(["perf", "script", "-i", samples, "-F", "ip"], check=True,
                                capture_output=True, text=True).stdout
        ips = [int(word, 16) for word in script.split()]
        hits = collections.Counter(ip for ip in ips if low <= ip < high)
        dump = os.path.join(folder, "code.bin")
        with open(dump, "wb") as f:
            f.write(code)
        total = len(ips)
        print("%s: %d samples, %.1f %% in written code" % (args.state, total,
                                                           100.0 * sum(hits.values()) / max(total, 1)))
        print("\nthe instructions before the samples, alike ones together (their targets and places apart):")
        kinds, placed = by_kind(dump, low, hits)
        for kind, count in kinds.most_common(args.top):
            print("  %5.1f %%  %s" % (100.0 * count / max(total, 1), kind))
        print("  (%.1f %% of the written code's samples placed)" % (100.0 * placed / max(sum(hits.values()), 1)))
        for address, count in hits.most_common(args.top):
            print("\n%5.1f %%  at %#x" % (100.0 * count / max(total, 1), address - low))
            for line in around(dump, low, address, hits, args.before):
                print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
