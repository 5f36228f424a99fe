#!/usr/bin/env bash
# Runs a command under an X server of its own and a D-Bus session of its
# own, so that web windows can open on a machine without a screen.
#
#   xvfb_run.sh COMMAND [ARG...]
#
# Xvfb picks a free display and writes its number on descriptor 3 once it
# accepts clients. WebKit draws without GPU compositing there.
set -euo pipefail

tmp=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
# Bounded only to catch a server that never comes up: on a loaded machine,
# servers started side by side can race for a display for tens of seconds.
for _ in $(seq 1 1200); do
  [[ -s "$tmp/display" ]] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then cat "$tmp/xvfb.log" >&2; exit 1; fi
  sleep 0.05
done
[[ -s "$tmp/display" ]] || { echo "Xvfb n'a pas démarré" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
export NO_AT_BRIDGE=1 GTK_A11Y=none GDK_BACKEND=x11
# A session bus of our own, its daemon's chatter kept out of the command's
# standard error (script tests compare it byte for byte).
dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$tmp/bus" 2>"$tmp/dbus.log" &
dbus_pid=$!
for _ in $(seq 1 100); do [[ -s "$tmp/bus" ]] && break; sleep 0.05; done
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$tmp/bus")
export DBUS_SESSION_BUS_ADDRESS
status=0
"$@" || status=$?
kill "$dbus_pid" 2>/dev/null || true
wait "$dbus_pid" 2>/dev/null || true
exit $status
