#!/usr/bin/env bash
# The shared waits of harness.sh on a real X server (run under xvfb_run.sh):
# a window whose title is not ASCII is found, a search for a window that
# never comes gives up on the clock (after its whole bound), and a wait for a line gives up as soon
# as the program has ended rather than at its bound.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/gui/xvfb/harness.sh
. "$HERE/harness.sh"
WORK=$(mktemp -d)
trap 'kill "${win_pid:-}" 2>/dev/null || true; rm -rf "$WORK"' EXIT

check() { # check MESSAGE COMMAND...: fails the test when COMMAND fails.
  local what=$1
  shift
  "$@" || { echo "ÉCHEC : $what" >&2; exit 1; }
}

title='Été, façade : ñ'
# Debian's python3, which has python3-xlib (scripts/setup.sh).
/usr/bin/python3 "$HERE/titled_window.py" "$title" 60 >"$WORK/out" 2>&1 &
win_pid=$!
HARNESS_OUT=$WORK/out HARNESS_PID=$win_pid HARNESS_LOGS=("$WORK/out")
wait_line pret 30
id=$(wait_window "^$title\$" 30)
check "fenêtre trouvée par son titre (id $id)" [ "$(xdotool getwindowname "$id")" == "$title" ]
check "find_window sans --onlyvisible" find_window "façade" 5 >/dev/null

# The bound is the clock's: two seconds, not a number of searches, and
# two whole seconds whatever the second of the clock the wait starts in.
ms() { echo $(($(date +%s%N) / 1000000)); }
start=$SECONDS
t0=$(ms)
if find_window "^absente\$" 2 >/dev/null; then check "fenêtre absente trouvée" false; fi
check "la recherche d'une fenêtre absente dure $((SECONDS - start)) s" [ $((SECONDS - start)) -le 5 ]
check "la recherche d'une fenêtre absente s'arrête après $(($(ms) - t0)) ms" [ $(($(ms) - t0)) -ge 2000 ]
t0=$(ms)
if wait_until 1 false; then check "false a réussi" false; fi
check "wait_until 1 s'arrête après $(($(ms) - t0)) ms" [ $(($(ms) - t0)) -ge 1000 ]

# A program that ends without the line: the wait fails at once, not after
# its 60 s.
kill "$win_pid"
wait "$win_pid" 2>/dev/null || true
start=$SECONDS
if (wait_line jamais 60) 2>"$WORK/err"; then check "ligne jamais écrite trouvée" false; fi
check "l'attente d'une ligne d'un programme arrêté dure $((SECONDS - start)) s" [ $((SECONDS - start)) -le 5 ]
check "message de l'échec" grep -q "s'est arrêté avant « jamais »" "$WORK/err"
echo ok
