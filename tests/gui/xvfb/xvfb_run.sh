#!/usr/bin/env bash
# Runs a command under an Xvfb of its own, for the GUI tests that need real
# windows. Each server takes a display of its own (xvfb_server.sh), so any
# number of these run side by side under `ctest -j`. The server listens on no TCP port
# and ends with the command; the command's exit status is the script's.
#
#   xvfb_run.sh [--screen WxHxDEPTH] COMMAND [ARG...]
#
# The command finds DISPLAY set, SDL_VIDEO_DRIVER=x11, and lib.sh's helpers
# (xdotool, import, pixel reading) ready to be sourced.
set -euo pipefail

SCREEN=1024x768x24
if [[ ${1:-} == --screen ]]; then
  SCREEN=$2
  shift 2
fi
(($# > 0)) || { echo "usage: xvfb_run.sh [--screen WxHxDEPTH] COMMAND [ARG...]" >&2; exit 2; }

# A locale every Debian system has, whatever the machine's LANG names:
# xdotool types and xclip reads accented text only in a UTF-8 locale, and a
# LANG the machine never generated leaves the tools in plain C.
export LC_ALL=C.UTF-8
unset LANGUAGE

# shellcheck source=tests/gui/xvfb/xvfb_server.sh
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_server.sh"

WORK=$(mktemp -d)
XVFB_PID=
cleanup() {
  [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# The server's key autorepeat is pushed out of reach (65 s): when the
# machine is loaded, a key pressed by xdotool can be held past the usual
# 660 ms before its release is read, and the repeats then answer the dialogs
# that come next.
start_xvfb "$SCREEN" "$WORK" -ardelay 65000
unset WAYLAND_DISPLAY
export SDL_VIDEO_DRIVER=x11
export KBGUI_XVFB_LIB
KBGUI_XVFB_LIB="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib.sh"

status=0
"$@" || status=$?
exit "$status"
