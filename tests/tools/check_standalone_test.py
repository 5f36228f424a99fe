#!/usr/bin/env python3
"""The compile-alone checker on a small build of its own: a unity batch
whose second file uses a type only its predecessor includes must fail,
naming that file; the same batch with the include restored passes. The
standard headers come precompiled, so the checker's own header must be
made and used for these flags (a header g++ rejects fails the run). A
pass kept in the pass folder serves only while what it read is unchanged."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, '..', '..', 'tools', 'check_standalone.py')
COMPILER = shutil.which('c++') or shutil.which('g++')

FILES = {
    'src/point.h': '#pragma once\n#include <string>\nstruct Point { int x = 0; std::string name; };\n',
    'src/first.cpp': '#include "src/point.h"\n#include <vector>\nint first() { return Point{}.x; }\n',
    'src/second.cpp': '#include <vector>\nint second() { std::vector<Point> v(2); return int(v.size()); }\n',
}


def write_build(dest, files):
    for rel, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(dest, rel)), exist_ok=True)
        with open(os.path.join(dest, rel), 'w') as f:
            f.write(text)
    build = os.path.join(dest, 'build')
    unity = os.path.join(build, 'CMakeFiles', 'demo.dir', 'Unity', 'unity_0_cxx.cxx')
    os.makedirs(os.path.dirname(unity), exist_ok=True)
    with open(unity, 'w') as f:
        f.write(''.join(f'#include "{os.path.join(dest, s)}"\n' for s in ('src/first.cpp', 'src/second.cpp')))
    command = f'{COMPILER} -I{dest} -O2 -Wall -Werror -std=c++20 -o unity.o -c {unity}'
    with open(os.path.join(build, 'compile_commands.json'), 'w') as f:
        json.dump([{'directory': build, 'command': command, 'file': unity}], f)
    return build


def run(build, passes=None):
    env = dict(os.environ)
    env.pop('KBVARNO_STANDALONE_CACHE', None)
    if passes:
        env['KBVARNO_STANDALONE_CACHE'] = passes
    return subprocess.run([sys.executable, CHECKER, build, '-j', '2'], capture_output=True, text=True, env=env)


def kept_passes(tmp, fixed):
    """A pass is taken again while the files it read are unchanged, and never
    once a header it read has changed: the broken file is compiled and
    reported."""
    failures = []
    passes = os.path.join(tmp, 'passes')
    # The first file's `using namespace` might lend the second a name: the
    # second is checked alone.
    lending = dict(fixed)
    lending['src/first.cpp'] = fixed['src/first.cpp'] + 'using namespace std;\n'
    build = write_build(os.path.join(tmp, 'kept'), lending)
    for unchanged in (0, 1):
        r = run(build, passes)
        if r.returncode != 0 or f'({unchanged} of them unchanged' not in r.stdout:
            failures.append(f'pass not kept or not taken again (expected {unchanged}):\n{r.stdout}{r.stderr}')
    header = os.path.join(tmp, 'kept', 'src', 'point.h')
    with open(header, 'w') as f:
        f.write('#pragma once\n#include <string>\nstruct Point { explicit Point(int x) : x(x) {} int x; };\n')
    r = run(build, passes)
    if r.returncode != 1 or 'src/second.cpp: does not compile on its own' not in r.stdout:
        failures.append(f'a pass was taken again after a header it read changed (status {r.returncode}):\n'
                        f'{r.stdout}{r.stderr}')
    return failures


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        r = run(write_build(os.path.join(tmp, 'missing'), FILES))
        if r.returncode != 1 or 'src/second.cpp: does not compile on its own' not in r.stdout:
            failures.append(f'missing include not caught (status {r.returncode}):\n{r.stdout}{r.stderr}')
        fixed = dict(FILES)
        fixed['src/second.cpp'] = '#include "src/point.h"\n' + FILES['src/second.cpp']
        r = run(write_build(os.path.join(tmp, 'fixed'), fixed))
        if r.returncode != 0 or ', 0 failing' not in r.stdout:
            failures.append(f'a file that includes what it uses failed (status {r.returncode}):\n'
                            f'{r.stdout}{r.stderr}')
        failures += kept_passes(tmp, fixed)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
