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
scratch=$(mktemp -d)
XVFB_PID=
prog_pid=
cleanup() {
  [[ -n $prog_pid ]] && kill -9 "$prog_pid" 2>/dev/null
  [[ -n $XVFB_PID ]] && kill -9 "$XVFB_PID" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "ÉCHEC : $*" >&2
  echo "--- stdout" >&2
  cat "$scratch/out" >&2 || true
  echo "--- stderr" >&2
  cat "$scratch/err" >&2 || true
  exit 1
}

# shellcheck source=tests/gui/xvfb/xvfb_server.sh
. "$here/../gui/xvfb/xvfb_server.sh"
start_xvfb 640x480x24 "$scratch"
export SDL_VIDEO_DRIVER=x11

"$build/kbvarnogen" "$here/display_lost" -o "$scratch/prog" >/dev/null
mkdir "$scratch/data"
KBGUI_PATH=$build "$scratch/prog" "$scratch/data" </dev/null >"$scratch/out" 2>"$scratch/err" &
prog_pid=$!

# The bounds catch a hang only.
for _ in $(seq 600); do
  [[ -e $scratch/data/pret ]] && break
  kill -0 "$prog_pid" 2>/dev/null || fail "le programme s'est arrêté avant d'afficher sa fenêtre"
  sleep 0.05
done
[[ -e $scratch/data/pret ]] || fail "la fenêtre n'est pas venue"

kill -9 "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=

for _ in $(seq 600); do
  kill -0 "$prog_pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$prog_pid" 2>/dev/null && fail "le programme tourne encore 30 s après la perte de l'affichage"
status=0
wait "$prog_pid" || status=$?
prog_pid=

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
