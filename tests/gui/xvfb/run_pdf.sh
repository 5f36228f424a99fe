#!/usr/bin/env bash
# The PDF viewer under Xvfb (run by xvfb_run.sh), driven with xdotool as a
# user would; screenshots kept in SCREENSHOTS/.
#
#   xvfb_run.sh run_pdf.sh DEMO SCREENSHOTS vues
#       libtasn1.pdf with its thumbnails, then its outline: two screenshots
#       for a person to look at; End shows "36 / 36"; an outline row goes
#       to its page.
#   xvfb_run.sh run_pdf.sh DEMO SCREENSHOTS outils
#       a text selection dragged on the first page and copied with Ctrl+C
#       (read back with xclip), and a rectangle dragged with the Rectangle
#       tool (Change "rectangle").
#   xvfb_run.sh run_pdf.sh DEMO SCREENSHOTS pixels
#       the first page at 100 % against poppler's pdftoppm -r 72.
set -euo pipefail
. "$KBGUI_XVFB_LIB"

DEMO=$1
SHOTS=$2
CASE=$3
PDF=$(dpkg -L libtasn1-doc | grep '/libtasn1\.pdf$' | head -n1)
[[ -f $PDF ]] || fail "libtasn1.pdf introuvable (paquet libtasn1-doc)"
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
OUT="$WORK/out"
trap 'stop_app; rm -rf "$WORK"' EXIT

geometry() { awk -v n="$1" '$1 == "geometrie" && $2 == n { print $3, $4, $5, $6 }' "$OUT"; }

# click_in NAME DX DY: clicks at (DX, DY) from the part's corner.
click_in() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  xdotool mousemove --window "$WID" $((x + $2)) $((y + $3)) click 1
}

# drag_in NAME X1 Y1 X2 Y2: a left-button drag inside the part, paced as a
# hand moves (the pauses are part of the drag, not waits).
drag_in() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  xdotool mousemove --window "$WID" $((x + $2)) $((y + $3)) mousedown 1
  sleep 0.1
  xdotool mousemove --window "$WID" $((x + ($2 + $4) / 2)) $((y + ($3 + $5) / 2))
  sleep 0.1
  xdotool mousemove --window "$WID" $((x + $4)) $((y + $5))
  sleep 0.1
  xdotool mouseup 1
}

