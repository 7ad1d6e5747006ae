#!/usr/bin/env python3
"""Circles of source files that call each other, read from a build's object files.

    tools/call_circles.py BUILD_DIR FOLDER...      e.g.  tools/call_circles.py build/release frontend
    tools/call_circles.py --check ALLOWED BUILD_DIR [FOLDER...]

Every object file of the folders' libraries is one file of the graph. An arrow runs from a file to
the file that defines a name the first one uses without defining it (a function it calls, a
variable it reads), as the symbol tables say (nm). A definition in a header (an inline function or
variable, a template) belongs to the header's own source, the .cpp of the same name beside it, or,
where there is none, to the header itself as a file of the graph: a file that holds such a
definition, inlined or as its own copy, uses that file, as the debug information says (readelf;
the objects must carry it, -g1 at least). So moving a function or a variable into a header moves
no arrow. A circle is a set of files each of which reaches every other one along the arrows: their
floors cannot be told apart. The circles are printed largest first,
each arrow inside with the names that make it, then the size of the largest (1 when there is none).
Only the objects the build compiles now count (compile_commands.json), not ones left behind by
sources since removed.

--check looks at each folder on its own (every folder library of the build, CMakeFiles/ic_*.dir,
when none is named) and fails when a circle is not one the ALLOWED file lists, or when a listed
one no longer shows. Each line of that file is a folder, a colon and every file of one allowed
circle, each named in full (no pattern: a pattern would let a new circle in unseen); a circle
passes only when it holds exactly those files. A line ending with a backslash goes on on the next;
'#' begins a comment.
"""
import functools
import glob
import json
import os
import re
import subprocess
import sys
from collections import defaultdict

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
HEADER_SUFFIXES = ('.h', '.hpp', '.inc')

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


# readelf --debug-dump=info: " <depth><offset>: Abbrev Number: n (DW_TAG_...)" opens an entry,
# "    <offset>   DW_AT_name : value" is one of its attributes.
DIE_LINE = re.compile(r'^ <(\d+)><([0-9a-f]+)>: Abbrev Number: \d+(?: \((DW_TAG_\w+)\))?')
ATTR_LINE = re.compile(r'^ +<[0-9a-f]+> +(DW_AT_\w+) *: (.*)$')
REF = re.compile(r'<0x([0-9a-f]+)>')


def file_table(obj):
    """{index: absolute path} of the object's line-table files (what DW_AT_decl_file counts)."""
    dirs, files, section = {}, {}, None
    with subprocess.Popen(['readelf', '--wide', '--debug-dump=rawline', obj], stdout=subprocess.PIPE,
                          text=True) as dump:
        for line in dump.stdout:
            if 'The Directory Table' in line:
                section = dirs
            elif 'The File Name Table' in line:
                section = files
            elif 'Line Number Statements' in line:
                break   # the rest is the line program, long and not needed
            elif section is not None:
                fields = [f for f in line.strip().split('\t') if f]
                if not fields or not fields[0].isdigit():
                    continue
                name = line.rstrip('\n').rsplit('): ', 1)[-1] if '(offset' in line else fields[-1]
                numbers = [int(f) for f in fields[1:] if f.isdigit()]
                if section is dirs:
                    dirs[int(fields[0])] = name
                else:
                    files[int(fields[0])] = (numbers[0] if numbers else 0, name)
        dump.kill()
    # Directories after the first are relative to it, the compilation's own.
    return {i: os.path.normpath(os.path.join(dirs.get(0, ''), dirs.get(d, ''), name)) for i, (d, name) in files.items()}


def debug_entries(obj):
    """{offset: [depth, tag, {attribute: value}, parent offset]} of the object's debug information,
    or None when it carries none."""
    out = subprocess.run(['readelf', '--wide', '--debug-dump=info', obj], capture_output=True, text=True,
                         check=True).stdout
    entries, stack, current = {}, [], None
    for line in out.splitlines():
        die = DIE_LINE.match(line)
        if die:
            depth, offset, tag = int(die.group(1)), int(die.group(2), 16), die.group(3)
            del stack[depth:]
            parent = stack[-1] if stack else None
            current = [depth, tag, {}, parent]
            entries[offset] = current
            stack.append(offset)
            continue
        attr = ATTR_LINE.match(line)
        if attr and current is not None:
            current[2][attr.group(1)] = re.sub(r'^\((\w+)\) ', '', attr.group(2).strip())  # less the form
    return entries or None


