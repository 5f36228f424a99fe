# Sourced by the runners that give a command an X server of its own
# (xvfb_run.sh here, tests/webview/xvfb_run.sh, tests/exemples/run_exemple.sh).
#
# start_xvfb SCREEN FOLDER [ARG...]: starts Xvfb with the screen WxHxDEPTH
# and the extra arguments on a display of its own, listening on no TCP
# port, its log in FOLDER/xvfb.log; sets XVFB_PID and exports DISPLAY once a
# client has connected. Ends the script when no server comes up. The caller
# stops XVFB_PID when it ends.
#
# The server resets when its last client leaves, as X servers do; the
# runners start programs through x_hold.py so that no reset can turn a
# program away while it connects.
#
# Each server takes a display number drawn at random far above the ones
# desktops use, rather than letting Xvfb scan upwards from 0 (-displayfd
# alone), where servers started side by side try each other's numbers one
# after the other. A number already taken, or lost to another runner in the
# same instant, just means another draw (twenty draws at most: a count of
# draws, not a wait). The server is ready when a client
# (xdotool) has connected to it, not merely when it says so.
start_xvfb() {
  local screen=$1 folder=$2
  shift 2
  local attempt number ready deadline
  for attempt in $(seq 20); do
    number=$((1000 + (RANDOM * 32768 + RANDOM) % 50000))
    [[ -e /tmp/.X$number-lock || -e /tmp/.X11-unix/X$number ]] && continue
    # -displayfd with an explicit number: the server writes it once ready.
    Xvfb ":$number" -displayfd 3 -screen 0 "$screen" -nolisten tcp "$@" \
      3>"$folder/display" 2>>"$folder/xvfb.log" &
    XVFB_PID=$!
    ready=
    # The bound only catches a server that never comes up (tens of seconds
    # on a machine loaded far past its cores). It is on the clock, as the
    # waits of harness.sh are, which this file runs before: a try (a client
    # connecting) can take far longer than the pause on a loaded machine.
    # Microseconds: SECONDS counts whole seconds of the wall clock.
    deadline=$((${EPOCHREALTIME//[!0-9]/} + 60000000))
    while true; do
      kill -0 "$XVFB_PID" 2>/dev/null || break
      if [[ -s $folder/display ]] && DISPLAY=":$number" xdotool getdisplaygeometry >/dev/null 2>&1; then
        ready=1
        break
      fi
      ((${EPOCHREALTIME//[!0-9]/} < deadline)) || break
      sleep 0.1
    done
    if [[ -n $ready ]]; then
      export DISPLAY=":$number"
      return 0
    fi
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
    : >"$folder/display"
  done
  echo "ÉCHEC : Xvfb n'a pas démarré" >&2
  cat "$folder/xvfb.log" >&2
  exit 1
}
