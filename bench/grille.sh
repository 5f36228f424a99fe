#!/usr/bin/env bash
# The grid methods of the `interface` package through the real executable,
# under an X server of its own:
#  1. 100,000 grille:ajouterligne of five cells while the window is shown
#     (done from the window's opening handler, the UI loop running), in
#     rows per second;
#  2. grille:decsv of a CSV text of some 10 MB and grille:verscsv back,
#     next to Python's csv module reading and writing the same rows in the
#     same run (best of three each); the text written is read back by
#     Python and must give the same rows.
#
#   bench/grille.sh [BUILD_DIR]     (default: build)
#
# Exit status: 0 when both exchange times are at most Python's, 2 when one
# is above, 1 on an error. Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
machine_line
kernel_line aucun
mkdir "$WORK/remplir" "$WORK/csv"

cat >"$WORK/remplir/principal.prg" <<'PRG'
procedure remplir(ev)
 t0 = systeme.horloge()
 pour i = 1 a 100000
  g:ajouterligne(i, "article " .. i, i * 0.5, "20240315", "1")
 finpour
 t = systeme.horloge() - t0
 ? "ajouterligne", g:nombre(), t
 fen:fermer()
finprocedure

fen = interface.fenetre({titre = "remplissage", largeur = 800, hauteur = 600})
g = interface.grille()
fen:ajouter(g)
g:ajoutercolonne("n", "N", "nombre")
g:ajoutercolonne("nom")
g:ajoutercolonne({nom = "prix", genre = "nombre", decimales = 2})
g:ajoutercolonne("date", "Date", "date")
g:ajoutercolonne("ok", "Ok", "case")
fen.surouverture = @remplir
interface.executer()
PRG

cat >"$WORK/csv/principal.prg" <<'PRG'
parametres entree, sortie
fen = interface.fenetre({titre = "csv"})
g = interface.grille()
fen:ajouter(g)
texte = fichier.lire(entree)
t0 = systeme.horloge()
n = g:decsv(texte)
t1 = systeme.horloge()
csv = g:verscsv()
t2 = systeme.horloge()
fichier.ecrire(sortie, csv)
? "decsv", n, t1 - t0
? "verscsv", longueur(csv), t2 - t1
fen:fermer()
PRG

python3 - "$WORK/data.csv" <<'PY'
import csv, random, sys
random.seed(7)
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f, lineterminator="\n")
    w.writerow(["id", "nom", "ville", "montant", "note", "commentaire", "code", "date"])
    for i in range(1, 180001):
        w.writerow([i, f"client {i}", random.choice(["Paris", "Lyon", "Nice, Côte", "Lille"]),
                    f"{random.random() * 1000:.2f}", random.randint(0, 5),
                    random.choice(["", "dit \"oui\"", "deux\nlignes", "rien à signaler"]),
                    f"C{random.randint(0, 99999):05d}", "2024%02d%02d" % (random.randint(1, 12), random.randint(1, 28))])
PY

"$BUILD/kbvarnogen" "$WORK/remplir" -o "$WORK/remplir.bin" >/dev/null
"$BUILD/kbvarnogen" "$WORK/csv" -o "$WORK/csv.bin" >/dev/null

run_x() { KBGUI_PATH=$BUILD bash "$ROOT/tests/gui/xvfb/xvfb_run.sh" "$@"; }

echo "== 100 000 lignes de cinq cellules, fenêtre affichée"
run_x timeout 300 "$WORK/remplir.bin" | tee "$WORK/remplir.out"
python3 - "$WORK/remplir.out" <<'PY'
import sys
for line in open(sys.argv[1]):
    p = line.split()
    if p and p[0] == "ajouterligne":
        print(f"  {int(p[1]) / float(p[2]):,.0f} lignes par seconde")
PY

echo "== CSV de $(($(stat -c %s "$WORK/data.csv") / 1000000)) Mo : decsv et verscsv, puis Python"
best=()
for _ in 1 2 3; do
  run_x timeout 300 "$WORK/csv.bin" "$WORK/data.csv" "$WORK/out.csv" >"$WORK/csv.out"
  cat "$WORK/csv.out"
  best+=("$(cat "$WORK/csv.out" | tr '\n' ' ')")
done

python3 - "$WORK/data.csv" "$WORK/out.csv" "${best[@]}" <<'PY'
import csv, io, sys, time
src, out = sys.argv[1], sys.argv[2]
ours_from = min(float(r.split()[2]) for r in sys.argv[3:])
ours_to = min(float(r.split()[5]) for r in sys.argv[3:])
text = open(src, encoding="utf-8", newline="").read()

def best(f, n=3):
    t = []
    for _ in range(n):
        t0 = time.perf_counter()
        f()
        t.append(time.perf_counter() - t0)
    return min(t)

rows = list(csv.reader(io.StringIO(text, newline="")))
def write():
    o = io.StringIO(newline="")
    csv.writer(o, lineterminator="\n").writerows(rows)
    return o.getvalue()
py_from = best(lambda: list(csv.reader(io.StringIO(text, newline=""))))
py_to = best(write)
back = list(csv.reader(open(out, encoding="utf-8", newline="")))
same = back == rows
print(f"  decsv   {ours_from * 1000:8.1f} ms   Python csv.reader {py_from * 1000:8.1f} ms   rapport {ours_from / py_from:.2f}")
print(f"  verscsv {ours_to * 1000:8.1f} ms   Python csv.writer {py_to * 1000:8.1f} ms   rapport {ours_to / py_to:.2f}")
print("  relu par Python :", "identique" if same else "DIFFÉRENT")
if not same:
    sys.exit(1)
sys.exit(0 if ours_from <= py_from and ours_to <= py_to else 2)
PY
