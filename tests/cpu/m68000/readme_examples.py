#!/usr/bin/env python3
"""Checks the state README's examples against the state table and the descriptions.

A code block (lines indented by four spaces) that starts with "# from FILE" quotes FILE: each
run of its lines, up to a "..." line or the next "# from FILE" line, must stand in FILE as
consecutive lines, comments and blank lines aside, in the order the block gives them. A block
that starts with "# gen_states.py --show FORM" must be exactly what that command prints.
Usage: readme_examples.py GENERATOR STATES_DIR [--update]  (--update rewrites the --show
blocks from the generator instead of checking them)."""
import importlib.util
import os
import re
import subprocess
import sys


def code_part(line, strip_comment):
    """The line without its comment (the descriptions' own rule), white space runs folded,
    leading indentation kept."""
    text = strip_comment(line)
    indent = len(text) - len(text.lstrip())
    return text[:indent] + re.sub(r'\s+', ' ', text[indent:])


def blocks(lines):
    """[(first line index, [block lines without the 4-space indent])] of the indented blocks."""
    out, cur, start = [], None, 0
    for i, line in enumerate(lines + ['']):
        if line.startswith('    ') and (cur is not None or (i == 0 or not lines[i - 1].strip())):
            if cur is None:
                cur, start = [], i
            cur.append(line[4:])
        elif cur is not None and not line.strip() and i + 1 < len(lines) and lines[i + 1].startswith('    '):
            cur.append('')
        elif cur is not None:
            out.append((start, cur))
            cur = None
    return out


def find_run(run, code, start):
    """The index in code after the first place at or after start where run stands whole."""
    for i in range(start, len(code) - len(run) + 1):
        if code[i:i + len(run)] == run:
            return i + len(run)
    return None


def main():
    gen, states = sys.argv[1:3]
    update = '--update' in sys.argv[3:]
    spec = importlib.util.spec_from_file_location('gen_states', gen)
    gen_states = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(gen_states)
    strip = gen_states.strip_comment
    readme = os.path.join(states, 'README.md')
    lines = open(readme).read().split('\n')
    root = os.path.normpath(os.path.join(states, '..', '..', '..'))
    problems, quoted, shown = [], 0, 0
    replace = []
    for start, block in blocks(lines):
        head = block[0].strip()
        m = re.fullmatch(r'# gen_states\.py --show (\w+)', head)
        if m:
            r = subprocess.run([sys.executable, gen, '--show', m.group(1)], capture_output=True, text=True, cwd=root)
            if r.returncode != 0:
                problems.append(f'README.md:{start + 1}: --show {m.group(1)} failed: {r.stderr.strip()}')
                continue
            want = r.stdout.rstrip('\n').split('\n')
            got = block[1:]
            while got and not got[-1].strip():
                got.pop()
            if got != want:
                if update:
                    replace.append((start + 1, start + 1 + len(got), ['    ' + l for l in want]))
                else:
                    problems.append(f'README.md:{start + 1}: the --show {m.group(1)} block differs from what it prints '
                                    f'now (readme_examples.py ... --update rewrites it)')
            shown += 1
            continue
        if not head.startswith('# from '):
            continue
        path, runs = None, []
        for k, line in enumerate(block):
            f = re.match(r'\s*# from ([\w.]+)', line)
            if f:
                path = os.path.join(states, f.group(1))
                runs.append((path, start + k + 2, []))
            elif line.strip() == '...':
                runs.append((path, start + k + 2, []))
            elif code_part(line, strip).strip():
                runs[-1][2].append(code_part(line, strip))
        places = {}
        for path, at, run in runs:
            if not run:
                continue
            if not os.path.exists(path):
                problems.append(f'README.md:{at}: no file {os.path.basename(path)}')
                continue
            code = [c for c in (code_part(l, strip) for l in open(path).read().split('\n')) if c.strip()]
            if os.path.basename(path) == 'decode_list.txt':
                code = [c.strip() for c in code]
                run = [r.strip() for r in run]
            found = find_run(run, code, places.get(path, 0))
            if found is None:
                problems.append(f'README.md:{at}: these lines do not stand in {os.path.basename(path)} '
                                f'as quoted (from "{run[0].strip()}")')
            else:
                places[path] = found
                quoted += 1
    if update and replace:
        for a, b, new in reversed(replace):
            lines[a:b] = new
        open(readme, 'w').write('\n'.join(lines))
        print(f'rewrote {len(replace)} --show blocks')
    for p in problems:
        print(p)
    if problems:
        return 1
    if quoted == 0 or shown == 0:
        print('the README has no quoted or no --show examples')
        return 1
    print(f'{quoted} quoted runs and {shown} --show blocks agree')
    return 0


if __name__ == '__main__':
    sys.exit(main())
