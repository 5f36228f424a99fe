#!/usr/bin/env bash
# The range and container demo under Xvfb (run by xvfb_run.sh), driven with
# xdotool as a user would: a Splitter drag, Tab headers by click and
# arrows, the Panel's wheel and thumb drag, and an Image fitted in its box,
# checked on the pixels of a screenshot kept in SCREENSHOTS/.
#
#   xvfb_run.sh run_range.sh DEMO SCREENSHOTS
set -euo pipefail
. "$KBGUI_XVFB_LIB"

DEMO=$1
SHOTS=$2
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
# 400 x 100: red left half, blue right half.
convert -size 200x100 xc:red -size 200x100 xc:blue +append BMP3:"$WORK/image.bmp"
start_app "$WORK/out" "$DEMO" "$WORK/image.bmp"
trap 'stop_app; rm -rf "$WORK"' EXIT

wait_line pret
WID=$(window_id "Plages kbgui")
geometry() { awk -v n="$1" '$1 == "geometrie" && $2 == n { print $3, $4, $5, $6 }' "$WORK/out"; }
header() { awk -v n="$1" '$1 == "entete" && $2 == n { print $3, $4, $5, $6 }' "$WORK/out"; }
changes() { grep -c "^Change $1 " "$WORK/out" || true; }
# changes_reach NAME N: the control has sent at least N Changes.
changes_reach() { (($(changes "$1") >= $2)); }
# scrolls_reach N: the Panel has reported at least N offsets.
scrolls_reach() { (($(grep -c '^defilement' "$WORK/out" || true) >= $1)); }

# The pauses inside a drag pace it as a hand would; elsewhere no action
# waits for the one before it: the X server and the UI loop keep the order
# of the input.

# --- Splitter: one drag, one Change, when it ends, within 0.05..0.95.
read -r x y w h <<<"$(geometry Separateur)"
bar=$((x + (w - 6) / 2 + 3))
xdotool mousemove --window "$WID" "$bar" $((y + h / 2)) mousedown 1
sleep 0.1
xdotool mousemove --window "$WID" $((bar + 40)) $((y + h / 2))
sleep 0.1
xdotool mousemove --window "$WID" $((x + w + 200)) $((y + h / 2))
sleep 0.1
(($(changes Separateur) == 0)) || fail "Change du séparateur avant la fin du glissement"
xdotool mouseup 1
wait_until 5 changes_reach Separateur 1 || true
(($(changes Separateur) == 1)) || fail "$(changes Separateur) Change du séparateur au lieu d'un"
pos=$(awk '$1 == "Change" && $2 == "Separateur" { print $4 }' "$WORK/out")
python3 -c "import sys; p = float(sys.argv[1]); sys.exit(0 if 0.05 <= p <= 0.95 else 1)" "$pos" ||
  fail "position du séparateur $pos"

# --- Tab: a click on the second header, then the arrows.
read -r x y w h <<<"$(header 2)"
xdotool mousemove --window "$WID" $((x + w / 2)) $((y + h / 2)) click 1
wait_line "Change Onglets 2 Options"
xdotool key --clearmodifiers Right
wait_line "Change Onglets 3 Aide"
xdotool key --clearmodifiers Right  # the last page: used, nothing sent
xdotool key --clearmodifiers Left
# "Change Onglets 2 Options" is already there from the click: wait for the
# third Change itself.
wait_until 30 changes_reach Onglets 3 || true
last=$(grep "^Change Onglets " "$WORK/out" | tail -n1)
[[ $last == "Change Onglets 2 Options" ]] || fail "dernier Change des onglets : $last"
(($(changes Onglets) == 3)) || fail "$(changes Onglets) Change des onglets au lieu de 3"

# --- Panel: a wheel notch down scrolls 40 px, then a thumb drag.
read -r x y w h <<<"$(geometry Panneau)"
xdotool mousemove --window "$WID" $((x + 100)) $((y + 60))
xdotool click 5
wait_until 5 grep -q '^defilement 0 40 ' "$WORK/out" || true
grep -q '^defilement 0 40 ' "$WORK/out" || fail "la molette n'a pas défilé de 40 px"
read -r _ sx sy tx ty tw th <<<"$(grep '^defilement' "$WORK/out" | tail -n1)"
xdotool mousemove --window "$WID" $((tx + tw / 2)) $((ty + th / 2))
xdotool mousedown 1
sleep 0.1
xdotool mousemove --window "$WID" $((tx + tw / 2)) $((ty + th / 2 + 40))
sleep 0.1
xdotool mouseup 1
wait_until 5 scrolls_reach 2 || true
read -r _ sx sy _ <<<"$(grep '^defilement' "$WORK/out" | tail -n1)"
((sy > 40)) || fail "le glissement du pouce n'a pas défilé (décalage $sy)"

# --- Image: 400 x 100 fitted in 200 x 100 shows 200 x 50, centred.
xdotool mousemove --window "$WID" 630 330
read -r x y w h <<<"$(geometry Image)"
image_ok() {
  [[ $(pixel "$1" $((x + 10)) $((y + 30))) == "#FF0000" &&
     $(pixel "$1" $((x + 190)) $((y + 70))) == "#0000FF" &&
     $(pixel "$1" $((x + 10)) $((y + 20))) != "#FF0000" &&
     $(pixel "$1" $((x + 190)) $((y + 80))) != "#0000FF" ]]
}
shot_until "$WID" "$SHOTS/xvfb_plages.png" image_ok || fail "image non ajustée en 200 x 50"
echo ok
