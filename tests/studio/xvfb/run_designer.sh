#!/usr/bin/env bash
# The report designer under Xvfb (run by xvfb_run.sh), driven with xdotool
# as a user would: "texte" dragged from the palette onto the "ligne" band
# lands where it was dropped, selected, with one Change; a click on the
# palette's "rectangle" row adds one more; the window with the palette
# beside the canvas is kept in SCREENSHOTS/ for a person to look at.
#
#   xvfb_run.sh run_designer.sh DEMO SCREENSHOTS
set -euo pipefail
. "$KBGUI_XVFB_LIB"

DEMO=$1
SHOTS=$2
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
start_app "$WORK/out" "$DEMO"
trap 'stop_app; rm -rf "$WORK"' EXIT

wait_line pret
WID=$(window_id "Concepteur d'etats")
geometry() { awk -v n="$1" '$1 == "geometrie" && $2 == n { print $3, $4, $5, $6 }' "$WORK/out"; }
body() { awk -v n="$1" '$1 == "corps" && $2 == n { print $3, $4, $5, $6 }' "$WORK/out"; }
# changes_reach N: the designer has sent at least N Changes.
changes_reach() { (($(grep -c '^Change$' "$WORK/out" || true) >= $1)); }

# --- Drag "texte" (row 5: rows of 32 px from 4 px) onto the middle of "ligne".
read -r px py pw ph <<<"$(geometry Palette)"
row_y=$((py + 4 + 5 * 32 + 16))
read -r bx by bw bh <<<"$(body ligne)"
tx=$((bx + 300))
ty=$((by + bh / 2))
# The X server hands the press, the four moves and the release over in
# order: no pause between them is needed.
xdotool mousemove --window "$WID" $((px + 80)) "$row_y" mousedown 1
for step in 1 2 3 4; do
  xdotool mousemove --window "$WID" $((px + 80 + (tx - px - 80) * step / 4)) $((row_y + (ty - row_y) * step / 4))
done
xdotool mouseup 1
wait_line Change
# The item's top-left corner: 2 mm left of and 1 mm above the pointer, to
# halves, inside the 7 mm band (at most 5 mm down).
want_x=$(python3 -c "import sys; v = max(($tx - $bx) / 3 - 2, 0); print(f'{round(2 * v) / 2:g}')")
want_y=$(python3 -c "import sys; v = min(max(($ty - $by) / 3 - 1, 0), 5); print(f'{round(2 * v) / 2:g}')")
wait_line "elements ligne 3 $want_x $want_y"
grep -q '^Selection texte' "$WORK/out" || fail "le nouvel élément n'a pas été sélectionné"

# --- A click on "rectangle" (row 7) adds it to the selected item's band.
xdotool mousemove --window "$WID" $((px + 80)) $((py + 4 + 7 * 32 + 16)) click 1
wait_until 5 changes_reach 2 || true
(($(grep -c '^Change$' "$WORK/out") == 2)) || fail "un clic sur « rectangle » n'a rien ajouté"
grep -q '^elements ligne 4 ' "$WORK/out" || fail "le rectangle n'est pas dans la bande « ligne »"

# --- Screenshot: the selection's blue outline shows on the canvas.
xdotool mousemove --window "$WID" 600 380
read -r cx cy cw ch <<<"$(geometry Canevas)"
has_blue() {
  convert "$1" -crop "${cw}x${ch}+${cx}+${cy}" +repage -fill black +opaque "#3B82F6" -format "%[fx:mean>0]" info: |
    grep -q 1
}
shot_until "$WID" "$SHOTS/xvfb_concepteur_etats.png" has_blue || fail "pas de sélection visible"
echo ok
