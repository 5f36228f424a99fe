#!/usr/bin/env bash
# CPU used by a PDF viewer showing libtasn1.pdf while it sits idle in a real
# X window (under an Xvfb of its own) for 5 seconds, once its pages and
# thumbnails are rendered: the render thread sleeps until a page is asked
# for and the UI loop draws nothing unless a window is dirty. Target: under 1 %
# of one CPU.
#
#   bench/gui_pdf_idle_cpu.sh [BUILD]     (default: build)
#
# Exit status 2 when the target is missed. Not part of the test suite.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
. "$ROOT/bench/idle_cpu_lib.sh"
if [[ -z ${KBGUI_XVFB_LIB:-} ]]; then
  exec bash "$ROOT/tests/gui/xvfb/xvfb_run.sh" --screen 1280x1024x24 bash "$0" "$BUILD"
fi
DEMO=$BUILD/tests/gui_xvfb_pdf_demo
PDF=$(dpkg -L libtasn1-doc | grep '/libtasn1\.pdf$' | head -n1)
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

KBGUI_PATH=$BUILD "$DEMO" "$PDF" >"$WORK/out" 2>&1 &
DEMO_PID=$!
for _ in $(seq 400); do grep -q '^pret$' "$WORK/out" && break; sleep 0.025; done
grep -q '^pret$' "$WORK/out" || { cat "$WORK/out"; exit 1; }
sleep 3  # thumbnails render, the window manager's events settle

percent=$(idle_percent "$DEMO_PID" 5)

echo "visionneuse PDF inactive: ${percent} % d'un processeur sur 5 s (objectif: moins de 1 %)"
awk -v p="$percent" 'BEGIN { exit !(p < 1) }' || exit 2
