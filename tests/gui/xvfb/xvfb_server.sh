# Sourced by the runners that give a command an X server of its own
# (xvfb_run.sh here, tests/webview/xvfb_run.sh).
#
# start_xvfb SCREEN FOLDER [ARG...]: starts Xvfb with the screen WxHxDEPTH
# and the extra arguments, on a display it chooses itself (-displayfd: any
# number of runners side by side), listening on no TCP port, its log in
# FOLDER/xvfb.log; sets XVFB_PID and exports DISPLAY once the server
# accepts clients. Ends the script when the server does not start. The
# caller stops XVFB_PID when it ends.
start_xvfb() {
  local screen=$1 folder=$2
  shift 2
  # Xvfb writes the number of the display it took on descriptor 3.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp "$@" 3>"$folder/display" 2>"$folder/xvfb.log" &
  XVFB_PID=$!
  # Servers started side by side race for the same free display and the
  # losers try the next one; on a machine loaded far past its cores that can
  # take tens of seconds. The bound only catches a server that never comes up.
  for _ in $(seq 600); do
    [[ -s $folder/display ]] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ! -s $folder/display ]]; then
    echo "ÉCHEC : Xvfb n'a pas démarré" >&2
    cat "$folder/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$folder/display")"
}
