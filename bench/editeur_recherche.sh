#!/usr/bin/env bash
# The editor's search through the real executable, under an X server of its
# own: a program opens a 100,000-line file in an `editeur`, finds a word of
# its last line with `chercher` and replaces its 100,000 matches of a text
# with `remplacertout`. Compared, whole processes, median of five runs, with
# a python3 script that reads the same file and does str.find and
# str.replace.
#
#   bench/editeur_recherche.sh [BUILD_DIR]     (default: build)
#
# Exit status: 0 when the program takes at most twice Python's time, 2 when
# more, 1 on an error. Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
BENCH_DIR=$(mktemp -d)
trap 'rm -rf "$BENCH_DIR"' EXIT
mkdir "$BENCH_DIR/prog"

python3 - "$BENCH_DIR/source.prg" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    for i in range(99999):
        f.write("  total = total + ab * %d  && ligne %d\n" % (i, i))
    f.write("? cible_finale ab\n")
PY

cat >"$BENCH_DIR/prog/principal.prg" <<'PRG'
parametres chemin
fen = interface.fenetre({titre = "recherche", largeur = 800, hauteur = 600})
ed = interface.editeur()
fen:ajouter(ed)
ed:ouvrir(chemin)
? ed:chercher("cible_finale"), ed:curseur().ligne, ed:remplacertout("ab", "cd")
fen:fermer()
PRG

cat >"$BENCH_DIR/ref.py" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8").read()
p = text.find("cible_finale")
line = text.count("\n", 0, p) + 1
print(p >= 0, line, text.count("ab"), len(text.replace("ab", "cd")) == len(text))
PY

"$BUILD/kbvarnogen" "$BENCH_DIR/prog" -o "$BENCH_DIR/recherche" >/dev/null
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
machine_line
kernel_line aucun
ours_line "$BUILD"
python_peer "$(command -v python3)"

run_all() {
  # Median wall time of five runs of the command, in seconds.
  local times=()
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >"$BENCH_DIR/out.txt"
    t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n 3p
}

bench() {
  local k p
  KBGUI_PATH=$BUILD "$BENCH_DIR/recherche" "$BENCH_DIR/source.prg" >"$BENCH_DIR/k.txt"
  grep -qx "vrai 100000 100000" "$BENCH_DIR/k.txt" || { echo "résultat du programme : $(cat "$BENCH_DIR/k.txt")" >&2; exit 1; }
  k=$(KBGUI_PATH=$BUILD run_all "$BENCH_DIR/recherche" "$BENCH_DIR/source.prg")
  p=$(run_all python3 "$BENCH_DIR/ref.py" "$BENCH_DIR/source.prg")
  echo "kbvarno ${k} s, python3 ${p} s (médianes de 5)"
  if (($(echo "$k > 2 * $p" | bc -l))); then exit 2; fi
}

export -f run_all bench
export BENCH_DIR BUILD
bash "$ROOT/tests/gui/xvfb/xvfb_run.sh" bash -c bench
