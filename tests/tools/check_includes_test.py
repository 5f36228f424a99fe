#!/usr/bin/env python3
"""The include checker on a small tree: each kind of rule a README states
catches its include, however it is spelt, and what the rules allow passes.
Then the project's own rules on a probe that reaches the interpreter from an
engine folder by a relative and by an angled include, and the project's own
tree, which must break none of its rules. And the rules fail closed: a
README whose rule is renamed out of the checker's reading, a folder of
sources without a README, a rule naming a missing subfolder or nothing at
all are faults, never rules that hold nothing."""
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


def write_tree(dest, files):
    for rel, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(dest, rel)), exist_ok=True)
        with open(os.path.join(dest, rel), 'w') as f:
            f.write(text)


# The project's READMEs and folders alone, with the two headers the probe names and the
# probe in the model engine's file reader folder.
def probe_tree(dest):
    for top in os.listdir(ROOT):
        readme = os.path.join(ROOT, top, 'README.md')
        if not top.startswith('.') and os.path.isfile(readme):
            # The folders too: a rule naming a missing subfolder is a fault.
            for dirpath, _, _ in os.walk(os.path.join(ROOT, top)):
                os.makedirs(os.path.join(dest, os.path.relpath(dirpath, ROOT)), exist_ok=True)
            shutil.copy(readme, os.path.join(dest, top))
    write_tree(dest, {'lang/interp.h': '#pragma once\n', 'base/text.h': '#pragma once\n',
                      'llm/gguf/probe.cpp': PROBE})


# The project's READMEs with the toolkit's rule renamed, and an include of
# the interpreter from the toolkit that the rule forbids.
RENAMED_EXPECTED = [
    'gui/README.md: states no include rule (a paragraph opening with "May include")',
] + PROBE_EXPECTED


def renamed_tree(dest):
    probe_tree(dest)
    readme = os.path.join(dest, 'gui', 'README.md')
    with open(readme) as f:
        text = f.read()
    assert '\nMay include:' in text
    with open(readme, 'w') as f:
        f.write(text.replace('\nMay include:', '\nIncludes:'))
    write_tree(dest, {'gui/core/text.cpp': '#include "lang/interp.h"\n'})


# Rules the checker cannot hold: each is reported, with the include a
# readable rule still catches.
BROKEN = {
    'nodoc/n.cpp': '#include "ok/o.h"\n',
    'ok/README.md': 'May include: `ok/` itself only.\n\nIn `gone/`: never `nodoc/`.\n',
    'ok/o.h': '#pragma once\n',
    'vague/README.md': 'May include: the C library only, and nothing else.\n',
    'vague/v.cpp': '#include "ok/o.h"\n',
    'any/README.md': 'May include every layer: the top.\n',
    'any/t.cpp': '#include "nodoc/n.cpp"\n',
    'notes/README.md': 'Documentation only.\n',
}
BROKEN_EXPECTED = [
    'nodoc/: holds sources and no README.md states its include rule',
    'ok/README.md: a rule names ok/gone/, which does not exist',
    'vague/README.md: names nothing the rule allows or forbids: '
    '"May include: the C library only, and nothing else...."',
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
    # Trees made in a scratch folder: (name, builder, expected lines).
    for name, build, expected in [
        ('probe', probe_tree, PROBE_EXPECTED),
        ('renamed rule', renamed_tree, RENAMED_EXPECTED),
        ('broken rules', lambda dest: write_tree(dest, BROKEN), BROKEN_EXPECTED),
    ]:
        with tempfile.TemporaryDirectory() as tmp:
            build(tmp)
            code, lines = run(tmp)
        if code != 1 or lines != expected:
            print('%s: status %d, got:\n  %s' % (name, code, '\n  '.join(lines)))
            failed = True
    code, lines = run(ROOT)
    if code != 0:
        print('tree:\n  ' + '\n  '.join(lines))
        failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
