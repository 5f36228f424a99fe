#!/usr/bin/env bash
# Runs the toolkit demo in real X windows and drives it with xdotool as a
# user would; run under tests/gui/xvfb/xvfb_run.sh, which starts an Xvfb of
# its own for it.
#
#   demo_test.sh BUILD DEMO WM_CLOSE principal
#       clicks, keys, the click count and modifiers as SDL reports them
#       under X, the Label's pixels, a close request, exit status 0 and an
#       empty standard error.
#   demo_test.sh BUILD DEMO WM_CLOSE couleurs THEME...
#       the Buttons' faces at rest, hovered, pressed and grayed, read on
#       screenshots and compared with the theme's colours, for each theme in
#       turn in one run of the demo (it takes the next theme on its
#       standard input).
#
# Screenshots are kept in BUILD/screenshots/.
set -euo pipefail

BUILD=$1
DEMO=$2
WM_CLOSE=$3
CASE=$4
SHOTS="$BUILD/screenshots"
mkdir -p "$SHOTS"
DEMO_WINDOW=kbgui
# shellcheck source=tests/gui/xvfb/demo_driver.sh
. "$(dirname "${BASH_SOURCE[0]}")/../xvfb/demo_driver.sh"

# geometry NAME -> "x y w h" of the control, as the demo printed it last.
geometry() {
  awk -v n="$1" '$1 == "geometrie" && $2 == n { g = $3 " " $4 " " $5 " " $6 } END { print g }' "$WORK/out"
}

# Moves the pointer to the middle of a control.
point_at() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  xdotool mousemove --window "$WID" $((x + w / 2)) $((y + h / 2))
}

shot() {
  capture_settled "$WID" "$SHOTS/$1.png" || fail "capture de $1"
}

# The colour "RRGGBB" of one pixel of a screenshot.
pixel() {
  convert "$SHOTS/$1.png" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n 2p | grep -o '#[0-9A-F]\{6\}' | tr -d '#'
}

# The face of a button: left of its caption, clear of a focus ring.
face_of() {
  local x y w h
  read -r x y w h <<<"$(geometry "$2")"
  pixel "$1" $((x + 12)) $((y + h / 2))
}

close_demo() {
  "$WM_CLOSE" "$WID"
  wait_match '^WindowClose Fenetre$'
  local status=0
  wait "$DEMO_PID" || status=$?
  DEMO_PID=
  ((status == 0)) || fail "le programme a fini avec le statut $status"
  grep -q '^fin$' "$WORK/out" || fail "runApplication n'est pas revenu"
  [[ ! -s $WORK/err ]] || fail "le programme a écrit sur l'erreur standard"
}

# The Label's pixels in a screenshot.
label_crop() {
  local x y w h
  read -r x y w h <<<"$(geometry Compteur)"
  convert "$SHOTS/$1.png" -crop "${w}x${h}+$x+$y" +repage "$WORK/$2.png"
}

same_image() { [[ $(compare -metric AE "$1" "$2" null: 2>&1 || true) == 0 ]]; }

# Takes screenshots NAME until the Label's pixels equal those of the file
# given (the handler has changed the Label, but the frame may not be out).
# Bounded in time rather than in shots: on a loaded machine a frame can
# take seconds to come out, and a shot can be quick.
shot_until_label() { wait_until 60 _label_shown "$1" "$2"; }
# _label_shown NAME EXPECTED.png: one screenshot; its Label is EXPECTED.
_label_shown() {
  shot "$1"
  label_crop "$1" vu
  same_image "$WORK/vu.png" "$2"
}

case_principal() {
  # A Label that starts at four: what the Label must look like after four
  # clicks.
  start_demo --theme linux --clics 4
  xdotool mousemove 630 470  # away from the window
  shot demo-depart-4
  close_demo
  label_crop demo-depart-4 attendu

  start_demo --theme linux
  xdotool mousemove 630 470
  shot demo-depart
  label_crop demo-depart zero
  ! same_image "$WORK/zero.png" "$WORK/attendu.png" || fail "« Clics : 0 » et « Clics : 4 » se ressemblent"

  # A click on OK: pressed and released on the same control.
  point_at OK
  xdotool click 1
  wait_match '^Click OK bouton=1 mods=0$'
  sleep 0.6  # SDL counts clicks closer than 500 ms as one multiple click

  # Tab moves the focus from OK round to Annuler, and KeyDown still goes to
  # the control that had the focus.
  xdotool key Tab
  wait_match '^KeyDown OK touche=9 '
  wait_match '^FocusGained Annuler$'
  # Space and Return click the focused button; Escape, which it leaves,
  # reaches the cancel button.
  xdotool key space
  wait_match '^Click Annuler bouton=1' 1
  xdotool key Return
  wait_match '^Click Annuler bouton=1' 2
  wait_match '^KeyDown Annuler touche=13 '
  xdotool key Escape
  wait_match '^Click Annuler bouton=1' 3
  wait_match '^KeyDown Annuler touche=27 '
  xdotool mousemove 630 470
  shot_until_label demo-4-clics "$WORK/attendu.png" || fail "le libellé ne montre pas « Clics : 4 »"

  # Under X, SDL counts two clicks 80 ms apart as a double click.
  sleep 0.6
  point_at Annuler
  xdotool click --repeat 2 --delay 80 1
  wait_match '^DoubleClick Annuler bouton=1'
  # A Shift held before the click shows in the click's modifiers.
  sleep 0.6
  point_at OK
  xdotool keydown shift click 1 keyup shift
  wait_match '^Click OK bouton=1 mods=[1-9]'
  local mods
  mods=$(grep -E '^Click OK bouton=1 mods=' "$WORK/out" | tail -n1 | sed 's/.*mods=//')
  (((mods & 3) != 0)) || fail "Shift absent des modificateurs du clic ($mods)"
  # A character outside ASCII typed by xdotool comes as key 0.
  xdotool type 'é'
  wait_match '^KeyDown OK touche=0 '

  close_demo
}

