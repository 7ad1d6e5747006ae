#!/usr/bin/env python3
"""Runs the state generator's --show over every form of the state table and checks what it
prints: each state's number, cycles and points as the table has them, every point of the table
on one of its accesses, and a description line (file:line) behind every step.
Usage: gen_show.py GENERATOR STATES_DIR"""
import os
import re
import subprocess
import sys


def expand_points(text):
    """The table's points of one path ("2-6,(8),10") as numbers, in order."""
    if text == '-':
        return []
    out = []
    for part in text.replace('(', '').replace(')', '').split(','):
        a, _, b = part.partition('-')
        out += list(range(int(a), int(b or a) + 1, 2))
    return out


def main():
    gen, states = sys.argv[1:3]
    table = {}
    for line in open(os.path.join(states, 'decode_list.txt')):
        w = line.split('#')[0].split()
        if len(w) >= 6:
            table[w[3]] = {'state': int(w[0]), 'cycles': w[4], 'paths': [expand_points(p) for p in w[5].split('|')],
                           'named': {n: int(v) for n, _, v in (x.partition('=') for x in w[6:])}}
    r = subprocess.run([sys.executable, gen, '--show'] + list(table), capture_output=True, text=True,
                       cwd=os.path.join(states, '..', '..', '..'))
    if r.returncode != 0:
        print(f'--show failed:\n{r.stderr}')
        return 1
    sections = re.split(r'\n(?=state \d+ )', r.stdout.strip())
    if len(sections) != len(table):
        print(f'{len(sections)} states shown for {len(table)} forms')
        return 1
    files = {}
    bad = []
    for text, (form, row) in zip(sections, table.items()):
        lines = [l for l in text.split('\n') if l.strip()]
        m = re.fullmatch(r'state (\d+) (\w+): cycles (\S+), points (\S+)(.*)', lines[0])
        if not m or int(m.group(1)) != row['state'] or m.group(2) != form:
            bad.append(f'{form}: header "{lines[0]}"')
            continue
        if m.group(3) != row['cycles'] or [expand_points(p) for p in m.group(4).split('|')] != row['paths']:
            bad.append(f'{form}: "{lines[0]}" differs from the table')
        shown = set()
        for step in lines[2:]:
            s = re.match(r'  (\S+):(\d+) +(.*)', step)
            if not s:
                bad.append(f'{form}: a step without its source: "{step}"')
                continue
            path = os.path.join(states, s.group(1))
            if path not in files:
                files[path] = open(path).read().split('\n') if os.path.exists(path) else []
            src = files[path]
            n = int(s.group(2))
            if n > len(src) or not src[n - 1].split('#')[0].strip():
                bad.append(f'{form}: {s.group(1)}:{n} holds no step')
            a = re.search(r' point (\d+)(?: \(\w+: (\d+)\))?, ', s.group(3))
            if a:
                shown.update(int(p) for p in a.groups() if p)
        want = {p for path in row['paths'] for p in path} | set(row['named'].values())
        if shown != want:
            bad.append(f'{form}: accesses show points {sorted(shown)}, the table has {sorted(want)}')
    for b in bad[:20]:
        print(b)
    if bad:
        print(f'{len(bad)} problems')
        return 1
    print(f'shown: {len(table)} forms')
    return 0


if __name__ == '__main__':
    sys.exit(main())
