#!/usr/bin/env bash
# Speed of the package sqlite against CPython's sqlite3 module on the same
# work written as each language's users write it (bench/sqlite/): 100,000
# parameterised inserts in one transaction, one statement call per row (a
# loop of cur.execute(sql, params) in CPython, not executemany), and
# 10,000 point selects by key in a table of 100,000 rows.
#
# Every program runs as a whole process, start-up included, several times
# per language in turns; the table shows median CPU times (user + system,
# or wall-clock with --mur) and the speed ratio CPython time / Varno+ time.
# Target: at least 1.0 for each program.
#
#   bench/sqlite.sh [-n RUNS] [--mur] [--build DIR] [PROGRAM ...]
#
# Builds kbvarno and kbvarnogen in DIR (default build-bench) when needed.
# Both sides use the system's libsqlite3.
#
# Exit status: 0 when every target is met, 1 on an error (build, packing, a
# failed run, outputs that disagree), 2 when a target is missed.
# Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SRC=$ROOT/bench/sqlite
PYTHON=/usr/bin/python3

die() { printf 'sqlite : erreur : %s\n' "$*" >&2; exit 1; }
say() { printf 'sqlite : %s\n' "$*" >&2; }

RUNS=7
CLOCK=cpu
BUILD=$ROOT/build-bench
PROGRAMS=()
while (($#)); do
  case "$1" in
    -n) (($# >= 2)) || die "-n attend un nombre"; RUNS=$2; shift 2 ;;
    --mur) CLOCK=mur; shift ;;
    --build) (($# >= 2)) || die "--build attend un dossier"; BUILD=$2; shift 2 ;;
    -h|--help) sed -n '2,20p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) die "option inconnue : $1" ;;
    *) PROGRAMS+=("$1"); shift ;;
  esac
done
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || die "-n attend un nombre entier positif : $RUNS"
BUILD=$(mkdir -p "$BUILD" && cd "$BUILD" && pwd)
((${#PROGRAMS[@]})) || PROGRAMS=(inserer chercher)
for p in "${PROGRAMS[@]}"; do
  [[ -f "$SRC/$p.prg" && -f "$SRC/$p.py" ]] || die "programme introuvable : bench/sqlite/$p"
done
[[ -x "$PYTHON" ]] || die "$PYTHON introuvable (scripts/setup.sh installe python3)"

# shellcheck source=bench/runtime_build.sh
. "$ROOT/bench/runtime_build.sh"
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
build_runtime "$ROOT" "$BUILD"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
for p in "${PROGRAMS[@]}"; do
  mkdir -p "$WORK/src-$p"
  cp "$SRC/$p.prg" "$WORK/src-$p/principal.prg"
  quietly "$BUILD/kbvarnogen" "$WORK/src-$p" -o "$WORK/$p"
done

ours_line "$BUILD"
python_peer "$PYTHON"
peer_line SQLite "$("$PYTHON" -c 'import sqlite3; print(sqlite3.sqlite_version)')" "libsqlite3 du système (paquet Debian libsqlite3-0 $(deb_version libsqlite3-0)), des deux côtés" 1
export KBGUI_PATH=$BUILD
export SQLITE_RUNS=$RUNS SQLITE_CLOCK=$CLOCK SQLITE_WORK=$WORK SQLITE_SRC=$SRC SQLITE_PYTHON=$PYTHON
exec "$PYTHON" - "${PROGRAMS[@]}" <<'PY'
import os
import resource
import statistics
import subprocess
import sys
import time

runs = int(os.environ["SQLITE_RUNS"])
wall = os.environ["SQLITE_CLOCK"] == "mur"
work, src, python = os.environ["SQLITE_WORK"], os.environ["SQLITE_SRC"], os.environ["SQLITE_PYTHON"]
TARGET = 1.0


def cpu_of_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run(cmd):
    """One process: its CPU time (user + system, to the microsecond, where
    GNU time rounds to 10 ms) or the wall time, and its output. A failure
    stops the bench."""
    start, cpu_start = time.perf_counter(), cpu_of_children()
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    elapsed = time.perf_counter() - start if wall else cpu_of_children() - cpu_start
    if p.returncode != 0:
        sys.exit(f"sqlite : erreur : {' '.join(cmd)} a échoué ({p.returncode}) :\n{p.stderr}")
    return elapsed, p.stdout.strip()


medians = {}
for prog in sys.argv[1:]:
    langs = {"Varno+": [os.path.join(work, prog)], "CPython": [python, os.path.join(src, prog + ".py")]}
    outputs = {lang: run(cmd)[1] for lang, cmd in langs.items()}
    if len(set(outputs.values())) != 1:
        shown = ", ".join(f"{lang} « {out} »" for lang, out in outputs.items())
        sys.exit(f"sqlite : erreur : {prog} : les résultats diffèrent : {shown}")
    times = {lang: [] for lang in langs}
    for _ in range(runs):
        for lang, cmd in langs.items():
            times[lang].append(run(cmd)[0])
    medians[prog] = {lang: statistics.median(t) for lang, t in times.items()}
    print(f"sqlite : {prog} : {outputs['Varno+']}", file=sys.stderr)

clock = "temps écoulé" if wall else "temps processeur (utilisateur + système)"
print(f"médianes de {runs} exécutions, {clock}, en secondes, démarrage compris")
header = f"{'programme':<10} {'Varno+':>8} {'CPython':>8} {'vitesse V/CPython':>18}  cible (≥ {TARGET})"
print(header)
print("-" * len(header))
missed = []
for prog, m in medians.items():
    speed = m["CPython"] / m["Varno+"]
    met = speed >= TARGET
    if not met:
        missed.append(prog)
    print(f"{prog:<10} {m['Varno+']:8.4f} {m['CPython']:8.4f} {speed:18.2f}  {'atteinte' if met else 'MANQUÉE'}")
if missed:
    print(f"cible manquée : {', '.join(missed)}")
    sys.exit(2)
print("cibles atteintes")
PY
