# shellcheck shell=bash
# The waits every GUI test harness shares (sourced by lib.sh, demo_driver.sh,
# tests/exemples/lib.sh and tests/scripts/gui_actions.sh): for a line of the
# program's output, for a window, for its first frame, for a screenshot that
# holds still. Every wait is bounded by the clock, never by a count of
# tries: on a loaded machine one try (a window search, a screenshot) can
# take far longer than the pause between two, so a count bounds nothing.
# The bounds only catch a hang.
#
# A harness sets, when it knows them:
#   HARNESS_OUT   the file the program's standard output goes to (wait_line,
#                 wait_match)
#   HARNESS_LOGS  the files fail shows (an array; the program's outputs)
#   HARNESS_PID   the program: a wait for its output or its window gives up
#                 as soon as it has ended

HARNESS_OUT=${HARNESS_OUT:-}
HARNESS_PID=${HARNESS_PID:-}
[[ -v HARNESS_LOGS ]] || HARNESS_LOGS=()

# fail MESSAGE: ends the test in failure, with what the program wrote.
fail() {
  echo "ÉCHEC : $*" >&2
  local log shown=0
  for log in "${HARNESS_LOGS[@]}"; do
    [[ -s $log ]] || continue
    echo "--- $log (fin)" >&2
    tail -n 60 "$log" >&2
    shown=1
  done
  # Again after the program's output, which may be long: a log's end then
  # says why.
  ((shown)) && echo "ÉCHEC : $*" >&2
  exit 1
}

# The waits' clock, in microseconds of the wall clock. Not SECONDS: it
# counts whole seconds of the wall clock, so a bound of N seconds read on it
# can end just after N - 1 (a 2 s bound after barely more than one).
harness_clock() { echo "${EPOCHREALTIME//[!0-9]/}"; }
# harness_deadline SECONDS: the clock's reading SECONDS from now.
harness_deadline() { echo $(($(harness_clock) + $1 * 1000000)); }
# harness_before DEADLINE: true while the clock has not reached DEADLINE.
harness_before() { (($(harness_clock) < $1)); }

# wait_until SECONDS COMMAND [ARG...]: true once COMMAND succeeds, false
# when SECONDS have passed first (COMMAND is always tried at least once,
# and once more at the bound).
wait_until() {
  local deadline
  deadline=$(harness_deadline "$1")
  shift
  while true; do
    "$@" && return 0
    harness_before "$deadline" || { "$@"; return; }
    sleep 0.05 # the pause between two tries, not a wait for the condition
  done
}

# ended_within SECONDS PID: true once the process PID has ended, false when
# it still runs after SECONDS.
ended_within() { wait_until "$1" _ended "$2"; }
_ended() { ! kill -0 "$1" 2>/dev/null; }

# True while the program named by HARNESS_PID runs (or when there is none).
harness_running() { [[ -z $HARNESS_PID ]] || kill -0 "$HARNESS_PID" 2>/dev/null; }

# _output_has COUNT GREP-ARG...: HARNESS_OUT has COUNT lines grep selects.
_output_has() {
  local count=$1
  shift
  (($(grep -c "$@" "$HARNESS_OUT" 2>/dev/null || true) >= count))
}

# _wait_output WHAT SECONDS COUNT GREP-ARG...: the wait of wait_line and
# wait_match. A program that has ended gets one last look at its output.
_wait_output() {
  local what=$1 deadline count=$3
  deadline=$(harness_deadline "$2")
  shift 3
  while true; do
    _output_has "$count" "$@" && return 0
    if ! harness_running; then
      _output_has "$count" "$@" && return 0
      fail "le programme s'est arrêté avant $what"
    fi
    harness_before "$deadline" || fail "$what attendu"
    sleep 0.05
  done
}

# wait_line LINE [SECONDS]: waits until the program has written LINE, whole,
# on its output (30 s by default).
wait_line() { _wait_output "« $1 »" "${2:-30}" 1 -xF -- "$1"; }

