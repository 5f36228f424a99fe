#!/usr/bin/env bash
# The X server goes away under a web window: the process ends as the
# toolkit's windows end it, with their line on standard error and status 1.
#
#   display_lost_test.sh WEBVIEW_TESTS
set -euo pipefail

bin=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/gui/xvfb/display_lost.sh
. "$here/../gui/xvfb/display_lost.sh"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
export NO_AT_BRIDGE=1 GTK_A11Y=none GDK_BACKEND=x11
dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$scratch/bus" 2>"$scratch/dbus.log" &
DISPLAY_LOST_HELPERS+=($!)
wait_until 10 test -s "$scratch/bus" || true  # a missing bus is not what this test checks
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$scratch/bus")
export DBUS_SESSION_BUS_ADDRESS

KBVARNO_WEBVIEW_READY=$scratch/pret "$bin" --gtest_filter=WebviewDisplayLost.* >"$scratch/out" 2>"$scratch/err" &
HARNESS_PID=$!
wait_ready "$scratch/pret" 60 "le test s'est arrêté avant que la page soit chargée" "la page n'est pas venue"
lose_display "le processus"
[[ $status == 1 ]] || fail "statut $status au lieu de 1"
grep -Fxq "kbgui: connexion à l'affichage perdue, fin du programme" "$scratch/err" || fail "message absent"
echo "ok"
