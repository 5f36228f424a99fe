#!/usr/bin/env bash
# The inputs demo under Xvfb (run by xvfb_run.sh), driven with xdotool and
# xclip as a user would; screenshots kept in SCREENSHOTS/.
#
#   xvfb_run.sh run_inputs.sh DEMO SCREENSHOTS saisie
#       typing into an integer Input, the clipboard keys checked with
#       xclip, a password Input that leaves the clipboard alone and never
#       shows in the output, a double click selecting one word, clicks on
#       the Spin's arrows, and a caption set from another thread.
#   xvfb_run.sh run_inputs.sh DEMO SCREENSHOTS vues THEME
#       the fields at rest (placeholders), focused, with a selection.
set -euo pipefail
. "$KBGUI_XVFB_LIB"

DEMO=$1
SHOTS=$2
CASE=$3
THEME=${4:-linux}
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
OUT="$WORK/out"
mkfifo "$WORK/cmd"
start_app "$OUT" "$DEMO" --theme "$THEME" --commandes "$WORK/cmd"
exec 7>"$WORK/cmd"  # the demo's script thread reads what we write here
trap 'exec 7>&-; stop_app; rm -rf "$WORK"' EXIT

wait_line pret
WID=$(window_id "Saisies kbgui")

command() { echo "$*" >&7; }

# wait_count REGEX N: waits until N lines of the output match (10 s at most).
wait_count() { wait_until 10 _count_reaches "$1" "$2" || fail "« $1 » attendu $2 fois"; }
_count_reaches() { (($(grep -c -E -- "$1" "$OUT" || true) >= $2)); }

geometry() { awk -v n="$1" '$1 == "geometrie" && $2 == n { print $3, $4, $5, $6 }' "$OUT"; }

# wait_focus NAME: waits until the control has the keyboard focus (the
# demo answers once it has, or after 8 s without).
wait_focus() {
  local n
  n=$(grep -c "^focus $1 " "$OUT" || true)
  command "focus $1"
  wait_count "^focus $1 " $((n + 1))
  [[ $(grep "^focus $1 " "$OUT" | tail -n1) == "focus $1 oui" ]] || fail "$1 n'a pas le focus"
}

# click_in NAME DX DY: a click at (DX, DY) from the control's top-left
# corner; returns once the control has the focus, so that the keys typed
# next reach it however long the click waits to be handled.
click_in() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  xdotool mousemove --window "$WID" $((x + $2)) $((y + $3)) click 1
  wait_focus "$1"
}

# value_of NAME: the control's value, read through the API by the demo's
# script thread.
value_of() {
  local n
  n=$(grep -c "^valeur $1 " "$OUT" || true)
  command "valeur $1"
  wait_count "^valeur $1 " $((n + 1))
  grep "^valeur $1 " "$OUT" | tail -n1 | sed "s/^valeur $1 //"
}

clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
_clipboard_is() { [[ $(clipboard) == "$1" ]]; }

# expect_clipboard TEXT: waits for the X clipboard to hold TEXT (2 s at most).
expect_clipboard() {
  wait_until 2 _clipboard_is "$1" || fail "presse-papiers « $(clipboard) » au lieu de « $1 »"
}

# SDL counts clicks closer than 500 ms as one multiple click.
pause_clicks() { sleep 0.6; }

close_demo() {
  command quitter
  wait_exit
  grep -qx fin "$OUT" || fail "runApplication n'est pas revenu"
  ! grep -q '^kbgui:' "$OUT" || fail "message du toolkit sur l'erreur standard"
}