# wait_match REGEX [COUNT] [SECONDS]: waits until COUNT lines (1 by default)
# of the program's output match the extended regular expression (30 s by
# default).
wait_match() { _wait_output "« $1 » (x${2:-1})" "${3:-30}" "${2:-1}" -E -- "$1"; }

# windows_matching [--onlyvisible] REGEX [FIRST]: the X ids of the windows
# whose name matches, one a line (only the first with FIRST set to 1);
# status 1 when there is none. The names are read with getwindowname and
# matched by bash: xdotool's own --name search misses titles that are not
# plain ASCII. xdotool's search stops with BadWindow when a window goes away
# while it walks the tree (a program's short-lived windows do): the callers
# ask again.
windows_matching() {
  local opts=
  if [[ $1 == --onlyvisible ]]; then
    opts=--onlyvisible
    shift
  fi
  local regex=$1 first=${2:-0} id name found=1
  # `command`: the binary itself, not a wrapper function a harness defines.
  # shellcheck disable=SC2086 # opts is empty or one option
  for id in $(command xdotool search $opts --name '' 2>/dev/null); do
    name=$(command xdotool getwindowname "$id" 2>/dev/null) || continue
    if [[ $name =~ $regex ]]; then
      echo "$id"
      found=0
      ((first)) && return 0
    fi
  done
  return $found
}

# find_window [--onlyvisible] REGEX [SECONDS]: the X id of the first window
# whose name matches the extended regular expression, once there is one
# (30 s at most by default); status 1 with nothing printed when none comes
# or when the program (HARNESS_PID) has ended first.
find_window() {
  local opts=
  if [[ $1 == --onlyvisible ]]; then
    opts=--onlyvisible
    shift
  fi
  local deadline
  deadline=$(harness_deadline "${2:-30}")
  while true; do
    # shellcheck disable=SC2086 # opts is empty or one option
    windows_matching $opts "$1" 1 && return 0
    harness_before "$deadline" && harness_running || return 1
    sleep 0.05
  done
}

# wait_window REGEX [SECONDS]: the X id of the shown window whose name
# matches (60 s at most by default); fails the test when none comes.
wait_window() {
  find_window --onlyvisible "$1" "${2:-60}" && return 0
  harness_running || fail "le programme s'est arrêté avant la fenêtre « $1 »"
  fail "fenêtre « $1 » introuvable"
}

# wait_no_window REGEX [SECONDS]: waits until no shown window matches (60 s
# at most by default).
wait_no_window() {
  wait_until "${2:-60}" _no_window "$1" || fail "la fenêtre « $1 » reste ouverte"
}
_no_window() { ! windows_matching --onlyvisible "$1" 1 >/dev/null; }

# wait_painted WINDOW-ID [SECONDS]: waits until the window shows more than
# two colours (60 s at most by default): its first frame has reached the
# server. Before that a capture shows black, or a box over its owner shows
# the owner and the screen's black through it: two colours.
wait_painted() {
  wait_until "${2:-60}" _painted "$1" || fail "la fenêtre $1 ne se dessine pas"
}
_painted() {
  # Bounded: import may hang once its window has gone.
  (($(timeout 20 import -window "$1" -format %k info: 2>/dev/null || echo 0) > 2))
}

# capture_settled WINDOW-ID FILE.png: a screenshot of the window once what it
# shows has stopped changing: two captures in a row with the same pixels,
# so that a frame still on its way to the server lands before the one kept.
# Status 1 when a capture fails. Bounded: a window that never holds still
# (a blinking caret) keeps its capture after 20 s.
capture_settled() {
  # Captured beside FILE, then renamed over it: FILE is never half written.
  local prev='' sum part="$2.$BASHPID.png" deadline
  deadline=$(harness_deadline 20)
  while true; do
    timeout 20 import -window "$1" "$part" || { rm -f "$part"; return 1; }
    sum=$(identify -format '%#' "$part") || { rm -f "$part"; return 1; }
    [[ $sum == "$prev" ]] && break
    harness_before "$deadline" || break
    prev=$sum
    sleep 0.05 # the pause between two captures, not a wait for the frame
  done
  mv -f "$part" "$2"
}
