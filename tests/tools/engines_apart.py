#!/usr/bin/env python3
"""The engines link no interpreter: no object of the engine libraries needs
a function or object that the language library defines, and the engine-only
tool llm_chat holds no varno::Interp symbol at all.

  engines_apart.py LANG_LIB TOOL ENGINE_LIB...
"""
import subprocess
import sys

# What an object defines for others: code, data, read-only data (weak and
# inline definitions, which every user of a header holds, are left out).
STRONG = set('TDBR')


def nm(*args):
    r = subprocess.run(['nm', '--format=posix', *args], capture_output=True, text=True, check=True)
    for line in r.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 2 and not parts[0].endswith(':') and not parts[0].endswith(']'):
            yield parts[0], parts[1]


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    lang, tool, engines = sys.argv[1], sys.argv[2], sys.argv[3:]
    defined = {name for name, kind in nm(lang) if kind in STRONG}
    failed = False
    for lib in engines:
        needed = sorted({name for name, kind in nm('--undefined-only', lib)} & defined)
        if needed:
            failed = True
            demangled = subprocess.run(['c++filt'], input='\n'.join(needed[:20]), capture_output=True,
                                       text=True).stdout
            print(f'{lib} needs {len(needed)} symbol(s) of the language library, among them:\n{demangled}')
    interp = [name for name, _ in nm('-C', tool) if 'varno::Interp' in name]
    if interp:
        failed = True
        print(f'{tool} holds {len(interp)} varno::Interp symbol(s), such as {interp[0]}')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
