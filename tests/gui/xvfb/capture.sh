# shellcheck shell=bash
# capture_settled for the GUI test harnesses (sourced by lib.sh and
# demo_driver.sh).

# capture_settled WINDOW-ID FILE.png: a screenshot of the window once what it
# shows has stopped changing: two captures in a row with the same pixels,
# so that a frame still on its way to the server lands before the one kept.
# Status 1 when a capture fails. Bounded: a window that never holds still
# (a blinking caret) keeps its 40th capture.
capture_settled() {
  # Captured beside FILE, then renamed over it: FILE is never half written.
  local prev='' sum part="$2.$BASHPID.png"
  for _ in $(seq 40); do
    # Bounded: import may hang once its window has gone.
    timeout 20 import -window "$1" "$part" || { rm -f "$part"; return 1; }
    sum=$(identify -format '%#' "$part") || { rm -f "$part"; return 1; }
    [[ $sum == "$prev" ]] && break
    prev=$sum
    sleep 0.05 # the pause between two captures, not a wait for the frame
  done
  mv -f "$part" "$2"
}
