#!/usr/bin/env python3
"""How the circle check names a file of another checkout (an object that a shared compiler cache
made there names that checkout's paths): each case is a path under a made-up checkout and the
name it must take here. Prints each failure and exits 1 when there is one."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
import call_circles  # noqa: E402

with tempfile.TemporaryDirectory() as top:
    top = os.path.realpath(top)
    other = os.path.join(top, 'other')
    os.makedirs(os.path.join(other, 'build', 'release', 'CMakeFiles'))
    cases = [
        # What that checkout's build wrote, as this build's generated/ names it.
        ('other/build/release/generated/cpu/m68000/m68000_states_0.cpp',
         'generated/cpu/m68000/m68000_states_0.cpp'),
        # A source of that checkout, as the file here of the same path.
        ('other/cpu/m68000/m68000_device.h', 'cpu/m68000/m68000_device.h'),
        # A folder named generated that is no build's: its tail names the file here.
        ('loose/generated/cpu/m68000/m68000_device.h', 'cpu/m68000/m68000_device.h'),
        # A path that names nothing here stays as it is.
        ('other/nowhere/not_a_file.h', os.path.relpath(os.path.join(other, 'nowhere', 'not_a_file.h'),
                                                       call_circles.ROOT)),
    ]
    failures = 0
    for path, want in cases:
        got = call_circles.foreign_name(os.path.join(top, path))
        if got != want:
            print('FAIL: %s is named %s, not %s' % (path, got, want))
            failures += 1
    print('%d case%s, %d failed' % (len(cases), '' if len(cases) == 1 else 's', failures))
    sys.exit(1 if failures else 0)
