#!/usr/bin/env python3
"""The include checker on a small tree: each kind of rule a README states
catches its include, and what the rules allow passes. Then the project's
own tree, which must break none of its rules."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..'))
CHECKER = os.path.join(ROOT, 'tools', 'check_includes.py')

EXPECTED = [
    'high/engine/e.cpp:1: includes "high/script/s.h", which high/engine/ may not',
    'high/engine/e.cpp:2: includes "low/b2.h", which high/engine/ may not',
    'high/top.cpp:3: includes "low/c.h", which high/ may not',
    'high/top.cpp:6: includes "high/script/x.h", which high/ may not',
    'low/a.h:2: includes "high/engine/e.h", which low/ may not',
]


def run(root):
    r = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
    return r.returncode, r.stdout.splitlines()


def main():
    failed = False
    code, lines = run(os.path.join(HERE, 'include_rules', 'tree'))
    if code != 1 or lines != EXPECTED:
        print('fixture: status %d, got:\n  %s' % (code, '\n  '.join(lines)))
        failed = True
    code, lines = run(ROOT)
    if code != 0:
        print('tree:\n  ' + '\n  '.join(lines))
        failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
