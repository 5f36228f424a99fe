#!/usr/bin/env bash
# Seeks and replaces in a work area of 100,000 records in name order
# (bench/zones/chercher_remplacer.prg): 1,000 seeks before and after one
# remplacer, the loop of 1,000 chercher + remplacer, and 1,000 replaces
# alone; beside DuckDB's node client running the same prepared statements
# (bench/zones/peer.mjs, case chercher_remplacer) and python3's sqlite3 on
# the same loop (a select by an indexed name, an update by key). Each line:
# phase, wall time and processor time (all threads), in milliseconds: the
# medians of RUNS runs of each side, taken in turns (ours, the client's, ...)
# so that a slow spell of the machine hits both alike.
#
#   bench/zones_chercher.sh [--build DIR] [-n RUNS]
#
# Targets: 1,000 seeks after a remplacer cost at most 5 times as much as
# before it; the replaces alone within 1.5 times the node client's.
# Not part of the test suite.
set -Eeuo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build
RUNS=5
while (($#)); do
  case "$1" in
    --build) BUILD=$2; shift 2 ;;
    -n) RUNS=$2; shift 2 ;;
    *) echo "zones_chercher : option inconnue : $1" >&2; exit 1 ;;
  esac
done
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || { echo "zones_chercher : -n attend un nombre entier positif" >&2; exit 1; }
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
# The median of each phase's wall and processor times over the runs.
medians() {
  /usr/bin/python3 - "$1" <<'PY'
import statistics, sys
phases, other = {}, None
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) == 3:
        phases.setdefault(f[0], []).append((float(f[1]), float(f[2])))
    elif f:
        other = line.rstrip("\n")  # the final sum, the same in every run
for name, t in phases.items():
    print(name, round(statistics.median(w for w, _ in t), 3), round(statistics.median(c for _, c in t)))
if other:
    print(other)
PY
}
echo "== Varno+ (médianes de $RUNS)"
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
def phase(name, t0, c0):
    print(name, round((time.perf_counter() - t0) * 1000, 3), round((time.process_time() - c0) * 1000))
t0, c0 = time.perf_counter(), time.process_time()
for i in range(1, 1001):
    row = db.execute("select id, montant from clients where nom = ? order by nom, id limit 1",
                     ("nom%d" % (i * 89 % 100003),)).fetchone()
    if row:
        db.execute("update clients set montant = ? where id = ?", (row[1] + 1, row[0]))
phase("chercher_remplacer", t0, c0)
PY
/usr/bin/python3 - "$WORK/ours" "$WORK/node" <<'PY'
import sys
def read(path):
    return {l.split()[0]: float(l.split()[1]) for l in open(path) if len(l.split()) == 3}
def read_cpu(path):
    return {l.split()[0]: float(l.split()[2]) for l in open(path) if len(l.split()) == 3}
ours, node = read(sys.argv[1]), read(sys.argv[2])
seek = ours["recherches_apres"] / max(ours["recherches_avant"], 1e-3)
upd = ours["remplacer_seul"] / node["remplacer_seul"]
upd_cpu = read_cpu(sys.argv[1])["remplacer_seul"] / max(read_cpu(sys.argv[2])["remplacer_seul"], 1e-3)
print(f"recherches après / avant une écriture : {seek:.2f} (cible ≤ 5 : {'atteinte' if seek <= 5 else 'MANQUÉE'})")
print(f"remplacer seul / node : {upd:.2f} en temps écoulé (cible ≤ 1.5 : {'atteinte' if upd <= 1.5 else 'MANQUÉE'}), "
      f"{upd_cpu:.2f} en temps processeur")
PY
