#!/usr/bin/env bash
# Speed comparison of Varno+ with CPython and Lua 5.4 on the programs of
# bench/langues/ (each written three times: NAME.prg, NAME.py, NAME.lua).
#
# Every program runs as a whole process (start-up included), several times
# per language, in turns so that a slow spell of the machine hits all three
# alike; the table shows the median times, the ratios Varno+/CPython and
# Varno+/Lua, and their geometric means over the programs; below it, each
# ratio's range over the rounds and the load at the end. The targets: every
# program at or below CPython (ratio at most 1.0), and the geometric mean of
# the ratios to Lua at most 1.5.
#
# Times are the processes' CPU time (user + system) by default, which leaves
# out the time a process waits for a processor on a busy machine; --mur
# takes the wall-clock time instead. Both still vary with the machine's load
# (shared caches, clock speed): compare ratios from one run of this script.
#
#   bench/compare.sh [-n RUNS] [--mur] [--build DIR] [PROGRAM ...]
#
# Builds kbvarno and kbvarnogen in DIR (default build-bench, RelWithDebInfo)
# when needed, fills DIR/linOS through scripts/setup.sh --no-apt, and packs
# each .prg on its own. Python is Debian's /usr/bin/python3 and Lua is
# Debian's lua5.4, both installed by scripts/setup.sh.
#
# Exit status: 0 when the targets are met, 1 on an error (build, packing, a
# failed run, outputs that disagree), 2 when a target is missed.
# Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PROGRAMS_DIR=$ROOT/bench/langues
PYTHON=/usr/bin/python3
LUA=/usr/bin/lua5.4

usage() {
  cat <<'EOF'
Usage : bench/compare.sh [-n ESSAIS] [--mur] [--build DOSSIER] [PROGRAMME ...]
  -n ESSAIS         nombre d'exécutions mesurées par programme et par langage (7)
  --mur             mesure le temps écoulé au lieu du temps processeur
  --build DOSSIER   dossier de construction (build-bench)
  PROGRAMME         fib, boucle, methodes, joindre, texte, trier... (par défaut : tous)
EOF
}

die() { printf 'compare : erreur : %s\n' "$*" >&2; exit 1; }
say() { printf 'compare : %s\n' "$*" >&2; }

