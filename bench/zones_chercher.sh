#!/usr/bin/env bash
# Seeks and replaces in a work area of 100,000 records in name order
# (bench/zones/chercher_remplacer.prg): 1,000 seeks before and after one
# remplacer, the loop of 1,000 chercher + remplacer, and 1,000 replaces
# alone; beside DuckDB's node client running the same statements on the
# same rows (bench/zones/peer.mjs, case chercher_remplacer: its seeks go
# through an ART index of the names, the line "plan_recherche" says which
# scan DuckDB ran) and python3's sqlite3 on the same loop (a select by an
# indexed name, an update by key). Each line: phase, wall time and
# processor time (all threads), in milliseconds: the medians of RUNS runs of
# each side, taken in turns (ours, the client's, ...) so that a slow spell
# of the machine hits both alike, with their range. Both sides print a
# checksum of the table after the loop and at the end; when they differ the
# sides did not update the same rows, and no ratio is given.
#
# Then the curve of one chercher + remplacer turn against the table's size
# (bench/zones/tours.prg, 10,000, 100,000 and 1,000,000 rows): each size
# runs as a whole process at TOURS and at 2 × TOURS turns, all in turns over
# RUNS rounds; a turn costs the difference divided by TOURS, so building the
# table and its indexes once is not counted. At 1,000,000 rows the set-up
# takes seconds: TOURS (3,000 by default) must be large enough for the
# turns to stand out of its spread.
#
#   bench/zones_chercher.sh [--build DIR] [-n RUNS] [-t TOURS]
#
# Targets: 1,000 seeks after a remplacer cost at most 5 times as much as
# before it; the replaces alone within 1.5 times the node client's; a turn
# at 1,000,000 rows at most 1.5 times a turn at 10,000.
# Not part of the test suite.
set -Eeuo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build
RUNS=7
TOURS=3000
while (($#)); do
  case "$1" in
    --build) BUILD=$2; shift 2 ;;
    -n) RUNS=$2; shift 2 ;;
    -t) TOURS=$2; shift 2 ;;
    *) echo "zones_chercher : option inconnue : $1" >&2; exit 1 ;;
  esac
