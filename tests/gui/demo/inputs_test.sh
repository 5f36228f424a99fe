#!/usr/bin/env bash
# Runs the inputs demo in a real X window under an Xvfb of its own and
# drives it with xdotool and xclip as a user would.
#
#   inputs_test.sh BUILD DEMO saisie
#       typing into an integer Input, the clipboard keys checked with
#       xclip, a password Input that leaves the clipboard alone and never
#       shows in the output, a double click selecting one word, clicks on
#       the Spin's arrows, and a caption set from another thread.
#   inputs_test.sh BUILD DEMO vues THEME
#       screenshots of the fields: placeholder, focus, selection.
#
# Screenshots are kept in BUILD/screenshots/.
set -euo pipefail

BUILD=$1
DEMO=$2
CASE=$3
THEME=${4:-linux}
SHOTS="$BUILD/screenshots"
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
XVFB_PID=
DEMO_PID=
CLIP_PID=

cleanup() {
  exec 7>&- 2>/dev/null || true
  if [[ -n $DEMO_PID ]] && kill -0 "$DEMO_PID" 2>/dev/null; then kill "$DEMO_PID" 2>/dev/null || true; fi
  if [[ -n $XVFB_PID ]]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "ÉCHEC: $*" >&2
  if [[ -f $WORK/out ]]; then
    echo "--- sortie du programme:" >&2
    cat "$WORK/out" >&2
  fi
  if [[ -f $WORK/err ]]; then
    echo "--- erreurs du programme:" >&2
    cat "$WORK/err" >&2
  fi
  exit 1
}

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do
  [[ -s $WORK/display ]] && break
  sleep 0.05
done
[[ -s $WORK/display ]] || fail "Xvfb n'a pas démarré"
export DISPLAY=":$(head -n1 "$WORK/display")"
mkdir -m 700 "$WORK/xdg"
export XDG_RUNTIME_DIR="$WORK/xdg"

wait_line() {
  local pattern=$1 count=${2:-1}
  for _ in $(seq 200); do
    if (($(grep -c -E -- "$pattern" "$WORK/out" || true) >= count)); then return 0; fi
    sleep 0.025
  done
  fail "ligne attendue absente: $pattern (x$count)"
}

start_demo() {
  : >"$WORK/out"
  mkfifo "$WORK/cmd"
  KBGUI_PATH="$BUILD" "$DEMO" "$@" <"$WORK/cmd" >"$WORK/out" 2>"$WORK/err" &
  DEMO_PID=$!
  exec 7>"$WORK/cmd"  # the commands the demo's script thread reads
  wait_line '^pret$'
  WID=$(xdotool search --sync --name 'Saisies kbgui' | head -n1)
}

command() { echo "$*" >&7; }

geometry() { awk -v n="$1" '$1 == "geometrie" && $2 == n { print $3, $4, $5, $6 }' "$WORK/out"; }

# Clicks inside a control at (dx, dy) from its top-left corner.
click_in() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  xdotool mousemove --window "$WID" $((x + $2)) $((y + $3)) click "${4:-1}"
}

# The value of a control, asked through the API from the script thread.
value_of() {
  local n before
  n=$(grep -c "^valeur $1 " "$WORK/out" || true)
  command "valeur $1"
  wait_line "^valeur $1 " $((n + 1))
  grep "^valeur $1 " "$WORK/out" | tail -n1 | sed "s/^valeur $1 //"
}

clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }

shot() {
  sleep 0.3
  import -window "$WID" "$SHOTS/$1.png"
}

close_demo() {
  command quitter
  local status=0
  wait "$DEMO_PID" || status=$?
  DEMO_PID=
  ((status == 0)) || fail "le programme a fini avec le statut $status"
  grep -q '^fin$' "$WORK/out" || fail "runApplication n'est pas revenu"
  [[ ! -s $WORK/err ]] || fail "le programme a écrit sur l'erreur standard"
}

