#!/usr/bin/env python3
"""Circles of source files that call each other, read from a build's object files.

    tools/call_circles.py BUILD_DIR FOLDER...      e.g.  tools/call_circles.py build/release frontend

Every object file of the folders' libraries is one file of the graph. An arrow runs from a file to
the file that defines a name the first one uses without defining it (a function it calls, a
variable it reads), as the symbol tables say (nm); inline functions and templates, which every
user defines for itself, tie nothing. A circle is a set of files each of which reaches every other
one along the arrows: their floors cannot be told apart. The circles are printed largest first,
each arrow inside with the names that make it, then the size of the largest (1 when there is none).
"""
import glob
import os
import re
import subprocess
import sys
from collections import defaultdict

# "<address or blanks> <kind> <name>", as nm prints a symbol.
NM_LINE = re.compile(r'^(?:[0-9a-fA-F]+| +) (\S) (.+)$')


def objects(build, folder):
    """(source path, object path) of every object that the folder's libraries compile."""
    found = []
    for obj in sorted(glob.glob(os.path.join(build, folder, 'CMakeFiles', '*.dir', '**', '*.o'), recursive=True)):
        inside = obj.split('.dir' + os.sep, 1)[1][:-2]
        generated = 'generated' + os.sep
        # A generated source sits in the build tree, which CMake writes as "__/__/generated/...".
        found.append((inside[inside.index(generated):] if generated in inside else os.path.join(folder, inside), obj))
    return found


def symbols(obj):
    """Names the object defines for others, and names it takes from elsewhere (demangled)."""
    defined, used = set(), set()
    out = subprocess.run(['nm', '-C', obj], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        row = NM_LINE.match(line)
        if not row:
            continue
        kind, name = row.group(1), row.group(2)
        if kind == 'U':
            used.add(name)
        elif kind in 'TDBR':  # strong globals only: weak ones (inline, templates) tie nothing
            defined.add(name)
    return defined, used


def circles(nodes, arrows):
    """Strongly connected components of more than one file (Tarjan, without recursion)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = 0
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter(sorted(arrows[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, following = work[-1]
            step = next(following, None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = counter
                    counter += 1
                    stack.append(step)
                    on_stack.add(step)
                    work.append((step, iter(sorted(arrows[step]))))
                elif step in on_stack:
                    low[node] = min(low[node], index[step])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    found.append(sorted(group))
    return sorted(found, key=lambda g: (-len(g), g))


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    build, folders = argv[1], argv[2:]
    definer, uses = {}, {}
    for folder in folders:
        listed = objects(build, folder)
        if not listed:
            sys.exit('no object files for %s under %s: build first' % (folder, build))
        for source, obj in listed:
            defined, used = symbols(obj)
            uses[source] = used
            for name in defined:
                definer.setdefault(name, source)
    arrows = defaultdict(dict)
    for source, used in uses.items():
        arrows[source]
        for name in used:
            target = definer.get(name)
            if target and target != source:
                arrows[source].setdefault(target, []).append(name)
    found = circles(sorted(uses), arrows)
    for group in found:
        print('circle of %d files: %s' % (len(group), ' '.join(group)))
        for a in group:
            for b in sorted(arrows[a]):
                if b in group:
                    names = sorted(arrows[a][b])
                    shown = ', '.join(n.split('(')[0] for n in names[:6]) + (', ...' if len(names) > 6 else '')
                    print('  %s -> %s: %s' % (a, b, shown))
    print('largest circle: %d file%s' % (len(found[0]) if found else 1, 's' if found else ''))


if __name__ == '__main__':
    main(sys.argv)
