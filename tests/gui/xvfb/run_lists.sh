#!/usr/bin/env bash
# The lists demo under Xvfb (run by xvfb_run.sh), driven with xdotool as a
# user would; screenshots kept in SCREENSHOTS/.
#
#   xvfb_run.sh run_lists.sh DEMO SCREENSHOTS evenements
#       a menu opened and an item chosen, the Combo Box at the bottom edge
#       opening above itself, a Table sorted by its header and a row
#       chosen, TreeView nodes expanded, selected and collapsed: the exact
#       Selection, Expand and Collapse lines.
#   xvfb_run.sh run_lists.sh DEMO SCREENSHOTS vues THEME
#       the window at rest and with the menu open, in one theme.
set -euo pipefail
. "$KBGUI_XVFB_LIB"

DEMO=$1
SHOTS=$2
CASE=$3
THEME=${4:-linux}
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
OUT="$WORK/out"
trap 'stop_app; rm -rf "$WORK"' EXIT
start_app "$OUT" "$DEMO" --theme "$THEME"
wait_line pret
WID=$(window_id "Listes kbgui")

geometry() { awk -v n="$1" '$1 == "geometrie" && $2 == n { print $3, $4, $5, $6 }' "$OUT"; }

# click_in NAME DX DY [CLICKS]: clicks at (DX, DY) from the control's corner.
# No click waits for the one before it to be handled: the X server and the
# UI loop keep the order of the input.
click_in() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  xdotool mousemove --window "$WID" $((x + $2)) $((y + $3)) click --repeat "${4:-1}" --delay 80 1
}

# expect LINE: waits for the event line.
expect() { wait_line "$1"; }

case $CASE in
  evenements)
    # Menu: "Fichier" is the first title (x from 4); its third entry.
    click_in Menu 20 15
    wait_line "popup 1"
    shot "$WID" "$SHOTS/listes-menu-ouvert.png"
    read -r mx my mw mh <<<"$(geometry Menu)"
    xdotool mousemove --window "$WID" 40 $((my + mh + 2 + 4 + 30 * 2 + 15)) click 1
    expect $'Selection Menu 3 Fichier|Exporter PDF'

    # The Combo Box sits on the bottom edge: its popup opens above it.
    click_in Combo 30 15
    wait_line "popup 2"
    shot "$WID" "$SHOTS/listes-combo-ouvert.png"
    read -r cx cy cw ch <<<"$(geometry Combo)"
    # Five rows of 30 and 8 px: from cy + ch + 2 - 158 - 34 - 4.
    top=$((cy + ch + 2 - 158 - 34 - 4))
    xdotool mousemove --window "$WID" $((cx + 30)) $((top + 4 + 30 * 2 + 15)) click 1
    expect "Selection Combo 3 Bleu"

    # Table: a click on the header "Taille" sorts numbers before words,
    # then a press on the first row.
    click_in Table 160 12
    click_in Table 40 $((2 + 32 + 10))
    expect "Selection Table 1 Emma||Brest"
    shot "$WID" "$SHOTS/listes-table-triee.png"

    # TreeView: the triangle of "Documents" expands it, a press on "Images"
    # selects it (row 3), the triangle again collapses.
    click_in Arbre 12 15
    expect "Expand Arbre 0 Documents"
    click_in Arbre 80 $((2 + 30 * 2 + 15))
    expect "Selection Arbre 3 Documents|Images"
    click_in Arbre 30 $((2 + 30 + 15))
    expect "Expand Arbre 0 Documents|Notes"
    shot "$WID" "$SHOTS/listes-arbre.png"
    click_in Arbre 12 15
    expect "Collapse Arbre 0 Documents"
    ;;
  vues)
    shot "$WID" "$SHOTS/listes-$THEME.png"
    click_in Menu 20 15
    wait_line "popup 1"
    shot "$WID" "$SHOTS/listes-$THEME-menu.png"
    ;;
esac
xdotool key --window "$WID" Escape
stop_app
