#!/usr/bin/env bash
# The X server goes away under a running program: the program ends as when
# its last window closes (its closers run: the file's buffer written, the
# database closed with its open transaction undone), writes one line on
# standard error and exits with status 1, not by a signal.
#
#   display_lost_test.sh BUILD
set -euo pipefail

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/gui/xvfb/display_lost.sh
. "$here/../gui/xvfb/display_lost.sh"
export SDL_VIDEO_DRIVER=x11

"$build/kbvarnogen" "$here/display_lost" -o "$scratch/prog" >/dev/null
mkdir "$scratch/data"
KBGUI_PATH=$build "$scratch/prog" "$scratch/data" </dev/null >"$scratch/out" 2>"$scratch/err" &
HARNESS_PID=$!
wait_ready "$scratch/data/pret" 30 "le programme s'est arrêté avant d'afficher sa fenêtre" "la fenêtre n'est pas venue"
lose_display "le programme"
[[ $status == 1 ]] || fail "statut $status au lieu de 1"
[[ "$(cat "$scratch/err")" == "kbgui: connexion à l'affichage perdue, fin du programme" ]] ||
  fail "stderr inattendu"
[[ "$(cat "$scratch/out")" == "prêt" ]] || fail "stdout inattendu"
[[ "$(cat "$scratch/data/journal.txt")" == "ligne gardée dans le tampon" ]] || fail "le tampon du fichier est perdu"
# The connection was closed: no journal left for the next opener to replay.
[[ ! -e "$scratch/data/base.db-journal" ]] || fail "la base n'a pas été fermée (journal restant)"
rows=$(python3 -c '
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
print(c.execute("pragma integrity_check").fetchone()[0], [r[0] for r in c.execute("select x from t")])
' "$scratch/data/base.db")
[[ $rows == "ok [1]" ]] || fail "base : $rows"
echo "ok"
