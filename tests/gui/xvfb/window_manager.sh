# shellcheck shell=bash
# A window manager on a test's own X server, for the cases that need one
# (sourced by tests/scripts/run_script_test.sh, after harness.sh).
#
# start_window_manager FOLDER: starts openbox, a reparenting window manager,
# with FOLDER as its home and its log in FOLDER/openbox.log, and returns once
# it manages the screen (30 s at most, else the test fails); sets WM_PID.
# stop_window_manager: stops it, if one was started.
#
# Call it before the program starts, never beside it: openbox loses the
# windows mapped while it starts up. From the moment it takes the screen
# (it then redirects every map request to itself) until its event loop
# runs, it makes round trips that leave the events of other clients in its
# queue unread, and its loop then sleeps on the connection until something
# new arrives: a window mapped in that span stays unmapped for as long as
# nothing else reaches the manager, and SDL, which waits for the window's
# MapNotify while showing it, waits with it. The manager's names on the
# root (_NET_SUPPORTING_WM_CHECK) are set early in that span, so they do
# not say it is over; the command given with --startup runs once it has
# taken the windows already mapped, just before its loop: it makes the
# file the wait looks for.
#
# Through x_hold.py: the X server resets when its last client leaves, and
# the short-lived clients of a harness (xdotool, import) come and go, so a
# manager connecting during a reset would be turned away and never come up.

WM_PID=

start_window_manager() {
  local home=$1
  mkdir -p "$home"
  rm -f "$home/ready"
  HOME=$home "$(dirname "${BASH_SOURCE[0]}")/x_hold.py" \
    openbox --sm-disable --startup "touch '$home/ready'" >"$home/openbox.log" 2>&1 &
  WM_PID=$!
  wait_until 30 _wm_ready "$home" || {
    cat "$home/openbox.log" >&2
    fail "openbox ne démarre pas"
  }
}
# Ready once its start-up command has run; a manager that has ended never is.
_wm_ready() { [[ -e $1/ready ]] && kill -0 "$WM_PID" 2>/dev/null; }

stop_window_manager() {
  [[ -n $WM_PID ]] || return 0
  kill "$WM_PID" 2>/dev/null || true
  wait "$WM_PID" 2>/dev/null || true
  WM_PID=
}
