#!/usr/bin/env bash
# Runs a command under an X server of its own and a D-Bus session of its
# own, so that web windows can open on a machine without a screen.
#
#   xvfb_run.sh COMMAND [ARG...]
#
# Xvfb gets a free display of its own (xvfb_server.sh). WebKit draws without GPU
# compositing there.
set -euo pipefail

# shellcheck source=tests/gui/xvfb/xvfb_server.sh
. "$(dirname "${BASH_SOURCE[0]}")/../gui/xvfb/xvfb_server.sh"
# shellcheck source=tests/gui/xvfb/harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/../gui/xvfb/harness.sh"

tmp=$(mktemp -d)
XVFB_PID=""
cleanup() {
  if [[ -n "$XVFB_PID" ]]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

start_xvfb 1280x1024x24 "$tmp"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
export NO_AT_BRIDGE=1 GTK_A11Y=none GDK_BACKEND=x11
# A session bus of our own, its daemon's chatter kept out of the command's
# standard error (script tests compare it byte for byte).
dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$tmp/bus" 2>"$tmp/dbus.log" &
dbus_pid=$!
wait_until 30 test -s "$tmp/bus" || { echo "xvfb_run.sh : le bus de session ne donne pas son adresse" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$tmp/bus")
export DBUS_SESSION_BUS_ADDRESS
status=0
"$@" || status=$?
kill "$dbus_pid" 2>/dev/null || true
wait "$dbus_pid" 2>/dev/null || true
exit $status
