#!/usr/bin/env bash
# Work areas over DuckDB against DuckDB's own node client (@duckdb/node-api,
# on the same DuckDB version, installed by scripts/setup.sh in
# BUILD/peers/duckdb): the programs of bench/zones/ (NAME.prg) and their
# twins in bench/zones/peer.mjs, on a table of 1,000,000 rows made by one
# SQL statement in each process (mise_en_place: that table alone).
#
#   ordre_table   parcourir over the work area in key order
#   ordre_nom     parcourir in the order of a text column (ordre 'nom')
#   second_ordre  a second work area on the table, in name order
#   filtre        parcourir over a filtered work area (a third of the rows)
#   remplir       20,000 parameterised inserts, one statement each
#
# Every program runs as a whole process, start-up included, several times
# per side in turns; the table shows the median CPU times (user + system,
# all threads: DuckDB runs its default thread count on both sides), the
# speed against the peer (peer time / ours: above 1 we are faster) and the
# same net of the mise_en_place row (the table both sides build first). The
# last lines give the walk in name order against the walk in key order, the
# whole processes and net of the table's making (target: at most 1.5).
#
#   bench/zones.sh [-n RUNS] [--build DIR] [CASE ...]
#
# Exit status: 0 when the targets are met, 1 on an error, 2 when missed.
# Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SRC=$ROOT/bench/zones

die() { printf 'zones : erreur : %s\n' "$*" >&2; exit 1; }
say() { printf 'zones : %s\n' "$*" >&2; }

RUNS=5
BUILD=$ROOT/build-bench
CASES=()
while (($#)); do
  case "$1" in
    -n) (($# >= 2)) || die "-n attend un nombre"; RUNS=$2; shift 2 ;;
    --build) (($# >= 2)) || die "--build attend un dossier"; BUILD=$2; shift 2 ;;
    -h|--help) sed -n '2,24p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) die "option inconnue : $1" ;;
    *) CASES+=("$1"); shift ;;
  esac
done
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || die "-n attend un nombre entier positif : $RUNS"
BUILD=$(mkdir -p "$BUILD" && cd "$BUILD" && pwd)
((${#CASES[@]})) || CASES=(ordre_table ordre_nom second_ordre filtre remplir)
CASES=(mise_en_place "${CASES[@]}")
for c in "${CASES[@]}"; do
  [[ -f "$SRC/$c.prg" ]] || die "programme introuvable : bench/zones/$c.prg"
done
command -v node >/dev/null || die "node introuvable (scripts/setup.sh installe nodejs)"

# shellcheck source=bench/runtime_build.sh
. "$ROOT/bench/runtime_build.sh"
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
build_runtime "$ROOT" "$BUILD"
PEER=$BUILD/peers/duckdb/node_modules
if [[ ! -d "$PEER/@duckdb/node-api" ]]; then
  quietly bash "$ROOT/scripts/setup.sh" --no-apt --linos "$BUILD/linOS"
fi
[[ -d "$PEER/@duckdb/node-api" ]] || die "client node de DuckDB absent de $PEER (scripts/setup.sh)"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
pack_programs "$BUILD" "$SRC" "$WORK" "${CASES[@]}"

machine_line
kernel_line aucun
ours_line "$BUILD"
npm_peer @duckdb/node-api "$BUILD/peers/duckdb" "$(nproc) (DuckDB par défaut)"
export KBGUI_PATH=$BUILD KBVARNO_DUCKDB=$BUILD/linOS/libduckdb.so
export ZONES_RUNS=$RUNS ZONES_WORK=$WORK ZONES_PEER=$PEER ZONES_SCRIPT=$SRC/peer.mjs
BENCH_DIR=$ROOT/bench /usr/bin/python3 - "${CASES[@]}" <<'PY'
import os
import sys

sys.path.insert(0, os.environ["BENCH_DIR"])
from whole_process import interleaved_medians  # noqa: E402

runs = int(os.environ["ZONES_RUNS"])
work, peer, script = os.environ["ZONES_WORK"], os.environ["ZONES_PEER"], os.environ["ZONES_SCRIPT"]
cases = sys.argv[1:]
sides = {
    "Varno+": lambda c: [os.path.join(work, c)],
    "node": lambda c: ["node", script, peer, c],
}

medians = {}
for c in cases:
    commands = {side: cmd(c) for side, cmd in sides.items()}
    medians[c] = interleaved_medians("zones", commands, runs, case=c)[0]

base = medians["mise_en_place"]
print(f"médianes de {runs} exécutions, temps processeur (utilisateur + système, tous fils), en secondes")
header = f"{'cas':<14} {'Varno+':>8} {'node':>8} {'vitesse':>8} {'nette':>8}"
print(header)
print("-" * len(header))
for c in cases:
    m = medians[c]
    speed = m["node"] / m["Varno+"]
    net = ""
    if c != "mise_en_place":
        ours, theirs = m["Varno+"] - base["Varno+"], m["node"] - base["node"]
        if c == "remplir":  # builds its own table: nothing to take off
            ours, theirs = m["Varno+"], m["node"]
        net = f"{theirs / ours:8.2f}" if ours > 0 and theirs > 0 else f"{'-':>8}"
    print(f"{c:<14} {m['Varno+']:8.3f} {m['node']:8.3f} {speed:8.2f} {net}")
print("vitesse : temps de node / le nôtre (au-dessus de 1 : plus rapide que node) ; "
      "nette : sans la mise en place de la table")

missed = False
if "ordre_nom" in medians and "ordre_table" in medians:
    name, key = medians["ordre_nom"]["Varno+"], medians["ordre_table"]["Varno+"]
    gross = name / key
    net = (name - base["Varno+"]) / (key - base["Varno+"])
    met = net <= 1.5
    missed = not met
    print(f"parcours par nom / par clef : {gross:.2f} (processus entiers), {net:.2f} net de la mise en place "
          f"(cible ≤ 1.5 : {'atteinte' if met else 'MANQUÉE'})")
sys.exit(2 if missed else 0)
PY
