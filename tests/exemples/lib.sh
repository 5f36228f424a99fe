# Helpers for the examples' scenarios, sourced by tests/exemples/NAME.sh.
# run_exemple.sh has packed the example and exported:
#   EXE    the packed program          WORK   a scratch folder (its cwd)
#   SHOTS  where screenshots go        DISPLAY an Xvfb of this test
# Every wait polls a condition with a generous bound that only catches a
# hang, never a slow machine; a wait that runs out fails the scenario with
# the program's output.

EX_PID=
EX_STATUS=
EX_XVFB_TOOLS="$(cd "$(dirname "${BASH_SOURCE[0]}")/../gui/xvfb" && pwd)"
EX_X_HOLD=$EX_XVFB_TOOLS/x_hold.py
EX_WM_CLOSE=$EX_XVFB_TOOLS/wm_close.py
EX_CLEANUPS=()

# fail, wait_until, wait_window, wait_no_window, wait_painted, over the
# program's outputs (tests/gui/xvfb/harness.sh).
# shellcheck source=tests/gui/xvfb/harness.sh
. "$EX_XVFB_TOOLS/harness.sh"
HARNESS_OUT=$WORK/stdout HARNESS_LOGS=("$WORK/stdout" "$WORK/stderr")

# ex_stop: ends the program if it still runs, then runs the commands given
# to ex_on_exit (on the scenario's exit).
ex_stop() {
  if [[ -n $EX_PID ]] && kill -0 "$EX_PID" 2>/dev/null; then
    kill "$EX_PID" 2>/dev/null || true
    wait "$EX_PID" 2>/dev/null || true
  fi
  EX_PID= HARNESS_PID=
  local c
  for c in "${EX_CLEANUPS[@]}"; do eval "$c" || true; done
  EX_CLEANUPS=()
}
trap ex_stop EXIT

# ex_on_exit COMMAND: a command (a string for eval) run when the scenario
# ends, for what it started itself (a server, say).
ex_on_exit() { EX_CLEANUPS+=("$1"); }

# ex_start [ARGS...]: starts the program in the background in $WORK, its
# outputs in $WORK/stdout and $WORK/stderr; sets EX_PID.
ex_start() {
  # Through x_hold.py: no reset of the X server can turn the program away.
  (cd "$WORK" && exec "$EX_X_HOLD" "$EXE" "$@") </dev/null >"$WORK/stdout" 2>"$WORK/stderr" &
  EX_PID=$! HARNESS_PID=$!
  EX_STATUS=
}

# ex_poll SECS COMMAND...: true once COMMAND succeeds within SECS seconds.
ex_poll() { wait_until "$@"; }

_ex_running() { [[ -n $EX_PID ]] && kill -0 "$EX_PID" 2>/dev/null; }

# ex_shot NAME: a screenshot of the whole screen in $SHOTS/exemple_NAME.png.
ex_shot() {
  mkdir -p "$SHOTS"
  # Bounded: import may hang when the server goes away under it.
  timeout 30 import -window root "$SHOTS/exemple_$1.png" || fail "capture exemple_$1"
}

# ex_wait_file PATH [SECS]: waits for a file to exist and be non-empty, and
# for its size to hold still (a writer may still be at work).
ex_wait_file() {
  local path=$1 deadline=$((SECONDS + ${2:-60})) size=-1 now
  while ((SECONDS < deadline)); do
    if [[ -s $path ]]; then
      now=$(stat -c %s "$path")
      [[ $now == "$size" ]] && return 0
      size=$now
    fi
    sleep 0.1
  done
  fail "fichier $path attendu"
}

# ex_wait_output REGEX [SECS]: waits for a line of $WORK/stdout to match.
ex_wait_output() { wait_match "$1" 1 "${2:-60}"; }

# ex_program_dir: the folder of the packed program, where the examples
# write their files.
ex_program_dir() { dirname "$EXE"; }

# ex_wait_exit [SECS]: waits for the program to end; sets EX_STATUS.
ex_wait_exit() {
  local secs=${1:-60}
  ex_poll "$secs" eval '! _ex_running' || fail "le programme ne s'est pas arrêté"
  EX_STATUS=0
  wait "$EX_PID" || EX_STATUS=$?
  EX_PID=
}

# ex_click WINID X Y: a left click at (X, Y) of the window, which also gets
# the keyboard focus as a window manager would give it (there is none: a
# window that closes leaves the focus nowhere). The pointer moves first and
# settles: SDL drops a press it reads within 10 ms of the window's focus
# event (the click that focuses a window), which under load it can read
# late.
ex_click() {
  xdotool windowfocus "$1" 2>/dev/null || true
  xdotool mousemove --window "$1" "$2" "$3"
  sleep 0.3
  xdotool click 1
}

# ex_type TEXT: types TEXT into the window that has the focus.
ex_type() { xdotool type --delay 30 -- "$1"; }

# ex_key KEY...: presses keys (xdotool names: Return, ctrl+s, Tab...).
ex_key() { xdotool key --delay 50 -- "$@"; }

# ex_close WINID: asks the window to close as a window manager would
# (WM_DELETE_WINDOW).
ex_close() { /usr/bin/python3 "$EX_WM_CLOSE" "$1"; }
