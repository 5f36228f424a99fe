# Sourced by the scripts that drive a demo program in a real window under
# xvfb_run.sh with xdotool (tests/gui/demo/demo_test.sh, the Markdown
# view's markdown_demo_test.sh), once they have set:
#   BUILD        the build folder (its linOS/ is the demo's KBGUI_PATH)
#   DEMO         the demo program
#   DEMO_WINDOW  a pattern of its window's title, for xdotool
# It makes the scratch folder WORK (the demo's output in $WORK/out and
# $WORK/err), stops the demo and removes WORK on exit, and gives fail,
# wait_line and start_demo (which sets DEMO_PID and WID).

WORK=$(mktemp -d)
DEMO_PID=
# The demo starts with the display held open while it connects (x_hold.py).
DEMO_X_HOLD="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/x_hold.py"
# shellcheck source=tests/gui/xvfb/find_window.sh
. "$(dirname "${BASH_SOURCE[0]}")/find_window.sh"
# shellcheck source=tests/gui/xvfb/capture.sh
. "$(dirname "${BASH_SOURCE[0]}")/capture.sh"

cleanup() {
  if [[ -n $DEMO_PID ]] && kill -0 "$DEMO_PID" 2>/dev/null; then kill "$DEMO_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# fail MESSAGE: ends the scenario, with what the demo printed.
fail() {
  echo "ÉCHEC: $*" >&2
  [[ -f $WORK/out ]] && { echo "--- sortie du programme:" >&2; cat "$WORK/out" >&2; }
  [[ -f $WORK/err ]] && { echo "--- erreurs du programme:" >&2; cat "$WORK/err" >&2; }
  exit 1
}

[[ -n ${DISPLAY:-} ]] || fail "pas d'affichage: lancer sous tests/gui/xvfb/xvfb_run.sh"
# SDL looks for a Wayland socket there and complains when it is missing.
mkdir -m 700 "$WORK/xdg"
export XDG_RUNTIME_DIR="$WORK/xdg"

# wait_line PATTERN [COUNT]: waits (30 s at most: a bound for hangs only)
# until the demo's output has COUNT lines (default 1) matching the extended
# regular expression.
wait_line() {
  local pattern=$1 count=${2:-1}
  for _ in $(seq 1200); do
    if (($(grep -c -E -- "$pattern" "$WORK/out" || true) >= count)); then return 0; fi
    sleep 0.025
  done
  fail "ligne attendue absente: $pattern (x$count)"
}

# start_demo [ARG...]: starts the demo with the arguments (its standard
# input from the file DEMO_INPUT names, else none), waits for its "pret"
# line and finds its window.
start_demo() {
  : >"$WORK/out"
  KBGUI_PATH="$BUILD" "$DEMO_X_HOLD" "$DEMO" "$@" <"${DEMO_INPUT:-/dev/null}" >"$WORK/out" 2>"$WORK/err" &
  DEMO_PID=$!
  wait_line '^pret$'
  WID=$(find_window "$DEMO_WINDOW" 30) || fail "fenêtre absente: $DEMO_WINDOW"
}
