#!/usr/bin/env bash
# The event bridge's latency (bench/interface_latency.cpp) under an Xvfb of
# its own.
#
#   bench/interface_latency.sh [BUILD]     (default: build)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
if [[ -z ${KBGUI_XVFB_LIB:-} ]]; then
  ninja -C "$BUILD" -j4 interface_latency >/dev/null
  exec bash "$ROOT/tests/gui/xvfb/xvfb_run.sh" --screen 800x600x24 bash "$0" "$BUILD"
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
machine_line
kernel_line aucun
mkdir -m 700 "$WORK/xdg"
export XDG_RUNTIME_DIR=$WORK/xdg
KBGUI_PATH=$BUILD timeout 120 "$BUILD/bench/interface_latency"