case_saisie() {
  start_demo --theme linux

  # Typing into the integer field keeps digits and "-" only.
  click_in Entier 20 17
  xdotool type --delay 40 '12a-3'
  wait_line '^Change Entier 12-3$'
  [[ $(value_of Entier) == "12-3" ]] || fail "Entier vaut « $(value_of Entier) »"
  grep -q '^Change Entier 12a' "$WORK/out" && fail "une lettre est entrée dans Entier"

  # Ctrl+A, Ctrl+C: the X clipboard gets the text.
  xdotool key ctrl+a ctrl+c
  for _ in $(seq 40); do [[ $(clipboard) == "12-3" ]] && break; sleep 0.05; done
  [[ $(clipboard) == "12-3" ]] || fail "presse-papiers après Ctrl+C : « $(clipboard) »"

  # Ctrl+V pastes another program's clipboard, filtered by the kind.
  printf 'x45' | xclip -i -selection clipboard
  sleep 0.2
  xdotool key End ctrl+v
  wait_line '^Change Entier 12-345$'

  # A password field neither copies nor cuts, and its text stays out of
  # the program's output.
  printf 'intact' | xclip -i -selection clipboard
  sleep 0.2
  click_in Secret 20 17
  xdotool type --delay 40 'Sesame9'
  wait_line '^Change Secret \(7 octets\)$'
  xdotool key ctrl+a ctrl+c ctrl+x
  sleep 0.3
  [[ $(clipboard) == "intact" ]] || fail "le mot de passe a touché le presse-papiers : « $(clipboard) »"
  [[ $(value_of Secret) == "Sesame9" ]] || fail "Ctrl+X a coupé le mot de passe"
  grep -v '^valeur Secret ' "$WORK/out" | grep -q 'Sesame' && fail "le mot de passe apparaît dans la sortie"

  # A double click selects one word, which Ctrl+C then copies.
  local mx my
  read -r mx my <<<"$(awk '$1 == "mot" { print $2, $3 }' "$WORK/out")"
  sleep 0.6
  xdotool mousemove --window "$WID" "$mx" "$my" click --repeat 2 --delay 80 1
  sleep 0.2
  command "selection Texte"
  wait_line '^selection Texte 3 7$'
  xdotool key ctrl+c
  for _ in $(seq 40); do [[ $(clipboard) == "deux" ]] && break; sleep 0.05; done
  [[ $(clipboard) == "deux" ]] || fail "double clic : presse-papiers « $(clipboard) »"
  shot saisies-selection-mot

  # Clicks on the Spin's arrows step it.
  local x y w h
  read -r x y w h <<<"$(geometry Nombre)"
  sleep 0.6
  xdotool mousemove --window "$WID" $((x + w - 12)) $((y + 6)) click 1
  wait_line '^Change Nombre 6$'
  sleep 0.6
  xdotool mousemove --window "$WID" $((x + w - 12)) $((y + h - 6)) click 1
  sleep 0.6
  xdotool click 1
  wait_line '^Change Nombre 4$'

  # caption= from the script thread renames the live window.
  command "titre Fenêtre renommée"
  wait_line '^titre fait$'
  local name=
  for _ in $(seq 40); do
    name=$(xdotool getwindowname "$WID")
    [[ $name == "Fenêtre renommée" ]] && break
    sleep 0.05
  done
  [[ $name == "Fenêtre renommée" ]] || fail "titre de la fenêtre : « $name »"

  close_demo
}

case_vues() {
  start_demo --theme "$THEME"
  xdotool mousemove 630 470
  shot "saisies-$THEME-repos"  # placeholders, nothing focused
  click_in Texte 200 17
  xdotool key shift+Home
  xdotool mousemove 630 470
  shot "saisies-$THEME-selection"  # focus and a selection
  click_in Entier 20 17
  xdotool type '42'
  xdotool mousemove 630 470
  shot "saisies-$THEME-focus"
  close_demo
}

case "$CASE" in
  saisie) case_saisie ;;
  vues) case_vues ;;
  *) fail "cas inconnu: $CASE" ;;
esac
echo "ok"
