#!/usr/bin/env bash
# The X server goes away under a web window: the process ends as the
# toolkit's windows end it, with their line on standard error and status 1.
#
#   display_lost_test.sh WEBVIEW_TESTS
set -euo pipefail

bin=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
XVFB_PID=
dbus_pid=
prog_pid=
cleanup() {
  [[ -n $prog_pid ]] && kill -9 "$prog_pid" 2>/dev/null
  [[ -n $XVFB_PID ]] && kill -9 "$XVFB_PID" 2>/dev/null
  [[ -n $dbus_pid ]] && kill "$dbus_pid" 2>/dev/null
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
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
export NO_AT_BRIDGE=1 GTK_A11Y=none GDK_BACKEND=x11
dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$scratch/bus" 2>"$scratch/dbus.log" &
dbus_pid=$!
for _ in $(seq 100); do [[ -s "$scratch/bus" ]] && break; sleep 0.05; done
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$scratch/bus")
export DBUS_SESSION_BUS_ADDRESS

KBVARNO_WEBVIEW_READY=$scratch/pret "$bin" --gtest_filter=WebviewDisplayLost.* >"$scratch/out" 2>"$scratch/err" &
prog_pid=$!

# The bounds catch a hang only.
for _ in $(seq 1200); do
  [[ -e $scratch/pret ]] && break
  kill -0 "$prog_pid" 2>/dev/null || fail "le test s'est arrêté avant que la page soit chargée"
  sleep 0.05
done
[[ -e $scratch/pret ]] || fail "la page n'est pas venue"

kill -9 "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=

for _ in $(seq 600); do
  kill -0 "$prog_pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$prog_pid" 2>/dev/null && fail "le processus tourne encore 30 s après la perte de l'affichage"
status=0
wait "$prog_pid" || status=$?
prog_pid=

[[ $status == 1 ]] || fail "statut $status au lieu de 1"
grep -Fxq "kbgui: connexion à l'affichage perdue, fin du programme" "$scratch/err" || fail "message absent"
echo "ok"
