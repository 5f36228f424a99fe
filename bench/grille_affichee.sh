#!/usr/bin/env bash
# Filling a grid of 100,000 rows of 10 cells from a script, with the window
# shown (the rows added from the opening handler while the UI loop runs and
# redraws) against the same grid hidden (the rows added before the window
# opens, then one frame). The shown side starts filling half a second after
# the window opened, once its first frame is drawn: that frame (with the
# renderer's own start-up, shader compilation on a software OpenGL) comes
# after the fill on the hidden side, outside its time, and is left out of
# both. Both programs run through the real executable under
# an X server of their own, interleaved (shown, hidden, shown, ...), each
# side's fill time read from the program and its peak memory from GNU time
# for that process alone; the medians are compared.
#
#   bench/grille_affichee.sh [BUILD_DIR] [RUNS]     (default: build, 7)
#
# Targets: shown <= 1.5x the time and <= 1.3x the memory of hidden.
# Exit status: 0 when both are met, 2 when one is missed, 1 on an error.
# Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
RUNS=${2:-7}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
machine_line
kernel_line aucun
mkdir "$WORK/affichee" "$WORK/cachee"

# The same fill in both programs; only when it runs differs.
REMPLIR='procedure remplir()
 t0 = systeme.horloge()
 pour i = 1 a 100000
  g:ajouterligne(i, "article " .. i, i * 0.5, "20240315", "1", "client " .. (i % 977), "Paris", "C" .. i, "note", i % 7)
 finpour
 ? "remplir", g:nombre(), systeme.horloge() - t0
finprocedure

fen = interface.fenetre({titre = "remplissage", largeur = 1000, hauteur = 700})
g = interface.grille()
fen:ajouter(g)
g:ajoutercolonne("n", "N", "nombre")
g:ajoutercolonne("nom")
g:ajoutercolonne({nom = "prix", genre = "nombre", decimales = 2})
g:ajoutercolonne("date", "Date", "date")
g:ajoutercolonne("ok", "Ok", "case")
g:ajoutercolonne("client")
g:ajoutercolonne("ville")
g:ajoutercolonne("code")
g:ajoutercolonne("note")
g:ajoutercolonne("rang", "Rang", "nombre")
'

cat >"$WORK/affichee/principal.prg" <<PRG
$REMPLIR
procedure ouverte(ev)
 systeme.attendre(0.5)
 remplir()
 fen:fermer()
finprocedure
fen.surouverture = @ouverte
interface.executer()
PRG

cat >"$WORK/cachee/principal.prg" <<PRG
$REMPLIR
procedure ouverte(ev)
 fen:fermer()
finprocedure
remplir()
fen.surouverture = @ouverte
interface.executer()
PRG

"$BUILD/kbvarnogen" "$WORK/affichee" -o "$WORK/affichee.bin" >/dev/null
"$BUILD/kbvarnogen" "$WORK/cachee" -o "$WORK/cachee.bin" >/dev/null

# One run: "seconds peak-kB" of the program alone (GNU time wraps the
# program, not the X server).
run_one() {
  local bin=$1 out=$WORK/run.out mem=$WORK/run.mem
  KBGUI_PATH=$BUILD bash "$ROOT/tests/gui/xvfb/xvfb_run.sh" \
    /usr/bin/time -f %M -o "$mem" timeout 300 "$bin" >"$out"
  local line
  line=$(grep '^remplir' "$out") || { echo "pas de mesure : $(cat "$out")" >&2; exit 1; }
  read -r _ n t <<<"$line"
  [[ $n == 100000 ]] || { echo "lignes : $n" >&2; exit 1; }
  echo "$t $(cat "$mem")"
}

: >"$WORK/a"
: >"$WORK/c"
for ((k = 0; k < RUNS; k++)); do
  run_one "$WORK/affichee.bin" >>"$WORK/a"
  run_one "$WORK/cachee.bin" >>"$WORK/c"
done

python3 - "$WORK/a" "$WORK/c" <<'PY'
import statistics, sys
def load(p):
    rows = [tuple(map(float, l.split())) for l in open(p) if l.strip()]
    return statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows) / 1024
ta, ma = load(sys.argv[1])
tc, mc = load(sys.argv[2])
rt, rm = ta / tc, ma / mc
print(f"  affichée {ta:7.3f} s {ma:7.1f} Mo")
print(f"  cachée   {tc:7.3f} s {mc:7.1f} Mo")
print(f"  rapport temps {rt:.2f} (cible <= 1.5), mémoire {rm:.2f} (cible <= 1.3)")
sys.exit(0 if rt <= 1.5 and rm <= 1.3 else 2)
PY
