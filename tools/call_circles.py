#!/usr/bin/env python3
"""Circles of source files that call each other, read from a build's object files.

    tools/call_circles.py BUILD_DIR FOLDER...      e.g.  tools/call_circles.py build/release frontend
    tools/call_circles.py --check ALLOWED BUILD_DIR [FOLDER...]

Every object file of the folders' libraries is one file of the graph. An arrow runs from a file to
the file that defines a name the first one uses without defining it (a function it calls, a
variable it reads), as the symbol tables say (nm); inline functions and templates, which every
user defines for itself, tie nothing. A circle is a set of files each of which reaches every other
one along the arrows: their floors cannot be told apart. The circles are printed largest first,
each arrow inside with the names that make it, then the size of the largest (1 when there is none).
Only the objects the build compiles now count (compile_commands.json), not ones left behind by
sources since removed.

--check looks at each folder on its own (every folder library of the build, CMakeFiles/ic_*.dir,
when none is named) and fails when a circle is not one the ALLOWED file lists, or when a listed
one no longer shows. Each line of that file is a folder, a colon and the patterns (fnmatch) of
the files its allowed circle may hold; '#' begins a comment.
"""
import fnmatch
import glob
import json
import os
import re
import subprocess
import sys
from collections import defaultdict

# "<address or blanks> <kind> <name>", as nm prints a symbol.
NM_LINE = re.compile(r'^(?:[0-9a-fA-F]+| +) (\S) (.+)$')


def compiled_objects(build):
    """The real paths of the objects the build compiles now, or None when it does not say."""
    try:
        with open(os.path.join(build, 'compile_commands.json')) as f:
            commands = json.load(f)
    except FileNotFoundError:
        return None
    found = set()
    for c in commands:
        output = c.get('output')
        if not output:
            named = re.search(r' -o (\S+)', c.get('command', ''))
            output = named.group(1) if named else None
        if output:
            found.add(os.path.realpath(os.path.join(c['directory'], output)))
    return found


def objects(build, folder, compiled=None):
    """(source path, object path) of every object that the folder's libraries compile."""
    found = []
    for obj in sorted(glob.glob(os.path.join(build, folder, 'CMakeFiles', '*.dir', '**', '*.o'), recursive=True)):
        if compiled is not None and os.path.realpath(obj) not in compiled:
            continue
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


def folder_graph(build, folders, compiled):
    """The arrows between the folders' files, and the circles among them."""
    definer, uses = {}, {}
    for folder in folders:
        listed = objects(build, folder, compiled)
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
    return arrows, circles(sorted(uses), arrows)


def show(arrows, found):
    for group in found:
        print('circle of %d files: %s' % (len(group), ' '.join(group)))
        for a in group:
            for b in sorted(arrows[a]):
                if b in group:
                    names = sorted(arrows[a][b])
                    shown = ', '.join(n.split('(')[0] for n in names[:6]) + (', ...' if len(names) > 6 else '')
                    print('  %s -> %s: %s' % (a, b, shown))
    print('largest circle: %d file%s' % (len(found[0]) if found else 1, 's' if found else ''))


def read_allowed(path):
    """[(line number, folder, [patterns])] from an allowed-circles file."""
    entries = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            folder, colon, patterns = line.partition(':')
            if not colon or not folder.strip() or not patterns.split():
                sys.exit('%s:%d: expected "folder: pattern ..."' % (path, number))
            entries.append((number, folder.strip(), patterns.split()))
    return entries


def library_folders(build):
    """Every folder of the build that holds one of the program's libraries (ic_*)."""
    dirs = glob.glob(os.path.join(build, '**', 'CMakeFiles', 'ic_*.dir'), recursive=True)
    return sorted({os.path.relpath(d.split(os.sep + 'CMakeFiles' + os.sep)[0], build) for d in dirs})


def check(allowed_path, build, folders):
    """0 when every circle of every folder is one the allowed file lists, and each listed one shows."""
    entries = read_allowed(allowed_path)
    compiled = compiled_objects(build)
    folders = folders or library_folders(build)
    if not folders:
        sys.exit('no folder libraries under %s: build first' % build)
    unlisted, shown = [], set()
    for folder in folders:
        print('== %s' % folder)
        arrows, found = folder_graph(build, [folder], compiled)
        show(arrows, found)
        for group in found:
            listed = [e for e in entries if e[1] == folder and
                      all(any(fnmatch.fnmatchcase(f, p) for p in e[2]) for f in group)]
            shown.update(e[0] for e in listed)
            if not listed:
                unlisted.append((folder, group))
    for folder, group in unlisted:
        print('FAIL: %s: files that call each other in a circle %s does not list: %s'
              % (folder, allowed_path, ' '.join(group)))
    for number, folder, _ in entries:
        if folder in folders and number not in shown:
            print('FAIL: %s:%d: the circle listed for %s no longer shows: remove the line'
                  % (allowed_path, number, folder))
    print('checked: %s' % ' '.join(folders))
    return 1 if unlisted or any(e[1] in folders and e[0] not in shown for e in entries) else 0


def main(argv):
    if len(argv) >= 4 and argv[1] == '--check':
        sys.exit(check(argv[2], argv[3], argv[4:]))
    if len(argv) < 3 or argv[1].startswith('-'):
        sys.exit(__doc__)
    show(*folder_graph(argv[1], argv[2:], compiled_objects(argv[1])))


if __name__ == '__main__':
    main(sys.argv)