# text_copied: the clipboard, read into copied, holds more than ten
# characters.
text_copied() {
  copied=$(xclip -o -selection clipboard 2>/dev/null || true)
  [[ ${#copied} -gt 10 ]]
}

# What the program does with a click, a key or a drag comes after what it
# did with the input sent before: the X server and the UI loop keep their
# order, so an action needs no pause after the one before it.

case $CASE in
  vues)
    start_app "$OUT" "$DEMO" "$PDF"
    wait_line pret
    WID=$(window_id "PDF kbgui")
    wait_line "page 1 / 36"
    wait_line rendu # the thumbnails render after the page
    shot "$WID" "$SHOTS/pdf-libtasn1-vignettes.png"
    # The Outline tab: the right half of the tab strip.
    read -r sx sy sw sh <<<"$(geometry sidebar)"
    click_in sidebar $((sw * 3 / 4)) 14
    wait_line "onglet 1"
    shot "$WID" "$SHOTS/pdf-libtasn1-plan.png"
    # End on the page view goes to the last page.
    click_in pages 5 5
    xdotool key --window "$WID" End
    wait_line "page 36 / 36"
    # The fourth outline row goes to its page: a Selection of that page.
    # Rows of 30 pixels start 48 below the sidebar's top (tabs of 34, gaps).
    click_in sidebar 40 $((48 + 30 * 3 + 15))
    wait_until 5 grep -q '^Selection ' "$OUT" || true
    shot "$WID" "$SHOTS/pdf-libtasn1-plan-choisi.png"
    sel=$(grep '^Selection ' "$OUT" | tail -n1 | awk '{ print $2 }')
    [[ -n $sel && $sel -lt 36 ]] || fail "pas de Selection par le plan"
    ;;
  outils)
    start_app "$OUT" "$DEMO" "$PDF"
    wait_line pret
    WID=$(window_id "PDF kbgui")
    read -r px py pw ph <<<"$(geometry page1)"
    read -r vx vy vw vh <<<"$(geometry pages)"
    # A selection across the title block of page 1, then Ctrl+C.
    printf '' | xclip -selection clipboard
    # From "Libtasn1" (0.2, 0.285 of the page) to "library" (0.66, 0.31).
    drag_in pages $((px - vx + pw / 5)) $((py - vy + ph * 285 / 1000)) $((px - vx + pw * 66 / 100)) $((py - vy + ph * 31 / 100))
    xdotool key --window "$WID" ctrl+c
    copied=
    wait_until 5 text_copied || true
    shot "$WID" "$SHOTS/pdf-selection.png"
    [[ ${#copied} -gt 10 ]] || fail "Ctrl+C n'a rien copié"
    # What was copied is text of the first page (spaces aside).
    first=$(pdftotext -f 1 -l 1 "$PDF" - | tr -d ' \n\r\t')
    word=$(printf '%s' "$copied" | tr -s ' \n\r\t' '\n' | awk 'length($0) > 4' | head -n1)
    [[ -n $word && $first == *"$word"* ]] || fail "copie inattendue : $copied"
    # The Rectangle tool, then a drag on the page.
    click_in rectangle 10 10
    drag_in pages $((px - vx + pw / 4)) $((py - vy + ph / 2)) $((px - vx + pw / 2)) $((py - vy + ph * 2 / 3))
    wait_line "Change rectangle" 5
    shot "$WID" "$SHOTS/pdf-rectangle.png"
    ;;
  pixels)
    start_app "$OUT" "$DEMO" "$PDF" --zoom 1
    wait_line pret
    WID=$(window_id "PDF kbgui")
    read -r px py pw ph <<<"$(geometry page1)"
    [[ $pw == 612 && $ph == 792 ]] || fail "page 1 à 100 % : $pw x $ph"
    shot "$WID" "$WORK/fenetre.png"
    visible=$((ph))
    read -r vx vy vw vh <<<"$(geometry pages)"
    ((py + ph > vy + vh)) && visible=$((vy + vh - py))
    convert "$WORK/fenetre.png" -crop "${pw}x${visible}+${px}+${py}" +repage "$SHOTS/pdf-page1-100.png"
    pdftoppm -r 72 -f 1 -l 1 -png "$PDF" "$WORK/ref"
    convert "$WORK"/ref*.png -crop "${pw}x${visible}+0+0" +repage "$SHOTS/pdf-page1-pdftoppm.png"
    # Two renderers differ in antialiasing only: the mean absolute
    # difference stays small, and the ink sits in the same places.
    python3 - "$SHOTS/pdf-page1-100.png" "$SHOTS/pdf-page1-pdftoppm.png" <<'EOF' || fail "la page diffère de pdftoppm"
import subprocess, sys
def gray(path):
    raw = subprocess.run(["convert", path, "-colorspace", "Gray", "-depth", "8", "gray:-"],
                         check=True, capture_output=True).stdout
    return raw
a, b = gray(sys.argv[1]), gray(sys.argv[2])
if len(a) != len(b):
    sys.exit(f"sizes differ: {len(a)} {len(b)}")
mean = sum(abs(x - y) for x, y in zip(a, b)) / len(a)
ink_a = sum(1 for x in a if x < 128)
ink_b = sum(1 for x in b if x < 128)
both = sum(1 for x, y in zip(a, b) if x < 128 and y < 128)
print(f"mean difference {mean:.2f}/255, ink {ink_a} vs {ink_b}, shared {both}")
if mean > 6 or ink_b == 0 or both < 0.6 * max(ink_a, ink_b):
    sys.exit(1)
EOF
    ;;
  *)
    fail "cas inconnu : $CASE"
    ;;
esac