case_saisie() {
  # Typing into the integer field keeps digits and "-" only.
  click_in Entier 20 17
  xdotool type --delay 40 '12a-3'
  wait_line "Change Entier 12-3"
  [[ $(value_of Entier) == "12-3" ]] || fail "Entier ne vaut pas 12-3"
  ! grep -q '^Change Entier .*a' "$OUT" || fail "une lettre est entrée dans Entier"

  # Ctrl+A, Ctrl+C: the X clipboard gets the text.
  xdotool key ctrl+a ctrl+c
  expect_clipboard "12-3"

  # Ctrl+V pastes another program's clipboard, filtered by the kind.
  printf 'x45' | xclip -i -selection clipboard
  expect_clipboard "x45"
  xdotool key End ctrl+v
  wait_line "Change Entier 12-345"

  # A password field neither copies nor cuts, and its text stays out of
  # the program's output.
  printf 'intact' | xclip -i -selection clipboard
  expect_clipboard "intact"
  click_in Secret 20 17
  xdotool type --delay 40 'Sesame9'
  wait_line "Change Secret (7 octets)"
  # A key typed after them comes back once they have been handled: End
  # drops the selection, "0" makes one more Change.
  local changes
  changes=$(grep -c '^Change Secret ' "$OUT")
  xdotool key ctrl+a ctrl+c ctrl+x End 0
  wait_count '^Change Secret ' $((changes + 1))
  [[ $(clipboard) == "intact" ]] || fail "le mot de passe a touché le presse-papiers"
  [[ $(value_of Secret) == "Sesame90" ]] || fail "Ctrl+X a coupé le mot de passe"
  ! grep -v '^valeur Secret ' "$OUT" | grep -q 'Sesame' || fail "le mot de passe apparaît dans la sortie"

  # A double click on the second word selects exactly it; Ctrl+C copies it.
  local mx my asked
  read -r mx my <<<"$(awk '$1 == "mot" { print $2, $3 }' "$OUT")"
  asked=$(grep -c '^selection Texte ' "$OUT" || true)
  pause_clicks
  xdotool mousemove --window "$WID" "$mx" "$my" click --repeat 2 --delay 80 1
  # Asked again until the double click has been handled (5 s at most; each
  # answer is waited for).
  wait_until 5 _word_selected || true
  wait_line "selection Texte 3 7" 1
  xdotool key ctrl+c
  expect_clipboard "deux"
  shot "$WID" "$SHOTS/saisies_mot_double_clic.png"

  # Clicks on the Spin's arrows step it, one step a press.
  local x y w h
  read -r x y w h <<<"$(geometry Nombre)"
  pause_clicks
  xdotool mousemove --window "$WID" $((x + w - 12)) $((y + 6)) click 1
  wait_line "Change Nombre 6"
  pause_clicks
  xdotool mousemove --window "$WID" $((x + w - 12)) $((y + h - 6)) click 1
  wait_line "Change Nombre 5"
  pause_clicks
  xdotool click 1
  wait_line "Change Nombre 4"
  [[ $(value_of Nombre) == "4" ]] || fail "la flèche n'a pas fait un pas"

  # caption= from the script thread renames the live window.
  command "titre Fenêtre renommée"
  wait_line "titre fait"
  local name=
  wait_until 2 _title_is "Fenêtre renommée" || true
  [[ $name == "Fenêtre renommée" ]] || fail "titre de la fenêtre : « $name »"
}

# _word_selected: asks for the selection of Texte (counted in the caller's
# asked) and is true once the double click has selected the second word.
_word_selected() {
  command "selection Texte"
  wait_count '^selection Texte ' $((++asked))
  grep -qx "selection Texte 3 7" "$OUT"
}

# _title_is TITLE: the window's name, read into the caller's name, is TITLE.
_title_is() {
  name=$(xdotool getwindowname "$WID")
  [[ $name == "$1" ]]
}

case_vues() {
  xdotool mousemove 1000 700  # away from the window
  shot "$WID" "$SHOTS/saisies_${THEME}_repos.png"  # placeholders, nothing focused
  click_in Texte 200 17
  xdotool key shift+Home
  xdotool mousemove 1000 700
  shot "$WID" "$SHOTS/saisies_${THEME}_selection.png"
  click_in Entier 20 17
  xdotool type --delay 40 '42'
  wait_line "Change Entier 42"
  xdotool mousemove 1000 700
  shot "$WID" "$SHOTS/saisies_${THEME}_focus.png"
}

case "$CASE" in
  saisie) case_saisie ;;
  vues) case_vues ;;
  *) fail "cas inconnu : $CASE" ;;
esac
close_demo
echo ok
