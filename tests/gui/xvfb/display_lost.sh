# shellcheck shell=bash
# The steps the display-loss tests share (tests/app/display_lost_test.sh,
# tests/webview/display_lost_test.sh): a scratch folder and an X server of
# their own, the program started under it, which says its window is up by
# creating a file, the server killed under it, and the wait for the
# program's end. Sourcing it makes the folder ($scratch), starts the server
# (DISPLAY exported) and sets the EXIT trap that ends what the test leaves
# running and removes the folder.
#
# The test starts its program in the background with its standard output
# in $scratch/out and its error in $scratch/err, which fail shows, and sets
# HARNESS_PID to it; DISPLAY_LOST_HELPERS lists the other processes it
# starts (stopped on exit).

# fail, wait_until, harness_running (harness.sh).
# shellcheck source=tests/gui/xvfb/harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
# shellcheck source=tests/gui/xvfb/xvfb_server.sh
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_server.sh"

scratch=$(mktemp -d)
XVFB_PID=
DISPLAY_LOST_HELPERS=()
HARNESS_LOGS=("$scratch/out" "$scratch/err")
_display_lost_cleanup() {
  [[ -n $HARNESS_PID ]] && kill -9 "$HARNESS_PID" 2>/dev/null
  [[ -n $XVFB_PID ]] && kill -9 "$XVFB_PID" 2>/dev/null
  local pid
  for pid in "${DISPLAY_LOST_HELPERS[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap _display_lost_cleanup EXIT
start_xvfb 640x480x24 "$scratch"

# wait_ready FILE SECONDS ENDED MISSING: waits until the program has
# created FILE; fails with ENDED when the program ends first, with MISSING
# when SECONDS pass first (a bound that catches a hang only).
wait_ready() {
  wait_until "$2" _ready_or_ended "$1" || true
  [[ -e $1 ]] && return 0
  harness_running || fail "$3"
  fail "$4"
}
_ready_or_ended() { [[ -e $1 ]] || ! harness_running; }

# lose_display SUBJECT: kills the X server under the program, waits 30 s at
# most for the program to end (failing, with SUBJECT named, when it still
# runs) and sets status to its exit status.
# shellcheck disable=SC2034 # status is the test's to read
lose_display() {
  kill -9 "$XVFB_PID"
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=
  wait_until 30 _program_ended || fail "$1 tourne encore 30 s après la perte de l'affichage"
  status=0
  wait "$HARNESS_PID" || status=$?
  HARNESS_PID=
}
_program_ended() { ! harness_running; }