RUNS=7
CLOCK=cpu
BUILD=$ROOT/build-bench
PROGRAMS=()
while (($#)); do
  case "$1" in
    -n) (($# >= 2)) || die "-n attend un nombre"; RUNS=$2; shift 2 ;;
    --mur) CLOCK=mur; shift ;;
    --build) (($# >= 2)) || die "--build attend un dossier"; BUILD=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    -*) usage >&2; die "option inconnue : $1" ;;
    *) PROGRAMS+=("$1"); shift ;;
  esac
done
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || die "-n attend un nombre entier positif : $RUNS"
BUILD=$(mkdir -p "$BUILD" && cd "$BUILD" && pwd)

# By default every program of bench/langues/, the usual ones first.
if ((${#PROGRAMS[@]} == 0)); then
  PROGRAMS=(fib boucle methodes joindre texte trier)
  for f in "$PROGRAMS_DIR"/*.prg; do
    name=$(basename "$f" .prg)
    [[ " ${PROGRAMS[*]} " == *" $name "* ]] || PROGRAMS+=("$name")
  done
fi
for p in "${PROGRAMS[@]}"; do
  for ext in prg py lua; do
    [[ -f "$PROGRAMS_DIR/$p.$ext" ]] || die "programme introuvable : bench/langues/$p.$ext"
  done
done

[[ -x "$PYTHON" ]] || die "$PYTHON introuvable (scripts/setup.sh installe python3)"
[[ -x "$LUA" ]] || die "$LUA introuvable (scripts/setup.sh installe lua5.4)"

# shellcheck source=bench/runtime_build.sh
. "$ROOT/bench/runtime_build.sh"
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
build_runtime "$ROOT" "$BUILD"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
pack_programs "$BUILD" "$PROGRAMS_DIR" "$WORK" "${PROGRAMS[@]}"

machine_line
kernel_line aucun
ours_line "$BUILD"
python_peer "$PYTHON"
lua_peer "$LUA"
export KBGUI_PATH=$BUILD
export COMPARE_RUNS=$RUNS COMPARE_CLOCK=$CLOCK COMPARE_WORK=$WORK COMPARE_SRC=$PROGRAMS_DIR COMPARE_PYTHON=$PYTHON COMPARE_LUA=$LUA
BENCH_DIR=$ROOT/bench "$PYTHON" - "${PROGRAMS[@]}" <<'PY'
import math
import os
import sys

sys.path.insert(0, os.environ["BENCH_DIR"])
from whole_process import has_setup_apart, interleaved_medians, interleaved_setup_apart, ratio_range  # noqa: E402

runs = int(os.environ["COMPARE_RUNS"])
wall = os.environ["COMPARE_CLOCK"] == "mur"
work, src = os.environ["COMPARE_WORK"], os.environ["COMPARE_SRC"]
programs = sys.argv[1:]
languages = {
    "Varno+": lambda p: [os.path.join(work, p)],
    "CPython": lambda p: [os.environ["COMPARE_PYTHON"], os.path.join(src, p + ".py")],
    "Lua": lambda p: [os.environ["COMPARE_LUA"], os.path.join(src, p + ".lua")],
}

# Programs that build their data before the operation they time (they
# read PREPARATION_SEULE) also run their set-up alone, in the same rounds;
# their whole-process figures come from those rounds.
# Each side's times by round (whole processes; for those programs, also
# the operation alone: whole less set-up, round by round), for the range
# of the ratios over the rounds.
medians, apart, rounds, op_rounds = {}, {}, {}, {}
for p in programs:
    commands = {lang: cmd(p) for lang, cmd in languages.items()}
    if has_setup_apart(os.path.join(src, p + ".prg")):
        apart[p], _, times = interleaved_setup_apart("compare", commands, runs, wall, p)
        medians[p] = {lang: whole for lang, (whole, _, _) in apart[p].items()}
        rounds[p] = {lang: w for lang, (w, _) in times.items()}
        op_rounds[p] = {lang: [a - b for a, b in zip(w, st)] for lang, (w, st) in times.items()}
    else:
        medians[p], _, rounds[p] = interleaved_medians("compare", commands, runs, wall, p)

LUA_TARGET = 1.5
header = f"{'programme':<10} {'Varno+':>8} {'CPython':>8} {'Lua':>8} {'V/CPython':>10} {'V/Lua':>7}  cible (≤ 1.0)"
clock = "temps écoulé" if wall else "temps processeur (utilisateur + système)"
print(f"médianes de {runs} exécutions, {clock}, en secondes, démarrage compris")
print(header)
print("-" * len(header))
missed = []
for p in programs:
    m = medians[p]
    to_py, to_lua = m["Varno+"] / m["CPython"], m["Varno+"] / m["Lua"]
    met = to_py <= 1.0
    if not met:
        missed.append(p)
    print(f"{p:<10} {m['Varno+']:8.3f} {m['CPython']:8.3f} {m['Lua']:8.3f} "
          f"{to_py:10.2f} {to_lua:7.2f}  {'atteinte' if met else 'MANQUÉE'}")


def geomean(xs):
    return math.exp(sum(math.log(x) for x in xs) / len(xs))


mean_py = geomean([medians[p]["Varno+"] / medians[p]["CPython"] for p in programs])
mean_lua = geomean([medians[p]["Varno+"] / medians[p]["Lua"] for p in programs])
print("-" * len(header))
lua_met = mean_lua <= LUA_TARGET
print(f"{'moy. géom.':<10} {'':>8} {'':>8} {'':>8} {mean_py:10.2f} {mean_lua:7.2f}  "
      f"V/Lua ≤ {LUA_TARGET} : {'atteinte' if lua_met else 'MANQUÉE'}")
if missed:
    print(f"cible manquée : {', '.join(missed)}")
if not lua_met:
    print(f"cible manquée : moyenne géométrique V/Lua {mean_lua:.2f} > {LUA_TARGET}")
print(f"rapports par tour (du plus bas au plus haut sur les {runs} tours) :")
for p in programs:
    r = rounds[p]
    (py_lo, py_hi), (lua_lo, lua_hi) = ratio_range(r["Varno+"], r["CPython"]), ratio_range(r["Varno+"], r["Lua"])
    print(f"  {p:<10} V/CPython {py_lo:.2f} à {py_hi:.2f}, V/Lua {lua_lo:.2f} à {lua_hi:.2f}")
print(f"charge à la fin : {' '.join(open('/proc/loadavg').read().split()[:3])}")
# Their set-up alone and the operation alone.
for p, m in apart.items():
    parts = " ; ".join(f"{lang} {w:.3f} / {t:.3f} / {o:.3f}" for lang, (w, t, o) in m.items())
    print(f"{p} : processus entier / préparation seule / opération seule (médiane des différences par tour), "
          f"en secondes : {parts} ; opération "
          f"seule : V/CPython {m['Varno+'][2] / m['CPython'][2]:.2f}, V/Lua {m['Varno+'][2] / m['Lua'][2]:.2f}")
    lo, hi = ratio_range(op_rounds[p]["Varno+"], op_rounds[p]["CPython"])
    print(f"{p} : opération seule, V/CPython par tour : {lo:.2f} à {hi:.2f}")
if missed or not lua_met:
    sys.exit(2)
print("cibles atteintes")
PY
