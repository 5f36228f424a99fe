#!/usr/bin/env bash
# Rows per second of 100,000 `liste:ajouter` made by a program while its
# window is shown (under an Xvfb of its own): each append takes the GUI
# lock, marks the window dirty and wakes the UI loop; the wake-ups must
# coalesce into at most one pending event, so the loop keeps up and SDL's
# queue never fills.
#
#   bench/gui_liste_ajouter.sh [BUILD]     (default: build)
#
# Prints the rows, the seconds and the rows per second. Not part of the
# test suite.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
if [[ -z ${KBGUI_XVFB_LIB:-} ]]; then
  exec bash "$ROOT/tests/gui/xvfb/xvfb_run.sh" --screen 800x600x24 bash "$0" "$BUILD"
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
machine_line
kernel_line aucun
mkdir -m 700 "$WORK/xdg" "$WORK/src"
export XDG_RUNTIME_DIR=$WORK/xdg

# The appends run in the window's opening handler: the window is on the
# screen and the UI loop draws while they come.
cat >"$WORK/src/principal.prg" <<'PRG'
n = 100000
procedure remplir(ev)
 t0 = systeme.horloge()
 pour i = 1 a n
  l:ajouter(i)
 finpour
 t = systeme.horloge() - t0
 ? "lignes", l:nombre(), "secondes", t, "lignes/s", entier(n / t)
 interface.quitter()
finprocedure

fen = interface.fenetre({titre = "ajouts", largeur = 400, hauteur = 300, disposition = "bordure"})
l = interface.liste()
fen:ajouter(l)
fen.surouverture = @remplir
interface.executer()
PRG
"$BUILD/kbvarnogen" "$WORK/src" -o "$WORK/prog" >/dev/null
KBGUI_PATH=$BUILD timeout 300 "$WORK/prog"
