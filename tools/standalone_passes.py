"""The passes of the compile-alone check that a later run may take again
without compiling: a file's check passed with this very command, in this
folder, with this compiler, and no file that check read has changed since.

An entry is kept per command (its key: the arguments, the folder and the
compiler's size and time); it holds the files the compiler read (the
dependency list it wrote during the check) and a digest of their content
and of the list of the project's own files. A new or removed project file
(a header that could now shadow another on the include path) or any change
to a file read makes the digest differ, and the file is checked again. Only
passes are kept: a failure is always compiled again, so it is always
reported with the compiler's own words. The precompiled standard headers
the check makes for itself are left out of the digest: their path already
holds the digest of what they contain (check_standalone.make_pch).
Entries no run has used for a month are removed.
"""
import hashlib
import json
import os
import shutil
import threading
import time

KEEP_SECONDS = 30 * 24 * 3600


def parse_depfile(text):
    """The files a make rule written by the compiler's -MD names after its
    target (the project's paths hold no spaces)."""
    text = text.replace('\\\n', ' ')
    _, _, deps = text.partition(':')
    return [d for d in deps.split() if d != '\\']


class PassCache:

    def __init__(self, folder, tree_files, skip_prefix):
        self.folder = folder
        self.skip_prefix = skip_prefix
        self.tree = hashlib.sha256('\0'.join(sorted(tree_files)).encode()).hexdigest()
        self._digests = {}
        self._lock = threading.Lock()
        os.makedirs(folder, exist_ok=True)

    def _key(self, args, directory):
        compiler = os.path.realpath(shutil.which(args[0]) or args[0])
        st = os.stat(compiler)
        blob = json.dumps([args, directory, compiler, st.st_size, st.st_mtime_ns])
        return hashlib.sha256(blob.encode()).hexdigest()

    def _file_digest(self, path):
        with self._lock:
            known = self._digests.get(path)
        if known is None:
            try:
                with open(path, 'rb') as f:
                    known = hashlib.sha256(f.read()).hexdigest()
            except OSError:
                known = 'absent'
            with self._lock:
                self._digests[path] = known
        return known

    def _digest(self, deps):
        h = hashlib.sha256(self.tree.encode())
        for d in deps:
            h.update(b'\0' + d.encode() + b'\0' + self._file_digest(d).encode())
        return h.hexdigest()

    def _kept(self, deps):
        return [d for d in deps if not d.startswith(self.skip_prefix)]

    def passed(self, args, directory):
        """Whether this check passed before, on the same files as they are now."""
        entry = os.path.join(self.folder, self._key(args, directory))
        try:
            with open(entry, encoding='utf-8') as f:
                saved = json.load(f)
        except (OSError, ValueError):
            return False
        if saved.get('digest') != self._digest(saved.get('deps', [])):
            return False
        os.utime(entry)
        return True

    def record(self, args, directory, depfile):
        """Keeps a pass, with the files its dependency list names."""
        try:
            with open(os.path.join(directory, depfile), encoding='utf-8') as f:
                deps = parse_depfile(f.read())
        except OSError:
            return
        deps = self._kept([os.path.normpath(os.path.join(directory, d)) for d in deps])
        entry = os.path.join(self.folder, self._key(args, directory))
        temporary = f'{entry}.{os.getpid()}.{threading.get_ident()}'
        with open(temporary, 'w', encoding='utf-8') as f:
            json.dump({'deps': deps, 'digest': self._digest(deps)}, f)
        os.replace(temporary, entry)

    def prune(self):
        limit = time.time() - KEEP_SECONDS
        for name in os.listdir(self.folder):
            path = os.path.join(self.folder, name)
            try:
                if os.stat(path).st_mtime < limit:
                    os.remove(path)
            except OSError:
                pass

