#!/usr/bin/env bash
# Drives markdown_demo in a real X window with xdotool and xclip as a user
# would; run under gui/xvfb/xvfb_run.sh, which gives it an Xvfb of its own.
#
#   markdown_demo_test.sh BUILD DEMO liens       a click on each link gives
#                                                Selection 0 and its target;
#                                                a click beside gives nothing
#   markdown_demo_test.sh BUILD DEMO copie       Ctrl+C puts the source on
#                                                the clipboard
#   markdown_demo_test.sh BUILD DEMO defilement  wheel, keys and a drag of
#                                                the scroll bar move the page
#
# Screenshots are kept in BUILD/screenshots/.
set -euo pipefail

BUILD=$1
DEMO=$2
CASE=$3
SHOTS="$BUILD/screenshots"
mkdir -p "$SHOTS"
DEMO_WINDOW='Markdown kbgui'
# shellcheck source=tests/gui/xvfb/demo_driver.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../../xvfb/demo_driver.sh"

shot() {
  capture_settled "$WID" "$SHOTS/$1.png" || fail "capture de $1"
}

# The last scroll offset the demo reported.
offset() { grep '^defilement ' "$WORK/out" | tail -n1 | cut -d' ' -f2; }

# Waits until the offset satisfies the arithmetic test given ($o is the
# offset); the bound (10 s on the clock) only catches a hang.
wait_offset() {
  local o
  wait_until 10 _offset_is "$1" || fail "défilement $o : attendu $1"
}
# _offset_is EXPR: one reading of the offset, into the caller's o, makes
# EXPR true.
_offset_is() {
  o=$(offset)
  (($1))
}

case_liens() {
  start_demo --fonts dejavu
  shot markdown-xvfb-depart
  local n=0 x y url
  while read -r _ x y url; do
    xdotool mousemove --window "$WID" "$x" "$y" click 1
    n=$((n + 1))
    wait_match "^Selection 0 ${url//./\\.}\$"
    sleep 0.6  # clicks closer than 500 ms count as one multiple click
  done < <(grep '^lien ' "$WORK/out")
  ((n == 2)) || fail "$n liens au lieu de 2"
  # Beside the text, no event: the first link clicked after it gives the
  # next Selection, and nothing came between.
  xdotool mousemove --window "$WID" 300 330 click 1
  sleep 0.6  # not one multiple click with the next
  read -r _ x y url < <(grep -m1 '^lien ' "$WORK/out")
  xdotool mousemove --window "$WID" "$x" "$y" click 1
  wait_match "^Selection 0 ${url//./\\.}\$" 2
  (($(grep -c '^Selection' "$WORK/out") == 3)) || fail "un clic hors des liens a donné un événement"
}

# clipboard_filled: the clipboard, read into got, holds text.
clipboard_filled() {
  got=$(xclip -o -selection clipboard 2>/dev/null || true)
  [[ -n $got ]]
}

case_copie() {
  start_demo --fonts aucune
  shot markdown-xvfb-sans-police
  # The view takes the focus on a click, then Ctrl+C copies the source.
  xdotool mousemove --window "$WID" 300 330 click 1
  xdotool key ctrl+c
  local want got=
  want=$(grep '^source ' "$WORK/out" | cut -d' ' -f2)
  wait_until 3 clipboard_filled || true
  [[ ${got:0:20} == "# Guide de démarrage" ]] || fail "presse-papiers: ${got:0:40}"
  # xclip drops the final line feed; the lengths agree to within it.
  local len
  len=$(printf '%s' "$got" | wc -c)
  ((len == want || len + 1 == want)) || fail "presse-papiers de $len octets, source de $want"
}

case_defilement() {
  start_demo --fonts dejavu
  wait_match '^defilement 0$'
  xdotool mousemove --window "$WID" 200 200
  xdotool click 5  # wheel towards the user: down the page
  wait_offset 'o > 0'
  local down
  down=$(offset)
  xdotool click 4
  wait_offset 'o == 0'
  xdotool mousemove --window "$WID" 300 330 click 1  # focus
  xdotool key End
  wait_offset 'o > down'
  local end
  end=$(offset)
  shot markdown-xvfb-fin
  xdotool key Home
  wait_offset 'o == 0'
  xdotool key Page_Down
  wait_offset 'o > 0'
  xdotool key Home
  wait_offset 'o == 0'
  # One line down, to know the step of Up below.
  xdotool key Down
  wait_offset 'o > 0'
  local line
  line=$(offset)
  xdotool key Home
  wait_offset 'o == 0'
  # Drag the scroll bar's thumb from the top of the track to its bottom.
  local bx by bw bh
  read -r _ bx by bw bh < <(grep '^barre ' "$WORK/out")
  xdotool mousemove --window "$WID" $((bx + bw / 2)) $((by + 8)) mousedown 1
  xdotool mousemove --window "$WID" $((bx + bw / 2)) $((by + bh / 2))
  wait_offset 'o > 0'
  xdotool mousemove --window "$WID" $((bx + bw / 2)) $((by + bh + 40))
  wait_offset "o == $end"
  xdotool mouseup 1
  shot markdown-xvfb-glisse
  # After the release, moving the pointer no longer scrolls: Up, handled
  # after the move, goes one line up from the end, not from the top.
  xdotool mousemove --window "$WID" $((bx + bw / 2)) $((by + 10))
  xdotool key Up
  wait_offset "o != $end"
  (($(offset) == end - line)) || fail "le défilement suit encore le pointeur ($(offset) au lieu de $((end - line)))"
}

case "$CASE" in
  liens) case_liens ;;
  copie) case_copie ;;
  defilement) case_defilement ;;
  *) fail "cas inconnu: $CASE" ;;
esac
echo "ok"