done
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || { echo "zones_chercher : -n attend un nombre entier positif" >&2; exit 1; }
[[ "$TOURS" =~ ^[1-9][0-9]*$ ]] || { echo "zones_chercher : -t attend un nombre entier positif" >&2; exit 1; }
BUILD=$(cd "$BUILD" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
machine_line

mkdir "$WORK/src"
cp "$ROOT/bench/zones/chercher_remplacer.prg" "$WORK/src/principal.prg"
"$BUILD/kbvarnogen" "$WORK/src" -o "$WORK/prog" >/dev/null
export KBGUI_PATH=$BUILD KBVARNO_DUCKDB=$BUILD/linOS/libduckdb.so
for ((k = 0; k < RUNS; ++k)); do
  "$WORK/prog" >>"$WORK/ours.all"
  node "$ROOT/bench/zones/peer.mjs" "$BUILD/peers/duckdb/node_modules" chercher_remplacer >>"$WORK/node.all"
done
# The median of each phase's wall and processor times over the runs, with
# the range of the wall times; the checksums, the same in every run.
medians() {
  /usr/bin/python3 - "$1" <<'PY'
import statistics, sys
phases, other = {}, {}
for line in open(sys.argv[1]):
    f = line.split()
    if f and f[0].startswith("controle") or len(f) == 2:
        other.setdefault(f[0], set()).add(" ".join(f[1:]))
    elif len(f) == 3:
        phases.setdefault(f[0], []).append((float(f[1]), float(f[2])))
for name, t in phases.items():
    walls = [w for w, _ in t]
    print(name, round(statistics.median(walls), 3), round(statistics.median(c for _, c in t)),
          f"({round(min(walls), 1)} à {round(max(walls), 1)})")
for name, values in other.items():
    print(name, " / ".join(sorted(values)))
PY
}
echo "== Varno+ (médianes de $RUNS ; entre parenthèses, l'étendue du temps écoulé)"
medians "$WORK/ours.all" | tee "$WORK/ours"
echo "== node (@duckdb/node-api, médianes de $RUNS)"
medians "$WORK/node.all" | tee "$WORK/node"
echo "== python3 sqlite3 $(/usr/bin/python3 -c 'import sqlite3; print(sqlite3.sqlite_version)')"
/usr/bin/python3 - <<'PY'
import sqlite3, time
db = sqlite3.connect(":memory:")
db.execute("create table clients(id integer primary key, nom text, montant real)")
db.executemany("insert into clients values (?, ?, ?)",
               ((i, "nom%d" % ((i * 7919) % 100003), (i % 100) * 1.5) for i in range(100000)))
db.execute("create index clients_nom on clients(nom, id)")
def seek_replace(name):
    row = db.execute("select id, montant from clients where nom = ? order by nom, id limit 1", (name,)).fetchone()
    if row:
        db.execute("update clients set montant = ? where id = ?", (row[1] + 1, row[0]))
seek_replace("nom7")  # the program's one write before the loop
t0, c0 = time.perf_counter(), time.process_time()
for i in range(1, 1001):
    seek_replace("nom%d" % (i * 89 % 100003))
print("chercher_remplacer", round((time.perf_counter() - t0) * 1000, 3), round((time.process_time() - c0) * 1000))
count, s, sid = db.execute("select count(*), sum(montant), sum(id * montant) from clients").fetchone()
print("controle_boucle", count, float(s), float(sid))
PY
/usr/bin/python3 - "$WORK/ours" "$WORK/node" <<'PY'
import sys
def lines(path):
    return [l.split() for l in open(path) if l.strip()]
def read(path, col):
    return {f[0]: float(f[col]) for f in lines(path) if len(f) >= 3 and not f[0].startswith("controle")}
def sums(path):
    # A checksum that changed between runs reads "a / b": it equals nothing.
    return {f[0]: " ".join(f[1:]) for f in lines(path) if f[0].startswith("controle")}
ours_sums, node_sums = sums(sys.argv[1]), sums(sys.argv[2])
if not ours_sums or ours_sums != node_sums or any("/" in v for v in ours_sums.values()):
    print(f"sommes de contrôle différentes (nous {ours_sums}, node {node_sums}) : "
          "les deux côtés n'ont pas modifié les mêmes lignes, aucun rapport n'est donné")
    sys.exit(1)
print("sommes de contrôle : identiques des deux côtés")
ours, node = read(sys.argv[1], 1), read(sys.argv[2], 1)
ours_cpu, node_cpu = read(sys.argv[1], 2), read(sys.argv[2], 2)
seek = ours["recherches_apres"] / max(ours["recherches_avant"], 1e-3)
loop = ours["chercher_remplacer"] / node["chercher_remplacer"]
upd = ours["remplacer_seul"] / node["remplacer_seul"]
upd_cpu = ours_cpu["remplacer_seul"] / max(node_cpu["remplacer_seul"], 1e-3)
print(f"recherches après / avant une écriture : {seek:.2f} (cible ≤ 5 : {'atteinte' if seek <= 5 else 'MANQUÉE'})")
print(f"chercher + remplacer, nous / node : {loop:.2f} de son temps écoulé")
print(f"remplacer seul / node : {upd:.2f} en temps écoulé (cible ≤ 1.5 : {'atteinte' if upd <= 1.5 else 'MANQUÉE'}), "
      f"{upd_cpu:.2f} en temps processeur")
PY

echo "== un tour chercher + remplacer selon la taille de la table (processus entiers à $TOURS et $((2 * TOURS)) tours, $RUNS tours de mesure alternés)"
mkdir "$WORK/tours"
cp "$ROOT/bench/zones/tours.prg" "$WORK/tours/principal.prg"
"$BUILD/kbvarnogen" "$WORK/tours" -o "$WORK/tours_prog" >/dev/null
/usr/bin/python3 - "$ROOT/bench" "$WORK/tours_prog" "$RUNS" "$TOURS" <<'PY'
import os, statistics, sys
sys.path.insert(0, sys.argv[1])
from whole_process import run  # noqa: E402
prog, runs, turns = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
sizes = (10000, 100000, 1000000)
def once(rows, n):
    env = dict(os.environ, LIGNES=str(rows), TOURS=str(n))
    return run("zones_chercher", [prog], "both", env)
outputs = {}
for rows in sizes:  # an untimed run of each, which also gives its checksum
    for n in (turns, 2 * turns):
        outputs[rows, n] = once(rows, n)[1]
per_turn = {rows: [] for rows in sizes}
for _ in range(runs):
    for rows in sizes:
        (w1, c1), out1 = once(rows, turns)
        (w2, c2), out2 = once(rows, 2 * turns)
        if (out1, out2) != (outputs[rows, turns], outputs[rows, 2 * turns]):
            sys.exit(f"zones_chercher : erreur : {rows} lignes : la somme de contrôle change d'un tour de mesure à l'autre")
        per_turn[rows].append(((w2 - w1) / turns * 1000, (c2 - c1) / turns * 1000))
for rows in sizes:
    walls = [w for w, _ in per_turn[rows]]
    print(f"{rows} lignes : {statistics.median(walls):.3f} ms par tour ({min(walls):.3f} à {max(walls):.3f}), "
          f"{statistics.median(c for _, c in per_turn[rows]):.3f} ms de processeur ; contrôle {outputs[rows, 2 * turns]}")
ratio = statistics.median(w for w, _ in per_turn[sizes[-1]]) / max(statistics.median(w for w, _ in per_turn[sizes[0]]), 1e-6)
print(f"un tour à 1 000 000 lignes / à 10 000 : {ratio:.2f} (cible ≤ 1.5 : {'atteinte' if ratio <= 1.5 else 'MANQUÉE'})")
PY
printf 'charge après les mesures : %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
