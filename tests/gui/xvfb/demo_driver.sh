# Sourced by the scripts that drive a demo program in a real window under
# xvfb_run.sh with xdotool (tests/gui/demo/demo_test.sh, the Markdown
# view's markdown_demo_test.sh), once they have set:
#   BUILD        the build folder (its linOS/ is the demo's KBGUI_PATH)
#   DEMO         the demo program
#   DEMO_WINDOW  a pattern of its window's title, for xdotool
# It makes the scratch folder WORK (the demo's output in $WORK/out and
# $WORK/err), stops the demo and removes WORK on exit, and gives start_demo
# (which sets DEMO_PID and WID) beside harness.sh's fail, wait_match and
# find_window.

WORK=$(mktemp -d)
DEMO_PID=
# The demo starts with the display held open while it connects (x_hold.py).
DEMO_X_HOLD="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/x_hold.py"
# shellcheck source=tests/gui/xvfb/harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"
HARNESS_OUT=$WORK/out HARNESS_LOGS=("$WORK/out" "$WORK/err")

cleanup() {
  if [[ -n $DEMO_PID ]] && kill -0 "$DEMO_PID" 2>/dev/null; then kill "$DEMO_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

[[ -n ${DISPLAY:-} ]] || fail "pas d'affichage: lancer sous tests/gui/xvfb/xvfb_run.sh"
# SDL looks for a Wayland socket there and complains when it is missing.
mkdir -m 700 "$WORK/xdg"
export XDG_RUNTIME_DIR="$WORK/xdg"

# start_demo [ARG...]: starts the demo with the arguments (its standard
# input from the file DEMO_INPUT names, else none), waits for its "pret"
# line and finds its window.
start_demo() {
  : >"$WORK/out"
  KBGUI_PATH="$BUILD" "$DEMO_X_HOLD" "$DEMO" "$@" <"${DEMO_INPUT:-/dev/null}" >"$WORK/out" 2>"$WORK/err" &
  DEMO_PID=$! HARNESS_PID=$!
  wait_match '^pret$'
  WID=$(find_window "$DEMO_WINDOW" 30) || fail "fenêtre absente: $DEMO_WINDOW"
}
