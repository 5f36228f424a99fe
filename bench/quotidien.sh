#!/usr/bin/env bash
# Speed and peak memory of Varno+ on everyday programs (bench/quotidien/:
# the empty program (start-up alone, the baseline of the other rows), text
# building, tables of records, sorting with a procedure, word count,
# binary trees, a loop over global variables, JSON reading and writing, CSV
# reading, seeks in a work area), each next to its CPython twin (and its Lua
# twin where Lua can do the same work without a library, or with Debian's
# lua-cjson for JSON writing, whose targets are against that twin).
#
# Every program runs as a whole process, start-up included, several times
# per language in turns; the table shows median CPU times (or wall-clock
# with --mur), median peak resident memory (ru_maxrss of the process), the
# ratios to CPython and each row's target. The seek row's target is a rate:
# 10,000 seeks over the whole process time (table filling included). A
# program that builds its data first and reads PREPARATION_SEULE (the JSON
# writing) also runs with its set-up alone, in turns: its time target is on
# the operation alone, and the three figures are printed under the table.
#
#   bench/quotidien.sh [-n RUNS] [--mur] [--build DIR] [PROGRAM ...]
#
# Builds kbvarno and kbvarnogen in DIR (default build-bench), writes the
# data files with bench/quotidien/generer.py once into DIR/quotidien-donnees
# and runs every program from there.
#
# Exit status: 0 when every target is met, 1 on an error (build, packing, a
# failed run, outputs that disagree), 2 when a target is missed.
# Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SRC=$ROOT/bench/quotidien
PYTHON=/usr/bin/python3
LUA=/usr/bin/lua5.4

die() { printf 'quotidien : erreur : %s\n' "$*" >&2; exit 1; }
say() { printf 'quotidien : %s\n' "$*" >&2; }

RUNS=7
CLOCK=cpu
BUILD=$ROOT/build-bench
PROGRAMS=()
while (($#)); do
  case "$1" in
    -n) (($# >= 2)) || die "-n attend un nombre"; RUNS=$2; shift 2 ;;
    --mur) CLOCK=mur; shift ;;
    --build) (($# >= 2)) || die "--build attend un dossier"; BUILD=$2; shift 2 ;;
    -h|--help) sed -n '2,22p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) die "option inconnue : $1" ;;
    *) PROGRAMS+=("$1"); shift ;;
  esac
done
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || die "-n attend un nombre entier positif : $RUNS"
BUILD=$(mkdir -p "$BUILD" && cd "$BUILD" && pwd)
((${#PROGRAMS[@]})) || PROGRAMS=(vide concat fiches trierproc mots arbres globale lirejson ecrirejson lirecsv chercher)
for p in "${PROGRAMS[@]}"; do
  [[ -f "$SRC/$p.prg" && -f "$SRC/$p.py" ]] || die "programme introuvable : bench/quotidien/$p"
done
[[ -x "$PYTHON" ]] || die "$PYTHON introuvable (scripts/setup.sh installe python3)"
[[ -x "$LUA" ]] || die "$LUA introuvable (scripts/setup.sh installe lua5.4)"

# shellcheck source=bench/runtime_build.sh
. "$ROOT/bench/runtime_build.sh"
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
build_runtime "$ROOT" "$BUILD"

DATA=$BUILD/quotidien-donnees
if [[ ! -f "$DATA/donnees.csv" || "$SRC/generer.py" -nt "$DATA/donnees.csv" ]]; then
  say "génération des données dans $DATA"
  quietly "$PYTHON" "$SRC/generer.py" "$DATA"
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
pack_programs "$BUILD" "$SRC" "$WORK" "${PROGRAMS[@]}"

machine_line
kernel_line aucun
ours_line "$BUILD"
python_peer "$PYTHON"
lua_peer "$LUA"
export KBGUI_PATH=$BUILD
# The seeks need DuckDB, which the runtime looks for beside itself unless
# told: the build's copy.
export KBVARNO_DUCKDB=${KBVARNO_DUCKDB:-$BUILD/linOS/libduckdb.so}
cd "$DATA"
exec "$PYTHON" "$SRC/mesurer.py" --runs "$RUNS" --clock "$CLOCK" --work "$WORK" --src "$SRC" \
  --python "$PYTHON" --lua "$LUA" "${PROGRAMS[@]}"
