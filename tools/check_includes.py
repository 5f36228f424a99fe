#!/usr/bin/env python3
"""Checks every #include of the tree against the folder READMEs' rules.

A folder README states its layer's rules in paragraphs of two kinds:

  May include: `base/`, `lang/` and `gui/`. Never `app/` or `studio/`.
  In `gguf/`, `quant/` and `model/`: never `lang/` or `llm/pkg_*`.

The first holds for the whole folder; the second for the listed subfolders
(paths relative to the README's folder). The backticked paths before
"Never" are what may be included (a folder ends in "/", a name may hold
"*"); those after it are what may not. A folder may always include itself
unless a "never" names it. What a paragraph does not name (the C++
library, POSIX, notes in backticks without a "/") is left alone.

An include is checked as the file the compiler would open, not as it is
spelt: "../../lang/interp.h" and <lang/interp.h> both reach lang/interp.h
(the tree's root is on the include path), so each is first resolved, a
quoted one against the including file's folder and then the include roots,
an angled one against the roots alone. One that names no file of the tree
but starts with a top folder is taken from the root as written (a file yet
to be generated, or a broken include the compiler will report anyway).

The rules fail closed: a top folder that holds C++ sources states its
rule in a paragraph that opens with "May include" (a folder that may reach
every layer says so: "May include every layer"), an "In" paragraph names
subfolders that exist, and a "May include" paragraph names what it allows.
A README that states none of these, or one the checker cannot read, is a
fault of its own, never a rule that silently holds nothing.

  check_includes.py ROOT    prints each include that breaks a rule, and
                            each rule it cannot read, and exits 1 when
                            there is one, else 0.
"""
import fnmatch
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.M)
TICKS = re.compile(r'`([^`]+)`')
SOURCE_EXTS = ('.h', '.hpp', '.cpp', '.cc', '.c', '.inc')


def paths_in(text):
    return [t for t in TICKS.findall(text) if '/' in t and ' ' not in t]


def paragraphs(text):
    return [' '.join(p.split()) for p in re.split(r'\n\s*\n', text)]


class Rule:
    def __init__(self, folder, allowed, forbidden, has_allowed):
        self.folder = folder          # "llm" or "llm/gguf"
        self.allowed = allowed        # patterns, from the tree's root
        self.forbidden = forbidden
        self.has_allowed = has_allowed


def sentence(text):
    end = re.search(r'[.:;](\s|$)', text)
    return text[:end.start()] if end else text


# What may be included (the first sentence) and what may not (the sentence
# that "never" opens), each up to its full stop, colon or semicolon.
def split_never(body):
    m = re.search(r'\bnever\b', body, re.I)
    if not m:
        return sentence(body), ''
    return sentence(body[:m.start()]), sentence(body[m.end():])


EVERY_LAYER = re.compile(r'May include (every|any) layer\b')


def rules_of(top, readme_text):
    """The README's rules, and whether it states the top folder's own rule
    ("May include ..." or "May include every layer"), and the texts of the
    rules it cannot read."""
    rules = []
    stated = False
    unreadable = []
    for p in paragraphs(readme_text):
        if p.startswith('May include'):
            stated = True
            if EVERY_LAYER.match(p):
                continue
            allowed, forbidden = split_never(p[len('May include'):].lstrip(' :'))
            if not paths_in(allowed):
                unreadable.append(p)
                continue
            rules.append(Rule(top, paths_in(allowed), paths_in(forbidden), True))
            continue
        m = re.match(r'In ((?:`[^`]+`[ ,]*(?:and )?)+):(.*)$', p)
        if not m:
            continue
        subs = [s.rstrip('/') for s in TICKS.findall(m.group(1))]
        allowed, forbidden = split_never(m.group(2).strip())
        has_allowed = bool(re.search(r'may include', allowed, re.I))
        if not paths_in(allowed) and not paths_in(forbidden):
            unreadable.append(p)
            continue
        for s in subs:
            rules.append(Rule(top + '/' + s, paths_in(allowed), paths_in(forbidden), has_allowed))
    return rules, stated, unreadable


def holds_sources(folder):
    return any(name.endswith(SOURCE_EXTS) for _, _, files in os.walk(folder) for name in files)


def matches(pattern, include):
    if pattern.endswith('/'):
        return include.startswith(pattern)
    if '*' in pattern:
        return fnmatch.fnmatchcase(include, pattern)
    return include == pattern


def breaks(rule, include):
    if any(matches(p, include) for p in rule.forbidden):
        return True
    if not rule.has_allowed or include.startswith(rule.folder.split('/')[0] + '/'):
        return False
    return not any(matches(p, include) for p in rule.allowed)


def resolve(root, including_dir, spelt, quoted, tops):
    """The include as a path from the root, or None when it is outside the
    tree's rules (the C++ library, system headers)."""
    candidates = [os.path.join(including_dir, spelt)] if quoted else []
    candidates.append(os.path.join(root, spelt))
    for c in candidates:
        if os.path.isfile(c):
            rel = os.path.relpath(os.path.normpath(c), root).replace(os.sep, '/')
            return None if rel.startswith('../') else rel
    norm = os.path.normpath(spelt).replace(os.sep, '/')
    if '/' in norm and norm.split('/')[0] in tops:
        return norm
    return None


def check(root):
    # A build folder (CMake's cache in it) holds generated sources, no rules.
    tops = sorted(d for d in os.listdir(root)
                  if os.path.isdir(os.path.join(root, d)) and not d.startswith('.')
                  and not os.path.isfile(os.path.join(root, d, 'CMakeCache.txt')))
    rules = []
    faults = []
    for top in tops:
        readme = os.path.join(root, top, 'README.md')
        if os.path.isfile(readme):
            with open(readme, encoding='utf-8') as f:
                mine, stated, unreadable = rules_of(top, f.read())
        elif holds_sources(os.path.join(root, top)):
            faults.append(f'{top}/: holds sources and no README.md states its include rule')
            continue
        else:
            continue
        if not stated and holds_sources(os.path.join(root, top)):
            faults.append(f'{top}/README.md: states no include rule (a paragraph opening with "May include")')
        for p in unreadable:
            faults.append(f'{top}/README.md: names nothing the rule allows or forbids: "{p[:60]}..."')
        for r in mine:
            if r.folder != top and not os.path.isdir(os.path.join(root, r.folder)):
                faults.append(f'{top}/README.md: a rule names {r.folder}/, which does not exist')
        rules += mine
    for rule_top in sorted({r.folder.split('/')[0] for r in rules}):
        for dirpath, _, files in os.walk(os.path.join(root, rule_top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_EXTS):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, '/')
                mine = [r for r in rules if rel.startswith(r.folder + '/')]
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    quoted = m.group(1) is not None
                    spelt = m.group(1) if quoted else m.group(2)
                    inc = resolve(root, dirpath, spelt, quoted, tops)
                    if inc is None or '/' not in inc:
                        continue
                    for r in mine:
                        if breaks(r, inc):
                            line = text.count('\n', 0, m.start()) + 1
                            shown = f'"{spelt}"' if quoted else f'<{spelt}>'
                            if inc != spelt:
                                shown += f' ({inc})'
                            faults.append(f'{rel}:{line}: includes {shown}, which {r.folder}/ may not')
    return sorted(faults)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-3].strip(), file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
