#!/usr/bin/env bash
# Drives the GUI core's demo window under an Xvfb of its own: clicks and
# keys by xdotool, screenshots by ImageMagick's import, pixel checks by
# convert. Xvfb picks a free display (-displayfd), so ctest can run this
# beside other GUI tests. Screenshots go to SCREENSHOTS/xvfb_*.png.
#
#   run_focus.sh DEMO SCREENSHOTS
set -euo pipefail

DEMO=$1
SHOTS=$2
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
XVFB_PID=
DEMO_PID=
cleanup() {
  [[ -n $DEMO_PID ]] && kill "$DEMO_PID" 2>/dev/null || true
  [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "ÉCHEC : $*" >&2
  echo "--- sortie de la démo" >&2
  cat "$WORK/out" >&2 || true
  exit 1
}

# Xvfb writes the display number it chose on descriptor 3.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do
  [[ -s $WORK/display ]] && break
  sleep 0.1
done
[[ -s $WORK/display ]] || fail "Xvfb n'a pas démarré: $(cat "$WORK/xvfb.log")"
export DISPLAY=":$(head -n1 "$WORK/display")"
unset WAYLAND_DISPLAY
export SDL_VIDEO_DRIVER=x11

"$DEMO" >"$WORK/out" 2>&1 &
DEMO_PID=$!

# Waits until the demo has printed the line.
wait_line() {
  for _ in $(seq 200); do
    grep -qx "$1" "$WORK/out" && return 0
    kill -0 "$DEMO_PID" 2>/dev/null || fail "la démo s'est arrêtée avant « $1 »"
    sleep 0.05
  done
  fail "« $1 » attendu"
}

# The colour of one pixel of a screenshot, as #RRGGBB.
pixel() {
  convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6 | sed 's/^/#/'
}

shot() {
  sleep 0.2  # the presented frame reaches the X server
  import -window "$WID" "$SHOTS/xvfb_$1.png"
}

wait_line pret
WID=$(timeout 10 xdotool search --sync --name "kbgui" | head -n1 || true)
[[ -n $WID ]] || fail "fenêtre introuvable"
xdotool windowfocus --sync "$WID" 2>/dev/null || true

shot initial
SIZE=$(identify -format "%wx%h" "$SHOTS/xvfb_initial.png")
[[ $SIZE == 420x240 ]] || fail "capture de $SIZE au lieu de 420x240"
[[ $(pixel "$SHOTS/xvfb_initial.png" 2 2) == "#FAFAFA" ]] || fail "fond de fenêtre"

# A click on "Deux" (the second cell of the first row) focuses it.
xdotool mousemove --window "$WID" 110 29 click 1
wait_line "focus Deux"
shot clic
DEUX_X=$(python3 - "$SHOTS/xvfb_clic.png" <<'PY'
import subprocess, sys
# The focused cell is filled with the selection colour: find its first
# column on the middle of the first row.
out = subprocess.run(["convert", sys.argv[1], "-crop", "420x1+0+29", "txt:-"],
                     capture_output=True, text=True, check=True).stdout
for line in out.splitlines()[1:]:
    pos, _, rest = line.partition(":")
    if "#DAE7F9" in rest.upper():
        print(pos.split(",")[0]); break
PY
)
[[ -n $DEUX_X ]] || fail "la case choisie n'a pas la couleur de sélection"
(( DEUX_X > 60 && DEUX_X < 140 )) || fail "case choisie à x=$DEUX_X"

# Tab moves on to "Trois", Shift+Tab twice back to "Un".
xdotool key --clearmodifiers Tab
wait_line "focus Trois"
shot tab
[[ $(pixel "$SHOTS/xvfb_tab.png" 110 29) != "#DAE7F9" ]] || fail "Deux garde l'aspect choisi"
xdotool key --clearmodifiers shift+Tab shift+Tab
wait_line "focus Un"
shot shift_tab

xdotool key --clearmodifiers Escape
for _ in $(seq 100); do
  kill -0 "$DEMO_PID" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$DEMO_PID" 2>/dev/null && fail "Échap n'a pas fermé la démo"
wait "$DEMO_PID" || fail "la démo a échoué"
DEMO_PID=
echo ok