def header_definitions(obj, source_of_path):
    """[(file using, file of the definition, name)]: every definition from another file that the
    object holds, inlined or as its own copy, and the file whose code holds it (the object's own
    source, or the file of the inline definition it was inlined into)."""
    entries = debug_entries(obj)
    if entries is None:
        sys.exit('%s carries no debug information: build with -g1 at least, or the check cannot see '
                 'the definitions in headers' % obj)
    files = file_table(obj)

    def origin(offset):
        """The entry this one was inlined from, or the declaration its out-of-class definition
        completes (the only DWARF attribute named DW_AT_spec...)."""
        attrs = entries[offset][2]
        completes = next((v for k, v in attrs.items() if k.startswith('DW_AT_spec')), '')
        return REF.search(attrs.get('DW_AT_abstract_origin', '') or completes)

    def where(offset):
        """The file and name of the definition an entry stands for, along its origins."""
        name, seen = None, set()
        while offset in entries and offset not in seen:
            seen.add(offset)
            attrs = entries[offset][2]
            if name is None and 'DW_AT_name' in attrs:
                name = attrs['DW_AT_name'].rsplit(': ', 1)[-1]
            if 'DW_AT_decl_file' in attrs:
                return files.get(int(attrs['DW_AT_decl_file'].split()[0])), name
            ref = origin(offset)
            if not ref:
                break
            offset = int(ref.group(1), 16)
        return None, name

    def holder(offset):
        """The file of the code an entry sits in: its nearest enclosing function's definition."""
        parent = entries[offset][3]
        while parent is not None:
            if entries[parent][1] in ('DW_TAG_subprogram', 'DW_TAG_inlined_subroutine'):
                return where(parent)[0]
            parent = entries[parent][3]
        return None

    found = []
    for offset, (depth, tag, attrs, _) in entries.items():
        if tag == 'DW_TAG_inlined_subroutine':
            path, name = where(offset)
            found.append((holder(offset), path, name))
        elif tag == 'DW_TAG_subprogram' and ('DW_AT_low_pc' in attrs or 'DW_AT_ranges' in attrs):
            path, name = where(offset)
            found.append((None, path, name))
        elif tag == 'DW_TAG_variable' and depth == 1 and 'DW_AT_location' in attrs:
            path, name = where(offset)
            found.append((None, path, name))
    return [(source_of_path(user), source_of_path(path), name) for user, path, name in found
            if path and path.endswith(HEADER_SUFFIXES)]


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


def graph_name(path, build):
    """A file as the graph names it: from the repository root, or generated/... for what the build
    writes."""
    generated = os.path.join(os.path.realpath(build), 'generated') + os.sep
    real = os.path.realpath(path)
    if real.startswith(generated):
        return 'generated/' + real[len(generated):]
    if real.startswith(ROOT + os.sep):
        return os.path.relpath(real, ROOT)
    return foreign_name(real)


@functools.lru_cache(maxsize=None)
def foreign_name(real):
    """A path outside this tree. An object a compiler cache made in another checkout of the same
    code names that checkout's files: such a path is taken as the file here that its longest tail
    names (two parts at least), so a shared cache hides no arrow; what that checkout's build wrote
    (under the generated folder of a build directory, the one that holds CMakeFiles) is named as
    this build's. Any other path stays as it is."""
    parts = real.split(os.sep)
    if 'generated' in parts[:-1]:
        at = len(parts) - 1 - parts[::-1].index('generated')
        if os.path.isdir(os.path.join(os.sep, *parts[:at], 'CMakeFiles')):
            return '/'.join(parts[at:])
    for i in range(1, len(parts) - 1):
        tail = os.path.join(*parts[i:])
        if os.path.isfile(os.path.join(ROOT, tail)):
            return tail
    return os.path.relpath(real, ROOT)


def folder_graph(build, folders, compiled):
    """The arrows between the folders' files, and the circles among them."""
    definer, uses, listed_all = {}, {}, []
    for folder in folders:
        listed = objects(build, folder, compiled)
        if not listed:
            sys.exit('no object files for %s under %s: build first' % (folder, build))
        listed_all += listed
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

    # A header's definitions belong to its own source when the folder compiles one, else to the
    # header, a file of the graph of its own when it lies in one of the folders.
    def unit(name):
        if name is None or not name.endswith(HEADER_SUFFIXES):
            return name
        paired = os.path.splitext(name)[0] + '.cpp'
        if paired in uses:
            return paired
        inside = any(name.startswith(prefix + '/') for f in folders for prefix in (f, 'generated/' + f))
        return name if inside else None

    defining = set(definer.values())
    for source, obj in listed_all:
        if not uses[source] and source not in defining:
            continue   # an empty object (a family without rows) holds nothing, debug information included
        for user, path, name in header_definitions(obj, lambda p: graph_name(p, build) if p else None):
            a, b = unit(user) or source, unit(path)
            if b is None or a == b or (a not in uses and not a.endswith(HEADER_SUFFIXES)):
                continue
            arrows[a].setdefault(b, [])
            arrows[b]
            if name and name + ' (inline)' not in arrows[a][b]:
                arrows[a][b].append(name + ' (inline)')
    return arrows, circles(sorted(arrows), arrows)


def short(name):
    """A name without its parameters, marked when a header's definition makes the arrow."""
    inline = name.endswith(' (inline)')
    return name.split('(')[0].rstrip() + (' (inline)' if inline else '')


def show(arrows, found):
    for group in found:
        print('circle of %d files: %s' % (len(group), ' '.join(group)))
        for a in group:
            for b in sorted(arrows[a]):
                if b in group:
                    names = sorted(arrows[a][b])
                    shown = ', '.join(short(n) for n in names[:6]) + (', ...' if len(names) > 6 else '')
                    print('  %s -> %s: %s' % (a, b, shown))
    print('largest circle: %d file%s' % (len(found[0]) if found else 1, 's' if found else ''))


def read_allowed(path):
    """[(line number, folder, [files])] from an allowed-circles file."""
    entries, pending, first = [], '', 0
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if line.endswith('\\'):   # the circle goes on on the next line
                pending, first = pending + line[:-1] + ' ', first or number
                continue
            line, number, pending, first = pending + line, first or number, '', 0
            if not line.strip():
                continue
            folder, colon, files = line.partition(':')
            if not colon or not folder.strip() or not files.split():
                sys.exit('%s:%d: expected "folder: file ..."' % (path, number))
            for name in files.split():
                if any(c in name for c in '*?['):
                    sys.exit('%s:%d: %s is a pattern: name every file of the circle in full'
                             % (path, number, name))
            entries.append((number, folder.strip(), sorted(set(files.split()))))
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
            listed = [e for e in entries if e[1] == folder and e[2] == sorted(group)]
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
