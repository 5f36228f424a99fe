#!/usr/bin/env bash
# The Grid demo under Xvfb (run by xvfb_run.sh), driven with xdotool as a
# user would: a double click opens the editor, typing and Return give
# Change, Down gives Validate with the row's cells, Insert and Delete add
# and remove rows in manual fill mode, a header click sorts, a header drag
# of more than 6 px moves the column. Screenshots kept in SCREENSHOTS/.
#
#   xvfb_run.sh run_grid.sh DEMO SCREENSHOTS
set -euo pipefail
. "$KBGUI_XVFB_LIB"

DEMO=$1
SHOTS=$2
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
OUT="$WORK/out"
trap 'stop_app; rm -rf "$WORK"' EXIT
start_app "$OUT" "$DEMO"
wait_line pret
WID=$(window_id "Grille kbgui")
read -r _ GX GY GW GH <<<"$(grep '^geometrie' "$OUT")"

# Inside the grid: the header from y 2 to 36, rows of 30 below it;
# columns Nom 2..162, Quantite 162..282, Date 282..422.
at() { xdotool mousemove --window "$WID" $((GX + $1)) $((GY + $2)); }
row_y() { echo $((36 + 30 * ($1 - 1) + 15)); }
expect() { wait_line "$1" 5; }
# No action waits for the one before it to be handled: the X server and
# the UI loop keep the order of the input, so a key typed after a double
# click reaches the editor that click opened.

# Double click, type, Return: one Change with the row, the text, the column.
at 40 "$(row_y 1)"
xdotool click --repeat 2 --delay 80 1
expect "Selection 1 1 Pommes|12|20240131"
xdotool type --delay 40 "Kiwi"
shot "$WID" "$SHOTS/grille-edition.png"
xdotool key Return
expect "Change 1 1 Kiwi"
# Down leaves the modified row: Validate with its cells joined by tabs.
xdotool key Down
expect "Validate 1 0 Kiwi|12|20240131"
expect "Selection 2 1 Poires|3|20240204"

# Manual fill mode: Insert appends a row and opens its first text cell.
xdotool key Insert
expect "Change 4 0 insert"
xdotool type --delay 40 "Melon"
xdotool key Return
expect "Change 4 1 Melon"
shot "$WID" "$SHOTS/grille-insertion.png"
# Delete removes the selected (new) row.
xdotool key Delete
expect "Change 0 0 delete 1"

# A click on the "Quantite" header sorts by it: Poires (3) comes first.
at 200 15
xdotool click 1
at 40 "$(row_y 1)"
xdotool click 1
expect "Selection 1 1 Poires|3|20240204"
shot "$WID" "$SHOTS/grille-triee.png"

# Dragging the "Nom" header onto "Date" moves it last: the first column
# shown is then Quantite (column 2). The pauses pace the drag as a hand
# would.
at 40 15
xdotool mousedown 1
sleep 0.1
at 60 15
sleep 0.1
at 350 15
sleep 0.1
xdotool mouseup 1
at 40 "$(row_y 2)"
xdotool click 1
expect "Selection 2 2 Kiwi|12|20240131"
shot "$WID" "$SHOTS/grille-colonne-deplacee.png"
stop_app
