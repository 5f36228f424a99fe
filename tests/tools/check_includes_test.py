#!/usr/bin/env python3
"""The include checker on a small tree: each kind of rule a README states
catches its include, however it is spelt, and what the rules allow passes.
Then the project's own rules on a probe that reaches the interpreter from an
engine folder by a relative and by an angled include, and the project's own
tree, which must break none of its rules."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..'))
CHECKER = os.path.join(ROOT, 'tools', 'check_includes.py')

EXPECTED = [
    'high/engine/e.cpp:1: includes "high/script/s.h", which high/engine/ may not',
    'high/engine/e.cpp:2: includes "low/b2.h", which high/engine/ may not',
    'high/top.cpp:3: includes "low/c.h", which high/ may not',
    'high/top.cpp:6: includes "high/script/x.h", which high/ may not',
    'low/a.h:2: includes "high/engine/e.h", which low/ may not',
    'low/deep/probe.cpp:1: includes "../../high/script/s.h" (high/script/s.h), which low/ may not',
    'low/deep/probe.cpp:2: includes <high/script/s.h>, which low/ may not',
]

PROBE = '#include "../../lang/interp.h"\n#include <lang/interp.h>\n#include "../../base/text.h"\n'
PROBE_EXPECTED = [
    'llm/gguf/probe.cpp:1: includes "../../lang/interp.h" (lang/interp.h), which llm/gguf/ may not',
    'llm/gguf/probe.cpp:2: includes <lang/interp.h>, which llm/gguf/ may not',
]


# The project's READMEs alone, with the two headers the probe names and the
# probe in the model engine's file reader folder.
def probe_tree(dest):
    for top in os.listdir(ROOT):
        readme = os.path.join(ROOT, top, 'README.md')
        if not top.startswith('.') and os.path.isfile(readme):
            os.makedirs(os.path.join(dest, top))
            shutil.copy(readme, os.path.join(dest, top))
    files = {'lang/interp.h': '#pragma once\n', 'base/text.h': '#pragma once\n',
             'llm/gguf/probe.cpp': PROBE}
    for rel, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(dest, rel)), exist_ok=True)
        with open(os.path.join(dest, rel), 'w') as f:
            f.write(text)


def run(root):
    r = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
    return r.returncode, r.stdout.splitlines()


def main():
    failed = False
    code, lines = run(os.path.join(HERE, 'include_rules', 'tree'))
    if code != 1 or lines != EXPECTED:
        print('fixture: status %d, got:\n  %s' % (code, '\n  '.join(lines)))
        failed = True
    with tempfile.TemporaryDirectory() as tmp:
        probe_tree(tmp)
        code, lines = run(tmp)
    if code != 1 or lines != PROBE_EXPECTED:
        print('probe: status %d, got:\n  %s' % (code, '\n  '.join(lines)))
        failed = True
    code, lines = run(ROOT)
    if code != 0:
        print('tree:\n  ' + '\n  '.join(lines))
        failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
