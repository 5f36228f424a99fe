"""What a unity batch can lend a file: the names the files before it declare
at namespace scope, and the project headers they include that the file does
not. check_standalone.py compiles alone only the files that name something
lent that way; a file that names nothing its predecessors lend compiles
alone exactly as it does in its batch.

The reading is a token scan, not a parse, and errs on the side of a
compile: a name counts as declared wherever it could be (before `(`, `=`,
`;`, `{` or `[` outside any function or class body, after `struct`,
`class`, `union`, `enum`, `using` or `#define`, the enumerators of a plain
`enum`, every name given to an upper-case macro at namespace scope), and a
predecessor that lends in ways no name shows (`using namespace`, an
operator, a template specialisation, a third-party header the file lacks)
lends the file everything: it is compiled alone. Standard headers lend
nothing here: the check reads them precompiled for every file anyway.
"""
import os
import re
import subprocess

# Comments, literals (raw strings first: they may hold quotes and slashes)
# and preprocessor lines (with their continuations) are read apart from the
# code's tokens.
RAW_STRING = re.compile(r'R"([^(\s]{0,16})\((?:.|\n)*?\)\1"')
LEXEME = re.compile(r'//[^\n]*|/\*(?:.|\n)*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'')
DIRECTIVE = re.compile(r'^[ \t]*#(?:[^\n]*\\\n)*[^\n]*', re.M)
DEFINE = re.compile(r'#[ \t]*define[ \t]+([A-Za-z_]\w*)')
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)
TOKEN = re.compile(r'[A-Za-z_]\w*|::|->|\d[\w.\']*|\S')
IDENT = re.compile(r'[A-Za-z_]\w*$')
MACRO = re.compile(r'[A-Z][A-Z0-9_]*$')

KEYWORDS = frozenset('''alignas alignof asm auto bool break case catch char char8_t char16_t char32_t
class concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
decltype default delete do double dynamic_cast else enum explicit export extern false final float for
friend goto if inline int long mutable namespace new noexcept nullptr operator override private
protected public register reinterpret_cast requires return short signed sizeof static static_assert
static_cast struct switch template this thread_local throw true try typedef typeid typename union
unsigned using virtual void volatile wchar_t while'''.split())
DECLARED_AFTER = frozenset('( = ; { ['.split())
TAG = frozenset(('struct', 'class', 'union', 'enum'))


