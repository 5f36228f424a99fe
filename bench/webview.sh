#!/usr/bin/env bash
# Times page -> program round trips of a web window under an X server of
# its own (see bench/webview_roundtrip.cpp).
#
#   bash bench/webview.sh [BUILD]     (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
machine_line
kernel_line aucun
ninja -C "$build" -j4 webview_roundtrip >/dev/null
KBVARNO_WEBVIEW=$build/linOS/webview.so exec bash tests/webview/xvfb_run.sh "$build/bench/webview_roundtrip"
