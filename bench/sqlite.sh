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
# The selects' table is filled first (100,000 rows by one SQL statement,
# most of that process's time): that program also runs with its set-up
# alone (PREPARATION_SEULE), and its row is the selects alone, the set-up
# printed apart. Target: at least 1.0 for each program.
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
pack_programs "$BUILD" "$SRC" "$WORK" "${PROGRAMS[@]}"

machine_line
kernel_line aucun
ours_line "$BUILD"
python_peer "$PYTHON"
peer_line SQLite "$("$PYTHON" -c 'import sqlite3; print(sqlite3.sqlite_version)')" "libsqlite3 du système (paquet Debian libsqlite3-0 $(deb_version libsqlite3-0)), des deux côtés" 1
export KBGUI_PATH=$BUILD
export SQLITE_RUNS=$RUNS SQLITE_CLOCK=$CLOCK SQLITE_WORK=$WORK SQLITE_SRC=$SRC SQLITE_PYTHON=$PYTHON
BENCH_DIR=$ROOT/bench exec "$PYTHON" - "${PROGRAMS[@]}" <<'PY'
import os
import sys

sys.path.insert(0, os.environ["BENCH_DIR"])
from whole_process import has_setup_apart, interleaved_medians, interleaved_setup_apart  # noqa: E402

runs = int(os.environ["SQLITE_RUNS"])
wall = os.environ["SQLITE_CLOCK"] == "mur"
work, src, python = os.environ["SQLITE_WORK"], os.environ["SQLITE_SRC"], os.environ["SQLITE_PYTHON"]
TARGET = 1.0

# A program that fills its table first (the same SQL on both sides) runs
# also with its set-up alone, in turns with the whole runs: the figure that
# takes the target is the operation alone (whole less set-up, the median of
# the rounds' differences), the set-up's shown beside it.
medians, setups = {}, {}
for prog in sys.argv[1:]:
    langs = {"Varno+": [os.path.join(work, prog)], "CPython": [python, os.path.join(src, prog + ".py")]}
    if has_setup_apart(os.path.join(src, prog + ".prg")):
        m = interleaved_setup_apart("sqlite", langs, runs, wall, prog)[0]
        medians[prog] = {side: v[2] for side, v in m.items()}
        setups[prog] = m
    else:
        medians[prog] = interleaved_medians("sqlite", langs, runs, wall, prog)[0]

clock = "temps écoulé" if wall else "temps processeur (utilisateur + système)"
print(f"médianes de {runs} exécutions, {clock}, en secondes, démarrage compris "
      "(sauf « opération seule » : le processus entier moins sa préparation)")
width = max([10] + [len(prog) + (18 if prog in setups else 0) for prog in medians])
header = f"{'programme':<{width}} {'Varno+':>8} {'CPython':>8} {'vitesse V/CPython':>18}  cible (≥ {TARGET})"
print(header)
print("-" * len(header))
missed = []
for prog, m in medians.items():
    speed = m["CPython"] / m["Varno+"]
    met = speed >= TARGET
    if not met:
        missed.append(prog)
    label = prog + (" (opération seule)" if prog in setups else "")
    print(f"{label:<{width}} {m['Varno+']:8.4f} {m['CPython']:8.4f} {speed:18.2f}  {'atteinte' if met else 'MANQUÉE'}")
for prog, m in setups.items():
    (wv, sv, _), (wp, sp, _) = m["Varno+"], m["CPython"]
    print(f"{prog} : préparation seule (remplissage de la table, démarrage compris) : Varno+ {sv:.4f} s, "
          f"CPython {sp:.4f} s, vitesse {sp / sv:.2f} ; processus entier : Varno+ {wv:.4f} s, "
          f"CPython {wp:.4f} s, vitesse {wp / wv:.2f}")
if missed:
    print(f"cible manquée : {', '.join(missed)}")
    sys.exit(2)
print("cibles atteintes")
PY