class FileFacts:
    """What one source or header file says: the identifiers it names, those
    it declares at namespace scope (each with the namespace it stands in),
    its includes, the namespaces it opens or brings in, and whether it lends
    in a way no name shows."""

    def __init__(self, text):
        self.includes = [(kind == '<', name) for kind, name in INCLUDE.findall(text)]
        text = RAW_STRING.sub(' "" ', text)
        text = LEXEME.sub(lambda m: ' ' if m.group(0)[0] == '/' else ' "" ', text)
        # Macros know no namespace: the global one stands for them.
        self.declared = {name: {()} for name in DEFINE.findall(text)}
        tokens = TOKEN.findall(DIRECTIVE.sub(' ', text))
        self.named = {t for t in tokens if IDENT.match(t) and t not in KEYWORDS}
        self.lends_unseen = False
        self.opened = set()  # the namespaces (as paths) the file opens
        self.used = set()  # the last names of the namespaces `using namespace` brings in
        self.defined = set()  # the classes and enums it gives a body
        self.forward = set()  # the classes it only names (`class Name;`)
        self._scan(tokens)

    def _declare(self, name, path):
        if IDENT.match(name) and name not in KEYWORDS:
            self.declared.setdefault(name, set()).add(path)

    def _scan(self, tokens):
        # Each open brace is transparent (a namespace, `extern "C"`, a plain
        # enum's list) or opaque (a body, an initialiser); names are read
        # only while every open brace is transparent and no parenthesis is
        # open, one statement at a time.
        scopes = []  # ('namespace', path) | ('enum', path) | ('body', None)
        path = ()
        parens = 0
        start = 0  # where the statement under way began
        macro_args = False
        past_params = False  # a parameter list has closed in this statement
        in_init = False  # the statement is past its `=`
        opener = ''  # what stands before the outer parenthesis
        item = 0  # where the enumerator under way began, in a plain enum's list

        def new_statement(at):
            nonlocal start, past_params, in_init
            start, past_params, in_init = at, False, False

        for i, t in enumerate(tokens):
            at_namespace = all(kind != 'body' for kind, _ in scopes)
            if t == '{':
                head = tokens[start:i]
                if not at_namespace or parens or in_init:
                    scopes.append(('body', None))
                    continue
                if 'namespace' in head or head[-1:] == ['extern'] or head == ['extern', '""']:
                    names = head[head.index('namespace') + 1:] if 'namespace' in head else []
                    path = path + tuple(x for x in names if IDENT.match(x) and x != 'inline')
                    self.opened.add(path)
                    scopes.append(('namespace', path))
                elif 'enum' in head and not ({'class', 'struct'} & set(head[head.index('enum'):])):
                    self.defined.update(self._tag(head, path))
                    scopes.append(('enum', path))
                    item = i + 1
                else:
                    self.defined.update(self._tag(head, path))
                    if not past_params and not ({'class', 'struct', 'union', 'enum'} & set(head)):
                        self._before(tokens, i, path)  # `Foo name{...}`
                    scopes.append(('body', None))
                new_statement(i + 1)
                continue
            if t == '}':
                kind, _ = scopes.pop() if scopes else ('body', None)
                if kind == 'enum' and item < i:
                    self._declare(tokens[item], path)  # the last enumerator
                if kind != 'body' or all(k != 'body' for k, _ in scopes):
                    if kind == 'namespace':
                        path = next((p for k, p in reversed(scopes) if k == 'namespace'), ())
                    if not in_init:
                        new_statement(i + 1)
                continue
            if not at_namespace:
                continue
            if t == '(':
                if parens == 0:
                    opener = tokens[i - 1] if i > 0 else ''
                    macro_args = bool(MACRO.match(opener))
                    # After a parameter list come a member initialiser list
                    # or a trailing clause: nothing is declared there.
                    if not macro_args and not past_params and not in_init:
                        self._before(tokens, i, path)
                parens += 1
                continue
            if t == ')':
                parens = max(0, parens - 1)
                if parens == 0:
                    macro_args = False
                    if opener not in ('decltype', 'alignas', '__attribute__', 'noexcept', 'sizeof'):
                        past_params = True
                continue
            if parens:
                if macro_args:
                    self._declare(t, path)
                continue
            if t == ';':
                head = tokens[start:i]
                if head[:2] == ['using', 'namespace']:
                    self.used.update(x for x in head[2:] if IDENT.match(x))
                else:
                    names = self._tag(head, path)
                    if len(head) >= 2 and head[-2] in TAG and names == [head[-1]]:
                        self.forward.add(head[-1])  # `class Name;`: incomplete here
                    if not past_params and not in_init:
                        self._before(tokens, i, path)
                new_statement(i + 1)
                continue
            if t == ',' and scopes and scopes[-1][0] == 'enum':
                # An enumerator, valued or not, is the name it opens with.
                self._declare(tokens[item], path)
                item = i + 1
                in_init = False
                continue
            if in_init:
                continue
            if t == '=' or t == '[':
                if not past_params:
                    self._before(tokens, i, path)
                if t == '=':
                    in_init = True
            elif t == 'operator':
                self.lends_unseen = True
            elif t == 'template' and tokens[i + 1:i + 3] == ['<', '>']:
                self.lends_unseen = True

    def _tag(self, head, path):
        # `struct|class|union|enum [class|struct] Name`: the name is declared;
        # the names are returned.
        names = []
        for k, t in enumerate(head):
            if t in TAG and k + 1 < len(head):
                name = head[k + 2] if head[k + 1] in ('class', 'struct') and k + 2 < len(head) else head[k + 1]
                self._declare(name, path)
                names.append(name)
        return names

    def _before(self, tokens, i, path):
        # The identifier just before `i`, unless it is qualified or a member.
        if i == 0:
            return
        name = tokens[i - 1]
        if i >= 2 and tokens[i - 2] in ('::', '.', '->'):
            return
        self._declare(name, path)

    def reaches(self, name, paths):
        """Whether a declaration of `name` in one of `paths` may be what this
        file means by it: declared globally, or in a namespace the file
        stands in or brings in, or in one whose name it writes (a qualified
        use)."""
        for p in paths:
            if not p or p[-1] in self.named or p[-1] in self.used:
                return True
            if any(o[:len(p)] == p for o in self.opened):
                return True
        return False


SYSTEM_FOLDERS = ('sys/', 'netinet/', 'arpa/', 'linux/', 'asm/', 'bits/')


