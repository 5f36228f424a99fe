#!/usr/bin/env bash
# The PDF viewer under Xvfb (run by xvfb_run.sh), used with the mouse and
# the keys as a user would; screenshots kept in SCREENSHOTS/.
#   xvfb_run.sh run_pdf_viewer.sh DEMO WM_CLOSE SCREENSHOTS PDF
set -euo pipefail
. "$KBGUI_XVFB_LIB"

DEMO=$1
WM_CLOSE=$2
SHOTS=$3
PDF=$4
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
trap 'stop_app; rm -rf "$WORK"' EXIT

OUT="$WORK/out"
ERR="$WORK/err"
# Standard error apart: it must stay empty, also at exit.
start_app "$OUT" bash -c 'exec "$0" "$1" 2>"$2"' "$DEMO" "$PDF" "$ERR"
wait_line pret 30
# The mapped window only: the name alone could also match a window that is
# not shown, which a close request cannot reach.
WID=$(find_window --onlyvisible "^Visionneuse PDF$" 10) || fail "fenêtre « Visionneuse PDF » introuvable"
NAME=$(basename "$PDF")

# click WORD: a left click in the middle of the tool button of that word.
click() {
  local x y w h
  read -r x y w h <<<"$(awk -v n="$1" '$1 == "geometrie" && $2 == n { print $3, $4, $5, $6; exit }' "$OUT")"
  [[ -n $x ]] || fail "pas de bouton $1"
  xdotool mousemove --window "$WID" $((x + w / 2)) $((y + h / 2)) click 1
}

# mark: remembers how far the output goes, so that wait_state looks only
# at what comes after the next action.
SEEN=0
mark() { SEEN=$(wc -l <"$OUT"); }

# wait_state PATTERN: waits for an "etat" line matching the extended regex,
# printed since the last mark (10 s at most).
wait_state() { wait_until 10 _state_seen "$1" || fail "état « $1 » attendu"; }
_state_seen() { tail -n +$((SEEN + 1)) "$OUT" | grep -qE "^etat .*$1"; }

# act WORD PATTERN: clicks the tool button WORD and waits for the state.
act() {
  mark
  click "$1"
  wait_state "$2"
}

wait_line "evenement change 0 open"
# Drawn with every page and thumbnail in view rendered.
wait_state "page=1 / 36 outil=Select .* rendu=1 statut=$NAME   ·   tool: Select$"
shot "$WID" "$SHOTS/pdf-visionneuse-pages.png"

# Keys go to the page view once it has the focus: End, then Home.
read -r px py pw ph <<<"$(awk '$1 == "geometrie" && $2 == "pageview" { print $3, $4, $5, $6; exit }' "$OUT")"
act hand "outil=Hand"  # so that the click that focuses the view only pans
xdotool mousemove --window "$WID" $((px + pw - 30)) $((py + ph / 2)) click 1
mark
xdotool key --window "$WID" End
wait_state "page=36 / 36"
mark
xdotool key --window "$WID" Home
wait_state "page=1 / 36"

# The toolbar: navigation, tools, zoom, sidebar.
act last "page=36 / 36"
act first "page=1 / 36"
act next "page=2 / 36"
act prev "page=1 / 36"
act select "outil=Select"
act rectangle "outil=Rectangle .*tool: Rectangle$"
act actual "zoom=100 %"
act zoomIn "zoom=125 %"
act zoomOut "zoom=100 %"
act sidebar "barre=0"
act sidebar "barre=1"

# The page button asks for a page number in a box of its own.
mark
click goto
GOTO=$(window_id "^Go to Page$")
wait_line "dialogue Go to Page"
xdotool key --window "$GOTO" ctrl+a
xdotool type --window "$GOTO" "12"
xdotool key --window "$GOTO" Return
wait_state "page=12 / 36"

# A page edit is reported, and the status line says the file is modified.
mark
click rotate
wait_line "evenement change 0 rotate"
wait_state "statut=$NAME \(modified\)   ·   tool: Rectangle$"

# The information box.
click info
INFO=$(window_id "^Document Information$")
wait_line "dialogue Document Information"
shot "$INFO" "$SHOTS/pdf-visionneuse-info.png"
xdotool key --window "$INFO" Return
wait_line "fin dialogue Document Information"

# Closing while pages render (zoomed in, so every page is asked for anew):
# the program ends with status 0 and nothing on standard error.
click zoomIn
click zoomIn
kill -0 "$APP_PID" 2>/dev/null || fail "le programme s'est arrêté avant la fermeture"
"$WM_CLOSE" "$WID" || fail "fermeture de la fenêtre $WID"
wait_exit 20
[[ -s $ERR ]] && fail "sortie d'erreur non vide : $(cat "$ERR")"
grep -qx fin "$OUT" || fail "« fin » attendu"
echo "visionneuse PDF : ok"
