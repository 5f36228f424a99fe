# Actions on a program's windows for the script tests (sourced before a
# case's <name>.gui). Every helper waits a bounded time and fails the case
# with a message when what it waits for does not come.

# The waits (fail, wait_line, wait_window, wait_painted, capture_settled):
# tests/gui/xvfb/harness.sh, over the program's output file.
# shellcheck source=tests/gui/xvfb/harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/../gui/xvfb/harness.sh"
HARNESS_OUT=$GUI_OUT HARNESS_LOGS=("$GUI_OUT")

# gui_window TITLE: the X id of the shown window named TITLE exactly.
gui_window() { wait_window "^$1\$"; }

# gui_click TITLE X Y: a left click at (X, Y) of the window. The first
# click on a window waits for its first frame: SDL drops a press it reads
# within 10 ms of the window's focus event (the click that focuses a
# window), and with no window manager it reads that event while showing
# the window, before the loop draws it. The pointer comes first and
# settles.
declare -A GUI_DRAWN=()
gui_click() {
  local w
  w=$(gui_window "$1")
  if [[ -z ${GUI_DRAWN[$w]:-} ]]; then
    gui_painted "$w"
    GUI_DRAWN[$w]=1
  fi
  xdotool mousemove --window "$w" "$2" "$3"
  sleep 0.3
  xdotool click 1
}

# gui_wait LINE: waits until the program has written LINE (whole) on its
# standard output.
gui_wait() { wait_line "$1"; }

# gui_close TITLE: closes the window as its user would, with the window
# manager's WM_DELETE_WINDOW message, and waits (up to 30 s) for it to go.
gui_close() {
  local w
  w=$(gui_window "$1")
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../gui/xvfb/wm_close.py" "$w" 30 ||
    fail "la fenêtre « $1 » ne se ferme pas"
}

# gui_painted ID: waits until the window has drawn its first frame, so that
# a screenshot shows its content.
gui_painted() { wait_painted "$1"; }

# gui_shot ID FILE: raises the window and saves its screenshot once no part
# of it is still black (parts covered or not yet redrawn come out black;
# our themes draw no pure black), waiting up to 30 s.
gui_shot() {
  xdotool windowraise "$1"
  local until=$((SECONDS + 30))
  while ((SECONDS < until)); do
    import -window "$1" "$2" 2>/dev/null &&
      ! convert "$2" -depth 8 txt:- | grep -q '#000000' && return 0
    sleep 0.1
  done
  fail "la capture de la fenêtre $1 reste incomplète"
}
