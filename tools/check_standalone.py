#!/usr/bin/env python3
"""Checks that every source file the unity build batches compiles on its own.

A unity batch compiles its files one after the other in one translation
unit, so a file further down a batch sees the includes, `using` lines and
helpers of the files before it: it may use a name it never includes and
still build, and then breaks the build of `-DKBVARNO_UNITY=OFF`. This runs
the compiler's syntax check (`-fsyntax-only`: parsing, name lookup and
template instantiation, no code generation) on each such file alone, with
the flags of the target that batches it, read from the build's
compile_commands.json.

Only the files that some batch holds after another are checked: a file a
batch of a built target opens with, and a file no batch holds, are already
compiled on their own by the build. A file of a sanitizer twin alone is
checked with the twin's flags.

The standard library's headers are read once, not once per file: the
files whose batch flags bring no precompiled header of their own are
checked with every standard header the tree includes precompiled for their
flags (one header per set of flags that two files or more use, made
first; a file alone with its flags reads its standard headers itself). What
the check catches is
then a file that uses a name of another project file it does not include;
a file that forgets a standard header it uses passes here, since every
standard header is already there, and is left to a build with
`-DKBVARNO_UNITY=OFF`. The test files' flags already bring GoogleTest's
precompiled header (which reads most of the standard library), so they
keep it.

With KBVARNO_STANDALONE_CACHE set to a folder, a file whose check passed
before with the same command, on files that have not changed since, is
not compiled again (tools/standalone_passes.py says what is compared).

  check_standalone.py BUILD_DIR [-j JOBS]   prints each file that fails
                                            with its compiler's errors and
                                            exits 1, else 0.
"""
import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

import standalone_passes
import unity_scan

BATCH_ENTRY = re.compile(r'^#include "([^"]+)"', re.M)
UNITY_FILE = re.compile(r'/Unity/unity_[^/]*\.cxx$')
TWIN_DIR = re.compile(r'_(asan|tsan)\.dir/')


def syntax_command(command, source):
    """The batch's compiler command turned into a syntax check of `source`:
    no object file written, the same flags and include paths."""
    args = shlex.split(command)
    out = []
    i = 0
    while i < len(args):
        a = args[i]
        if a in ('-o', '-c'):
            i += 2
            continue
        if a.startswith('-M') or a == '-MF':
            i += 2 if a in ('-MF', '-MT', '-MQ') else 1
            continue
        out.append(a)
        i += 1
    return out + ['-fsyntax-only', source]


ANGLED_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*<([^>]+)>', re.M)
SOURCE_ENDINGS = ('.cpp', '.h', '.inc', '.cxx', '.hpp')
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def tree_sources(root=ROOT):
    """The paths of the tree's own source and header files (build folders
    and the libraries' linOS/ left out)."""
    paths = []
    for dirpath, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(('.', 'build')) and d != 'linOS']
        paths.extend(os.path.join(dirpath, f) for f in files if f.endswith(SOURCE_ENDINGS))
    return paths


def system_headers(compiler, root=ROOT):
    """Every standard or system header the tree's sources include (the C++
    library, the C library and POSIX, the compiler's own), sorted: what the
    precompiled header holds."""
    names = set()
    for path in tree_sources(root):
        with open(path, encoding='utf-8', errors='replace') as src:
            names.update(ANGLED_INCLUDE.findall(src.read()))
    return sorted(n for n in names if compiler.is_system(n))


def has_own_pch(args):
    return '-include' in args


def pch_key(args):
    """The flags a precompiled header depends on: all but the include
    folders and the file itself (standard headers are found the same way
    whatever the project's folders are)."""
    key = []
    skip = False
    for a in args[:-1]:
        if skip:
            skip = False
            continue
        if a in ('-I', '-isystem', '-iquote'):
            skip = True
            continue
        if a.startswith(('-I', '-isystem', '-iquote')):
            continue
        key.append(a)
    return key


def pch_folder(build):
    return os.path.join(os.path.abspath(build), 'standalone_pch')


def pch_header(key, headers, build):
    """The header to give -include for `headers` precompiled with the flags
    `key`: its folder's name is the digest of both."""
    digest = hashlib.sha1('\0'.join(key + headers).encode()).hexdigest()[:16]
    return os.path.join(pch_folder(build), digest, 'std.h')


def make_pch(key, headers, build):
    """Precompiles `headers` with the flags `key` (which ends with
    -fsyntax-only) under BUILD/standalone_pch/, and returns the header to
    give -include."""
    header = pch_header(key, headers, build)
    os.makedirs(os.path.dirname(header), exist_ok=True)
    with open(header, 'w', encoding='utf-8') as f:
        f.write(''.join(f'#include <{h}>\n' for h in headers))
    flags = [a for a in key if a != '-fsyntax-only']
    r = subprocess.run(flags + ['-x', 'c++-header', header, '-o', header + '.gch'], capture_output=True,
                       text=True, preexec_fn=lambda: os.nice(19))
    if r.returncode != 0:
        raise RuntimeError(f'precompiled standard headers for {" ".join(flags)}:\n{r.stdout}{r.stderr}')
    return header


def with_std_pch(args, header):
    """The check of a file with the precompiled standard headers read first;
    a header g++ cannot use is an error, never a silent slow read."""
    return args[:1] + ['-include', header, '-Winvalid-pch', '-Werror=invalid-pch'] + args[1:]