class Compiler:
    """Where a compiler finds the headers it ships with and the C library's,
    and which of them a name opens: the standard and system headers the
    check reads precompiled."""

    def __init__(self, compiler):
        probe = subprocess.run([compiler, '-xc++', '-E', '-Wp,-v', os.devnull], capture_output=True, text=True)
        self.dirs = [line.strip() for line in probe.stderr.splitlines() if line.startswith(' /')]
        self._known = {}

    def is_system(self, name):
        known = self._known.get(name)
        if known is None:
            known = self._known[name] = self._system(name)
        return known

    def _system(self, name):
        for d in self.dirs:
            path = os.path.join(d, name)
            if not os.path.isfile(path):
                continue
            if '/c++/' in d or '/gcc/' in d:
                return True  # the standard library, the compiler's own headers
            if name.startswith(SYSTEM_FOLDERS):
                return True
            if '/' in name:
                return False  # a library's folder (X11/, gtk/...)
            with open(path, encoding='utf-8', errors='replace') as f:
                head = f.read(8192)
            # The C library's own headers read its feature macros, or are
            # a name for one of its sys/ headers.
            includes = re.findall(r'#\s*include\s*<([^>]+)>', head)
            return ('features.h' in head or 'libc-header-start' in head
                    or (bool(includes) and all(i.startswith('sys/') for i in includes)))
        return False


class Tree:
    """The project's files as the batches see them, read once each."""

    def __init__(self, include_dirs, compiler):
        self.include_dirs = [os.path.abspath(d) for d in include_dirs]
        self.compiler = compiler
        self._facts = {}

    def facts(self, path):
        f = self._facts.get(path)
        if f is None:
            with open(path, encoding='utf-8', errors='replace') as src:
                f = FileFacts(src.read())
            self._facts[path] = f
        return f

    def resolve(self, including, angled, name):
        """The project file an include opens, '' for a standard or system
        header, or None for any other header (a third-party one)."""
        candidates = [os.path.join(d, name) for d in self.include_dirs]
        if not angled:
            candidates.insert(0, os.path.join(os.path.dirname(including), name))
        for c in candidates:
            if os.path.isfile(c):
                return os.path.normpath(c)
        return '' if self.compiler.is_system(name) else None

    def closure(self, path):
        """The project headers `path` reaches, and the third-party headers."""
        seen, foreign = set(), set()
        todo = [path]
        while todo:
            p = todo.pop()
            for angled, name in self.facts(p).includes:
                r = self.resolve(p, angled, name)
                if r is None:
                    foreign.add(name)
                elif r and r not in seen:
                    seen.add(r)
                    todo.append(r)
        return seen, foreign


def lent_names(tree, batch):
    """{file: True when it must be compiled alone} for each file a batch
    holds after another."""
    verdicts = {}
    for k in range(1, len(batch)):
        f = batch[k]
        own_headers, own_foreign = tree.closure(f)
        mine = tree.facts(f)
        # What the file reads from its own headers is in sight when it is
        # compiled alone too; so are the namespaces it, or one of its
        # headers, brings in. Its own declarations are not: a name it uses
        # before it defines it needs a header's declaration.
        own = set()
        in_sight = set(mine.used)
        # A class the file's own headers only name may be completed by a
        # predecessor's header, and used whole without the file naming it
        # (a member of a member).
        incomplete = set(mine.forward)
        complete = set(mine.defined)
        for h in own_headers:
            facts = tree.facts(h)
            own |= facts.declared.keys()
            in_sight |= facts.used
            incomplete |= facts.forward
            complete |= facts.defined
        wanted = mine.named - own
        incomplete -= complete
        verdicts[f] = any(
            lends(tree, p, mine, own_headers, own_foreign, wanted, in_sight, incomplete) for p in batch[:k])
    return verdicts


def lends(tree, p, mine, own_headers, own_foreign, wanted, in_sight, incomplete):
    """Whether the predecessor `p` (with the headers it reaches that the file
    `mine` does not) may lend that file something."""
    headers, foreign = tree.closure(p)
    if foreign - own_foreign:
        return True
    for lender in [p] + sorted(headers - own_headers):
        facts = tree.facts(lender)
        if facts.lends_unseen or (facts.used - in_sight) or (facts.defined & incomplete):
            return True
        for name in wanted & facts.declared.keys():
            if mine.reaches(name, facts.declared[name]):
                return True
    return False