# mix of two "RRGGBB" colours, as the toolkit computes it: a + (b - a) × t
# per channel in double precision, truncated (the colours are opaque, so
# alpha stays 255).
mix() {
  local a=$1 b=$2 i
  for i in 0 2 4; do
    awk -v x=$((16#${a:i:2})) -v y=$((16#${b:i:2})) -v t="$3" 'BEGIN { printf "%02X", int(x + (y - x) * t) }'
  done
  echo
}

# shot_face NAME CONTROL RRGGBB: takes screenshots NAME until the control's
# face has the colour (the frame after the last input may not be out yet).
# Bounded in time (30 s) rather than in shots, as shot_until_label is.
shot_face() {
  local got=
  wait_until 30 _face_shown "$@" || fail "$1: face de $2 = $got, attendu $3"
}
# _face_shown NAME CONTROL RRGGBB: one screenshot; the face, read into the
# caller's got, has the colour.
_face_shown() {
  shot "$1"
  got=$(face_of "$1" "$2")
  [[ $got == "$3" ]]
}

expect_face() {
  local got
  got=$(face_of "$1" "$2")
  [[ $got == "$3" ]] || fail "$1: face de $2 = $got, attendu $3"
}

# couleurs_round THEME: the faces of the demo's buttons in the theme it shows.
couleurs_round() {
  local THEME=$1
  local line face hover pressed window accent accenthover
  line=$(grep '^couleurs ' "$WORK/out" | tail -n1)
  face=$(sed 's/.* face=\([0-9A-F]*\).*/\1/' <<<"$line")
  hover=$(sed 's/.* survol=\([0-9A-F]*\).*/\1/' <<<"$line")
  pressed=$(sed 's/.* appui=\([0-9A-F]*\).*/\1/' <<<"$line")
  window=$(sed 's/.* fenetre=\([0-9A-F]*\).*/\1/' <<<"$line")
  accent=$(sed 's/.* accent=\([0-9A-F]*\).*/\1/' <<<"$line")
  accenthover=$(sed 's/.* accentsurvol=\([0-9A-F]*\).*/\1/' <<<"$line")

  xdotool mousemove 630 470
  shot_face "boutons-$THEME-repos" Annuler "$face"
  expect_face "boutons-$THEME-repos" OK "$accent"
  expect_face "boutons-$THEME-repos" Inactif "$(mix "$face" "$window" 0.5)"
  expect_face "boutons-$THEME-repos" Valider "$(mix "$accent" "$window" 0.5)"

  point_at Annuler
  shot_face "boutons-$THEME-survol-annuler" Annuler "$hover"
  point_at OK
  shot_face "boutons-$THEME-survol-ok" OK "$accenthover"
  # A grayed button does not light up under the pointer (the shot is taken
  # once the hover has left OK).
  point_at Inactif
  shot_face "boutons-$THEME-survol-inactif" OK "$accent"
  expect_face "boutons-$THEME-survol-inactif" Inactif "$(mix "$face" "$window" 0.5)"

  point_at Annuler
  xdotool mousedown 1
  shot_face "boutons-$THEME-appui-annuler" Annuler "$pressed"
  xdotool mouseup 1
  sleep 0.6
  point_at OK
  xdotool mousedown 1
  shot_face "boutons-$THEME-appui-ok" OK "$(mix "$accent" 000000 0.15)"
  xdotool mouseup 1
}

case_couleurs() {
  local n=0 theme
  # The demo reads its commands from a pipe that this script keeps open.
  mkfifo "$WORK/commandes"
  exec 7<>"$WORK/commandes"
  for theme in "$@"; do
    n=$((n + 1))
    if ((n == 1)); then
      DEMO_INPUT=$WORK/commandes start_demo --theme "$theme" --commandes oui
    else
      # The pointer leaves first: no hover or press is carried over.
      xdotool mousemove 630 470
      echo "theme $theme" >&7
      wait_match '^pret$' "$n"
    fi
    couleurs_round "$theme"
  done
  close_demo
}

case "$CASE" in
  principal) case_principal ;;
  couleurs) if (($# > 4)); then case_couleurs "${@:5}"; else case_couleurs linux; fi ;;
  *) fail "cas inconnu: $CASE" ;;
esac
echo "ok"