def to_check(entries):
    """{source: (command, directory, batch)} for each file that a batch holds
    after another and that no batch of a built target opens with: the
    command and batch are its plain target's when it has one."""
    opened = set()
    later = {}
    for e in entries:
        if not UNITY_FILE.search(e['file']):
            continue
        with open(e['file'], encoding='utf-8') as f:
            sources = BATCH_ENTRY.findall(f.read())
        twin = bool(TWIN_DIR.search(e['command']))
        if sources and not twin:
            opened.add(sources[0])
        for s in sources[1:]:
            known = later.get(s)
            # The plain target's flags when there is one: twins are built
            # only when a test links them.
            if known is None or (known[3] and not twin):
                later[s] = (e['command'], e['directory'], sources, twin)
    return {s: v[:3] for s, v in sorted(later.items()) if s not in opened}


def include_dirs(entries):
    """The folders the build's -I flags name, in their first order."""
    dirs = []
    for e in entries:
        args = shlex.split(e['command'])
        for i, a in enumerate(args):
            d = args[i + 1] if a == '-I' and i + 1 < len(args) else a[2:] if a.startswith('-I') else None
            if d and d not in dirs:
                dirs.append(d)
    return dirs


def lent_to(work, folders, compiler):
    """The files of `work` to which a file before them in their batch may
    lend a name: the others compile alone as they compile in their batch,
    which the build has done."""
    tree = unity_scan.Tree(folders, compiler)
    verdicts = {}
    for s, (_, _, batch) in work.items():
        if s not in verdicts:
            verdicts.update(unity_scan.lent_names(tree, batch))
    return {s for s in work if verdicts.get(s, True)}


def check_one(source, args, directory, passes=None, depfile=None):
    """Checks one file; with `passes`, the compiler also writes the files it
    read to `depfile`, and a pass is kept there."""
    extra = ['-MD', '-MF', depfile] if passes else []
    # At the lowest priority: under ctest the check runs beside the other
    # tests and takes the processor time they leave while they wait on X
    # servers, windows and peers, instead of slowing them down.
    r = subprocess.run(args[:-1] + extra + args[-1:], cwd=directory, capture_output=True, text=True,
                       preexec_fn=lambda: os.nice(19))
    if passes and r.returncode == 0:
        passes.record(args, directory, depfile)
    return source, r.returncode, r.stdout + r.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('build')
    ap.add_argument('-j', '--jobs', type=int, default=len(os.sched_getaffinity(0)))
    opts = ap.parse_args()
    db = os.path.join(opts.build, 'compile_commands.json')
    if not os.path.isfile(db):
        print(f'{db}: absent (configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON)', file=sys.stderr)
        return 2
    with open(db, encoding='utf-8') as f:
        entries = json.load(f)
    work = to_check(entries)
    if not work:
        # A unity build always batches some files: none found means the
        # database is not the one this check expects, not a clean tree.
        if any(UNITY_FILE.search(e['file']) for e in entries):
            return 0
        print('no unity batch in the build: nothing to check (KBVARNO_UNITY=OFF compiles each file alone)')
        return 0
    compiler = unity_scan.Compiler(shlex.split(next(iter(work.values()))[0])[0])
    lent = lent_to(work, include_dirs(entries), compiler)
    commands = {s: (syntax_command(c, s), d) for s, (c, d, _) in work.items() if s in lent}
    # A set of flags that one file alone uses gets no precompiled header:
    # making one costs several times that file's check, which then reads
    # its standard headers itself (and so also catches one it forgets).
    uses = collections.Counter(tuple(pch_key(a)) for a, _ in commands.values() if not has_own_pch(a))
    keys = {k for k, n in uses.items() if n >= 2}
    headers = system_headers(compiler) if keys else []
    pch_of = {}  # the files checked with precompiled standard headers, and their flags
    for s, (args, d) in commands.items():
        k = tuple(pch_key(args))
        if not has_own_pch(args) and k in keys:
            pch_of[s] = k
            commands[s] = (with_std_pch(args, pch_header(list(k), headers, opts.build)), d)
    # With KBVARNO_STANDALONE_CACHE (a folder), a file whose check passed
    # before on the same files is not compiled again (tools/standalone_passes.py).
    passes = None
    if os.environ.get('KBVARNO_STANDALONE_CACHE'):
        # The files under the include folders: a new one may shadow a
        # header a file finds further along its include path.
        own = [p for d in include_dirs(entries) for p in tree_sources(d)]
        passes = standalone_passes.PassCache(os.environ['KBVARNO_STANDALONE_CACHE'], own,
                                             pch_folder(opts.build) + os.sep)
        depfiles = os.path.join(os.path.abspath(opts.build), 'standalone_deps')
        os.makedirs(depfiles, exist_ok=True)
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        unchanged = set()
        if passes:
            known = {s: pool.submit(passes.passed, a, d) for s, (a, d) in commands.items()}
            unchanged = {s for s, f in known.items() if f.result()}
        todo = {s: v for s, v in commands.items() if s not in unchanged}
        # Only the precompiled headers a file still to check reads are made.
        wanted = {pch_of[s] for s in todo if s in pch_of}
        made = {k: pool.submit(make_pch, list(k), headers, opts.build) for k in wanted}
        for m in made.values():
            m.result()
        jobs = [pool.submit(check_one, s, a, d, passes, passes and os.path.join(depfiles, f'{n}.d'))
                for n, (s, (a, d)) in enumerate(todo.items())]
        for j in concurrent.futures.as_completed(jobs):
            source, code, text = j.result()
            if code != 0:
                failed.append((source, text))
    if passes:
        passes.prune()
    for source, text in sorted(failed):
        print(f'{source}: does not compile on its own\n{text}')
    print(f'{len(commands)} files checked on their own ({len(unchanged)} of them unchanged since a check that '
          f'passed, {len(work) - len(commands)} more that nothing before them in their batch can lend a name '
          f'to), {len(failed)} failing')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
