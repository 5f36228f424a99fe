#!/usr/bin/env bash
# Work areas over DuckDB against DuckDB's own node client (@duckdb/node-api,
# on the same DuckDB version, installed by scripts/setup.sh in
# BUILD/peers/duckdb): the programs of bench/zones/ (NAME.prg) and their
# twins in bench/zones/peer.mjs, which read the columns the program reads,
# on a table of 1,000,000 rows made by one SQL statement in each process
# (mise_en_place: that table alone).
#
#   ordre_table   parcourir over the work area in key order
#   ordre_nom     parcourir in the order of a text column (ordre 'nom')
#   second_ordre  a second work area on the table, in name order
#   filtre        parcourir over a filtered work area (a third of the rows)
#   remplir       20,000 parameterised inserts, one statement each
#   lire_csv      a CSV file of 500,000 rows read into a table by DuckDB's
#                 read_csv (the file is made once, in the runs' folder)
#
# Every program runs as a whole process, start-up included, several times
# per side in turns; the table shows the median wall and CPU times (user +
# system, all threads) of each side, the speed against the peer (peer time /
# ours: above 1 we are faster) in both, and the CPU speed net of the
# mise_en_place row (the table both sides build first). Above the table:
# the machine's instruction sets, its load, and DuckDB's thread count on
# each side (the client's default; ours as the runtime sets it). The last
# lines give the walk in name order against the walk in key order, the
# whole processes and net of the table's making (target: at most 1.5), and
# the cells whose bar is 1.0 in wall and CPU time.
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
    -h|--help) sed -n '2,31p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) die "option inconnue : $1" ;;
    *) CASES+=("$1"); shift ;;
  esac
done
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || die "-n attend un nombre entier positif : $RUNS"
BUILD=$(mkdir -p "$BUILD" && cd "$BUILD" && pwd)
((${#CASES[@]})) || CASES=(ordre_table ordre_nom second_ordre filtre remplir lire_csv)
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

# DuckDB's thread count on each side, read by a program of each.
mkdir -p "$WORK/src-fils"
printf '%s\n' "? valeursql(\"select current_setting('threads')\")" >"$WORK/src-fils/principal.prg"
quietly "$BUILD/kbvarnogen" "$WORK/src-fils" -o "$WORK/fils"
export KBGUI_PATH=$BUILD KBVARNO_DUCKDB=$BUILD/linOS/libduckdb.so
OURS_THREADS=$(cd "$WORK" && "$WORK/fils")
PEER_THREADS=$(cd "$WORK" && node "$SRC/peer.mjs" "$PEER" fils)

machine_line
kernel_line aucun
ours_line "$BUILD"
echo "nous : fils de DuckDB : $OURS_THREADS"
npm_peer @duckdb/node-api "$BUILD/peers/duckdb" "$PEER_THREADS (DuckDB par défaut)"

# The CSV file of lire_csv, in the folder the runs start in (both sides
# name it relative to it).
/usr/bin/python3 - "$WORK/clients.csv" <<'PY'
import sys
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("id,nom,ville,montant,jour,commentaire\n")
    villes = ["Paris", "Lyon", "Marseille", "Lille", "Nantes", "Brest", "Nice"]
    for i in range(500000):
        f.write(f"{i},nom{(i * 7919) % 1000003},{villes[i % 7]},{(i % 100) * 1.5},"
                f"2024-{1 + i % 12:02d}-{1 + i % 28:02d},\"commande {i}, livrée\"\n")
PY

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
os.chdir(work)

# Per case, whole processes in turns, both printing the same: the medians
# of wall and of CPU time (of all their threads), by side.
medians = {c: interleaved_medians("zones", {side: cmd(c) for side, cmd in sides.items()}, runs, "both", c)[0]
           for c in cases}

base = medians["mise_en_place"]
print(f"médianes de {runs} exécutions, en secondes : temps écoulé, puis temps processeur "
      "(utilisateur + système, tous fils)")
header = (f"{'cas':<14} {'écoulé':>7} {'node':>7} {'vitesse':>8}   {'proc.':>7} {'node':>7} {'vitesse':>8} "
          f"{'nette':>7}")
print(header)
print("-" * len(header))
speeds = {}
for c in cases:
    (ow, oc), (nw, nc) = medians[c]["Varno+"], medians[c]["node"]
    speeds[c] = (nw / ow, nc / oc)
    net = ""
    if c != "mise_en_place":
        ours, theirs = oc - base["Varno+"][1], nc - base["node"][1]
        if c in ("remplir", "lire_csv"):  # no table of mise_en_place: nothing to take off
            ours, theirs = oc, nc
        net = f"{theirs / ours:7.2f}" if ours > 0 and theirs > 0 else f"{'-':>7}"
    print(f"{c:<14} {ow:7.3f} {nw:7.3f} {nw / ow:8.2f}   {oc:7.3f} {nc:7.3f} {nc / oc:8.2f} {net}")
print("vitesse : temps de node / le nôtre (au-dessus de 1 : plus rapide que node) ; "
      "nette : temps processeur sans la mise en place de la table")
print(f"charge à la fin : {' '.join(open('/proc/loadavg').read().split()[:3])}")

missed = False
if "ordre_nom" in medians and "ordre_table" in medians:
    name, key = medians["ordre_nom"]["Varno+"][1], medians["ordre_table"]["Varno+"][1]
    gross = name / key
    net = (name - base["Varno+"][1]) / (key - base["Varno+"][1])
    met = net <= 1.5
    missed = not met
    print(f"parcours par nom / par clef : {gross:.2f} (processus entiers), {net:.2f} net de la mise en place "
          f"(cible ≤ 1.5 : {'atteinte' if met else 'MANQUÉE'})")
for c in ("second_ordre", "filtre", "remplir", "lire_csv"):
    if c in speeds:
        met = min(speeds[c]) >= 1.0
        missed = missed or not met
        print(f"{c} : {speeds[c][0]:.2f} en temps écoulé, {speeds[c][1]:.2f} en temps processeur "
              f"(cible ≥ 1.0 dans les deux : {'atteinte' if met else 'MANQUÉE'})")
sys.exit(2 if missed else 0)
PY
