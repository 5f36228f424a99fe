# Helpers for GUI scenarios run by xvfb_run.sh: start a program, wait for a
# line it prints, find its window, click and type with xdotool, take
# screenshots with import and read their pixels. Source it:
#   . "$KBGUI_XVFB_LIB"
# Every helper fails the scenario (exit 1, with the program's output) when
# what it waits for does not come.

# Starts a program with the display held open while it connects (x_hold.py).
X_HOLD="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/x_hold.py"
# fail, wait_line, find_window, ended_within, capture_settled (harness.sh).
# shellcheck source=tests/gui/xvfb/harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

APP_PID=
APP_OUT=

# start_app OUTFILE COMMAND [ARG...]: starts the program in the background,
# its output (standard output and error) in OUTFILE.
start_app() {
  APP_OUT=$1
  shift
  # Through x_hold.py: no server reset can turn the program away.
  "$X_HOLD" "$@" >"$APP_OUT" 2>&1 &
  APP_PID=$!
  HARNESS_OUT=$APP_OUT HARNESS_PID=$APP_PID HARNESS_LOGS=("$APP_OUT")
  trap 'stop_app' EXIT
}

stop_app() {
  [[ -n $APP_PID ]] && kill "$APP_PID" 2>/dev/null || true
  APP_PID= HARNESS_PID=
}

# xdotool key --window W KEYS...: a window that closes in answer to the
# press (a dialog ended by Return or Escape) is gone before the release
# reaches it, and xdotool stops with BadWindow, leaving the key held down at
# the server, where the next program's window would find it pressed. When
# the window is gone after a failed send, the keys are released at the
# server and the send counts as done.
XDOTOOL_BIN=$(type -P xdotool)
xdotool() {
  if [[ ${1:-} == key ]]; then
    local win= keys=() i args=("$@")
    for ((i = 1; i < ${#args[@]}; i++)); do
      case ${args[i]} in
        --window) win=${args[i + 1]}; ((i++)) ;;
        --delay | --repeat | --repeat-delay) ((i++)) ;;
        --*) ;;
        *) keys+=("${args[i]}") ;;
      esac
    done
    if [[ -n $win ]]; then
      "$XDOTOOL_BIN" "$@" 2>/dev/null && return 0
      if ! "$XDOTOOL_BIN" getwindowname "$win" >/dev/null 2>&1; then
        "$XDOTOOL_BIN" keyup "${keys[@]}" 2>/dev/null || true
        return 0
      fi
      return 1
    fi
  fi
  "$XDOTOOL_BIN" "$@"
}

# wait_exit [SECONDS]: waits for the program to end (30 s at most by
# default); fails when it does not or when it ends with a status other
# than 0.
wait_exit() {
  ended_within "${1:-30}" "$APP_PID" || fail "le programme ne s'est pas arrêté"
  wait "$APP_PID" || fail "le programme a échoué"
  APP_PID= HARNESS_PID=
}

# window_id TITLE-REGEX: the X id of the first window whose name matches.
window_id() {
  local id
  id=$(find_window "$1") || fail "fenêtre « $1 » introuvable"
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  echo "$id"
}

# shot WINDOW-ID FILE.png: a screenshot of the window once its frames have
# landed (capture_settled).
shot() {
  capture_settled "$1" "$2" || fail "capture de $2"
}

# pixel FILE.png X Y: the colour of one pixel as #RRGGBB.
pixel() {
  convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6 | sed 's/^/#/'
}

# shot_until WINDOW-ID FILE.png COMMAND [ARG...]: takes screenshots until
# `COMMAND [ARG...] FILE.png` succeeds (the X server may show a presented
# frame a little later on a busy machine); gives its last status. Bounded
# on the clock (10 s): on a loaded machine a frame can take seconds to come
# out, and a shot can be quick.
shot_until() {
  local wid=$1 file=$2 deadline=$((SECONDS + 10))
  shift 2
  while true; do
    shot "$wid" "$file"
    "$@" "$file" && return 0
    ((SECONDS < deadline)) || return 1
  done
}
