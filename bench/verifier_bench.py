#!/usr/bin/python3
"""Speed of varno.verifier against CPython's own tools, whole processes.

Generates, in a scratch folder, a Varno+ text of 50,000 lines and a Python
file of the same shape and line count, and a project of 500 files and
100,000 lines in both languages. Then times, in interleaved rounds:
  - a packed program calling varno.verifier on the text, against
    python3 -c "import ast; ast.parse(open(f).read())" on the Python file
    (target: at most 0.25);
  - the same program checking one file of the project with {projet = the
    project folder} (so every file of the tree is read and lexed), against
    pyflakes3 on the Python project (target: at most 0.1);
and runs bench/varno_lint_ratio of the build (lint against parseChunk,
target 3).
Times are the children's CPU time (user + system), medians.

  bench/verifier_bench.py [--build DIR] [--rounds N]

Exit status 0 when every target is met, 2 when one is missed, 1 on error.
Not part of the test suite.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# One procedure of the Varno+ text and its Python twin, line for line.
PRG_BLOCK = """procedure calcul{i}(a, b, liste)
  locale somme = 0, moyenne = 0
  pour k = 1 jusqua #liste
    si liste[k] > a et non b
      somme += liste[k] * 2 - b / 3
    sinon
      ? "élément ", k, " : " .. chaine(k)
    finsi
  suivant
  tantque somme > 1000 && réduit
    somme = somme - racine(somme)
  fintantque
  pour chaque v dans {{1, 2, 3}}
    total = total + v
  finpour
  resultat = calcul{j}(a, b, liste) + inconnue{i}(a)
  moyenne = somme / (#liste + 1)
  retourner moyenne
finprocedure
"""
PY_BLOCK = """def calcul{i}(a, b, liste):
    somme = 0; moyenne = 0
    for k in range(1, len(liste) + 1):
        if liste[k] > a and not b:
            somme += liste[k] * 2 - b / 3
        else:
            print("élément ", k, " : " + str(k))
        pass
    pass
    while somme > 1000:  # réduit
        somme = somme - math.sqrt(somme)
    pass
    for v in [1, 2, 3]:
        total = total + v
    pass
    resultat = calcul{j}(a, b, liste) + inconnue{i}(a)
    moyenne = somme / (len(liste) + 1)
    return moyenne
pass
"""
BLOCK_LINES = 19
assert PRG_BLOCK.count("\n") == BLOCK_LINES and PY_BLOCK.count("\n") == BLOCK_LINES


def text(block, lines, first=0):
    out = []
    i = first
    while len(out) * BLOCK_LINES + BLOCK_LINES <= lines:
        out.append(block.format(i=i, j=max(first, i - 1)))
        i += 1
    pad = lines - len(out) * BLOCK_LINES
    return "".join(out) + "x = 1\n" * pad


VERIFIER = """a = systeme.args
options = {}
si #a >= 2
  options.projet = a[2]
finsi
p = varno.verifier(fichier.lire(a[1]), options)
n = 0
pour chaque x dans p
  si x.genre = "erreur"
    n = n + 1
  finsi
finpour
? #p, n
"""


def timed(cmd, env=None):
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        if env is not None:
            os.execve(cmd[0], cmd, env)
        os.execv(cmd[0], cmd)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit("verifier_bench : échec (statut %d) de %s" % (status, " ".join(cmd)))
    return usage.ru_utime + usage.ru_stime


# Our build's line and the peers' (bench/peer_info.sh, shared by every
# benchmark), printed before the figures.
def print_peers(build, *calls):
    sys.stdout.flush()
    subprocess.run(["bash", "-c", '. "$0/bench/peer_info.sh"; ours_line "$1"; ' + "; ".join(calls), ROOT, build],
                   check=False)
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    print_peers(build, "python_peer /usr/bin/python3",
                'peer_line pyflakes3 "$(deb_version python3-pyflakes)" "paquet Debian" 1')
    scratch = tempfile.mkdtemp(prefix="verifier_bench_")
    try:
        big_prg = os.path.join(scratch, "grand.prg")
        big_py = os.path.join(scratch, "grand.py")
        with open(big_prg, "w") as f:
            f.write(text(PRG_BLOCK, 50000))
        with open(big_py, "w") as f:
            f.write(text(PY_BLOCK, 50000))
        proj_prg = os.path.join(scratch, "projet_prg")
        proj_py = os.path.join(scratch, "projet_py")
        for n in range(500):
            sub = "dossier%d" % (n % 10)
            for root, block, ext in ((proj_prg, PRG_BLOCK, ".prg"), (proj_py, PY_BLOCK, ".py")):
                os.makedirs(os.path.join(root, sub), exist_ok=True)
                with open(os.path.join(root, sub, "f%d%s" % (n, ext)), "w") as f:
                    f.write(text(block, 200, first=n * 100))
        prog_src = os.path.join(scratch, "prog_src")
        os.makedirs(prog_src)
        with open(os.path.join(prog_src, "principal.prg"), "w") as f:
            f.write(VERIFIER)
        prog = os.path.join(scratch, "verifier")
        subprocess.run([os.path.join(build, "kbvarnogen"), prog_src, "-o", prog], check=True,
                       stdout=subprocess.DEVNULL)
        env = dict(os.environ, KBGUI_PATH=build)
        out = subprocess.run([prog, big_prg], env=env, capture_output=True, text=True, check=True).stdout
        print("verifier sur %s : %s problèmes, dont erreurs : %s" % ("grand.prg", *out.split()))
        one_file = os.path.join(proj_prg, "dossier0", "f0.prg")
        out = subprocess.run([prog, one_file, proj_prg], env=env, capture_output=True, text=True, check=True).stdout
        print("verifier sur f0.prg avec le projet : %s problèmes, dont erreurs : %s" % tuple(out.split()))
        py = "/usr/bin/python3"
        pyflakes = shutil.which("pyflakes3") or sys.exit("verifier_bench : pyflakes3 absent")
        one = {"varno": [], "ast": []}
        proj = {"varno": [], "pyflakes": []}
        for _ in range(args.rounds):
            one["varno"].append(timed([prog, big_prg], env))
            one["ast"].append(timed([py, "-c", "import ast, sys; ast.parse(open(sys.argv[1]).read())", big_py]))
            proj["varno"].append(timed([prog, one_file, proj_prg], env))
            # pyflakes exits 1 when it reports problems: only its time counts.
            pid = os.fork()
            if pid == 0:
                devnull = os.open(os.devnull, os.O_WRONLY)
                os.dup2(devnull, 1)
                os.dup2(devnull, 2)
                os.execv(pyflakes, [pyflakes, proj_py])
            _, status, usage = os.wait4(pid, 0)
            proj["pyflakes"].append(usage.ru_utime + usage.ru_stime)
        failed = False

        # The machine's line (processor, instruction sets, load), as the shell benchmarks print it.
        subprocess.run(["bash", "-c", '. "$0" && machine_line && kernel_line aucun',
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer_info.sh")], check=False)

        def row(name, a, b, target):
            nonlocal failed
            ma, mb = statistics.median(a), statistics.median(b)
            ratio = ma / mb
            ok = ratio <= target
            failed |= not ok
            print("%-48s %7.3f s / %7.3f s = %5.3f (cible <= %g) %s" %
                  (name, ma, mb, ratio, target, "ok" if ok else "MANQUÉE"))

        row("verifier 50 000 lignes / ast.parse", one["varno"], one["ast"], 0.25)
        row("verifier + projet 500 fichiers / pyflakes3", proj["varno"], proj["pyflakes"], 0.1)
        r = subprocess.run([os.path.join(build, "bench", "varno_lint_ratio"), big_prg], capture_output=True, text=True)
        print(r.stdout.strip())
        failed |= r.returncode != 0
        return 2 if failed else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
