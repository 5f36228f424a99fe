#!/usr/bin/env bash
# Grid imports whose files grow the grid by many columns, through the real
# executable (SDL's offscreen driver), each a whole process under
# /usr/bin/time -v, which gives its peak resident memory:
#  1. g:chargerjson of some 134 kB of rows that each carry a key of their
#     own (one column per row), bar: under 400 MB;
#  2. g:chargercsv of a header of 40,000 names and one row;
#  3. g:chargercsv of some 217 kB: a header of 3,000 names, then 100,000
#     rows of one field each, bar: under 400 MB (rows padded to the header
#     took 9.5 GB).
# Prints, per import, the rows and columns read, the import's own seconds,
# and the process's peak memory in MB (median of five runs).
#
#   bench/grille_import.sh [BUILD_DIR]     (default: build)
#
# Exit status: 0 when the imports with a bar stay under it, 2 when one does
# not, 1 on an error. Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
machine_line
kernel_line aucun
mkdir "$WORK/src"
ninja -C "$BUILD" -j4 kbvarno kbvarnogen >/dev/null

python3 - "$WORK" <<'PY'
import json, sys
work = sys.argv[1]
rows, size, i = [], 0, 0
while size < 134 * 1024:
    s = json.dumps({"cle_%d" % i: "v%d" % i})
    rows.append(s); size += len(s) + 2; i += 1
open(f"{work}/eparse.json", "w").write("[" + ",\n".join(rows) + "]")
names = ",".join("nom%d" % i for i in range(40000))
open(f"{work}/large.csv", "w").write(names + "\n" + ",".join(str(i) for i in range(40000)) + "\n")
header = ",".join("nom%d" % i for i in range(3000))
open(f"{work}/court.csv", "w").write(header + "\n" + "".join("%d\n" % (i % 10) for i in range(100000)))
PY

cat >"$WORK/src/principal.prg" <<'PRG'
fen = interface.fenetre({titre = "import", largeur = 300, hauteur = 200})
g = interface.grille()
fen:ajouter(g)
t0 = systeme.horloge()
si systeme.args[2] = "csv"
  n = g:chargercsv(systeme.args[1])
sinon
  n = g:chargerjson(systeme.args[1])
finsi
? n, g:nombrecolonnes(), systeme.horloge() - t0
systeme.quitter(0)
PRG
"$BUILD/kbvarnogen" "$WORK/src" -o "$WORK/prog" >/dev/null

status=0
for run in "eparse.json json" "large.csv csv" "court.csv csv"; do
  set -- $run
  outs=()
  for _ in 1 2 3 4 5; do
    outs+=("$(KBGUI_PATH=$BUILD SDL_VIDEO_DRIVER=offscreen /usr/bin/time -v "$WORK/prog" "$WORK/$1" "$2" 2>&1 |
      awk '/^[0-9]/ {line = $0} /Maximum resident/ {kb = $NF} END {print line, kb}')")
  done
  read -r rows cols secs mb < <(printf '%s\n' "${outs[@]}" | python3 -c "
import statistics, sys
v = [l.split() for l in sys.stdin if l.strip()]
print(v[0][0], v[0][1], '%.3f' % statistics.median(float(x[2]) for x in v), '%.0f' % (statistics.median(float(x[3]) for x in v) / 1024))")
  printf '%-12s %6s lignes %6s colonnes %8s s  %6s Mo\n' "$1" "$rows" "$cols" "$secs" "$mb"
  [[ $1 != large.csv && $mb -ge 400 ]] && status=2
done
exit $status
