#!/usr/bin/env bash
# The GUI core's demo window under Xvfb (run by xvfb_run.sh): a click
# focuses a cell, Tab and Shift+Tab move the focus, Escape closes; each
# step is checked on a screenshot kept in SCREENSHOTS/xvfb_*.png.
#
#   xvfb_run.sh run_focus.sh DEMO SCREENSHOTS
set -euo pipefail
. "$KBGUI_XVFB_LIB"

DEMO=$1
SHOTS=$2
mkdir -p "$SHOTS"
OUT=$(mktemp)
start_app "$OUT" "$DEMO"
trap 'stop_app; rm -f "$OUT"' EXIT  # after start_app, which sets its own

wait_line pret
WID=$(window_id "kbgui")

# The x of the first pixel of the selection colour on the middle row of the
# first cells, or nothing.
selected_x() {
  python3 - "$1" <<'PY'
import subprocess, sys
out = subprocess.run(["convert", sys.argv[1], "-crop", "420x1+0+29", "txt:-"],
                     capture_output=True, text=True, check=True).stdout
for line in out.splitlines()[1:]:
    pos, _, rest = line.partition(":")
    if "#DAE7F9" in rest.upper():
        print(pos.split(",")[0])
        break
PY
}
is_background() { [[ $(pixel "$1" 2 2) == "#FAFAFA" ]]; }
deux_selected() {
  local x
  x=$(selected_x "$1")
  [[ -n $x ]] && ((x > 60 && x < 140))
}
deux_released() { [[ $(pixel "$1" 110 29) != "#DAE7F9" ]]; }
un_selected() { [[ $(pixel "$1" 16 20) == "#DAE7F9" ]]; }

shot_until "$WID" "$SHOTS/xvfb_initial.png" is_background || fail "fond de fenêtre"
SIZE=$(identify -format "%wx%h" "$SHOTS/xvfb_initial.png")
[[ $SIZE == 420x240 ]] || fail "capture de $SIZE au lieu de 420x240"

# A click on "Deux" (second cell of the first row) focuses it: the cell
# takes the selection colour.
xdotool mousemove --window "$WID" 110 29 click 1
wait_line "focus Deux"
shot_until "$WID" "$SHOTS/xvfb_clic.png" deux_selected ||
  fail "la case Deux n'a pas la couleur de sélection"

# Tab moves on to "Trois"; Shift+Tab twice comes back to "Un".
xdotool key --clearmodifiers Tab
wait_line "focus Trois"
shot_until "$WID" "$SHOTS/xvfb_tab.png" deux_released || fail "Deux garde l'aspect choisi"
xdotool key --clearmodifiers shift+Tab shift+Tab
wait_line "focus Un"
shot_until "$WID" "$SHOTS/xvfb_shift_tab.png" un_selected || fail "Un n'a pas pris le focus"

xdotool key --clearmodifiers Escape
wait_exit
echo ok
