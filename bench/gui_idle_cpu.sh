#!/usr/bin/env bash
# CPU used by the toolkit demo while it sits idle in a real X window (under
# an Xvfb of its own) for 5 seconds: the UI loop wakes every 16 ms for its
# timers but draws nothing unless a window is dirty. Target: under 2 % of
# one CPU.
#
#   bench/gui_idle_cpu.sh [BUILD]     (default: build)
#
# Exit status 2 when the target is missed. Not part of the test suite.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
. "$ROOT/bench/idle_cpu_lib.sh"
# Under an Xvfb of its own, started by the GUI tests' runner.
if [[ -z ${KBGUI_XVFB_LIB:-} ]]; then
  exec bash "$ROOT/tests/gui/xvfb/xvfb_run.sh" --screen 640x480x24 bash "$0" "$BUILD"
fi
DEMO=$BUILD/tests/gui/demo/gui_demo
WM_CLOSE=$ROOT/tests/gui/xvfb/wm_close.py
WORK=$(mktemp -d)
DEMO_PID=
cleanup() {
  [[ -n $DEMO_PID ]] && kill "$DEMO_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
machine_line
kernel_line aucun

mkdir -m 700 "$WORK/xdg"
export XDG_RUNTIME_DIR=$WORK/xdg

KBGUI_PATH=$BUILD "$DEMO" >"$WORK/out" 2>&1 &
DEMO_PID=$!
for _ in $(seq 200); do grep -q '^pret$' "$WORK/out" && break; sleep 0.025; done
sleep 0.5  # the first frames and the window manager's events settle

percent=$(idle_percent "$DEMO_PID" 5)
WID=$(xdotool search --name kbgui | head -n1)
"$WM_CLOSE" "$WID"
wait "$DEMO_PID" || true
DEMO_PID=

echo "démo inactive: ${percent} % d'un processeur sur 5 s (objectif: moins de 2 %)"
awk -v p="$percent" 'BEGIN { exit !(p < 2) }' || exit 2
