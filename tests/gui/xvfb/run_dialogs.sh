#!/usr/bin/env bash
# The dialogs under Xvfb (run by xvfb_run.sh), answered with xdotool as a
# user would; screenshots kept in SCREENSHOTS/.
#   xvfb_run.sh run_dialogs.sh DEMO SCREENSHOTS
set -euo pipefail
. "$KBGUI_XVFB_LIB"

DEMO=$1
SHOTS=$2
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
trap 'stop_app; rm -rf "$WORK"' EXIT

# fits WHAT: fails when the dialog reported a control outside its place.
fits() {
  if grep -q '^deborde' "$OUT"; then
    grep '^deborde' "$OUT" >&2
    fail "$1 : des contrôles sortent de leur place"
  fi
}

geometry() { awk -v n="$1" '$1 == "geometrie" && $2 == n { print $3, $4, $5, $6 }' "$OUT"; }

# confirm with each icon: a screenshot, then Return gives 1 (Escape 2 for
# the last one).
for icon in 1 2 3 4; do
  OUT="$WORK/confirm$icon"
  start_app "$OUT" "$DEMO" confirm $icon
  wait_line pret
  WID=$(window_id "Question $icon")
  shot "$WID" "$SHOTS/dialogue-confirm-$icon.png"
  if [[ $icon == 4 ]]; then
    xdotool key --window "$WID" Escape
    wait_line "reponse 2"
  else
    xdotool key --window "$WID" Return
    wait_line "reponse 1"
  fi
  wait_exit 5
done

# The colour dialog: "#123456" typed into the hexadecimal field.
OUT="$WORK/couleur"
start_app "$OUT" "$DEMO" couleur
wait_line pret
WID=$(window_id "^Couleur$")
read -r x y w h <<<"$(geometry hex)"
xdotool mousemove --window "$WID" $((x + w / 2)) $((y + h / 2)) click 1
xdotool key --window "$WID" ctrl+a
xdotool type --window "$WID" "#123456"
wait_line "texte hex #123456"
shot "$WID" "$SHOTS/dialogue-couleur.png"
xdotool key --window "$WID" Return
wait_line "reponse 1 #123456"
wait_exit 5

# The find dialog on the main window's Input: "chat", Suivant twice, then
# Tout remplacer with "chien"... here only find and replace all.
OUT="$WORK/recherche"
start_app "$OUT" "$DEMO" recherche
wait_line pret
WID=$(window_id "Rechercher et remplacer")
xdotool type --window "$WID" "chat"
xdotool key --window "$WID" Tab
xdotool type --window "$WID" "chien"
xdotool key --window "$WID" Return
wait_line "texte chercher chat"
wait_line "texte remplacer chien"
wait_line "texte statut Trouvé à la position 4."
shot "$WID" "$SHOTS/dialogue-recherche.png"
xdotool key --window "$WID" Escape
wait_line "reponse 1"
wait_line "texte le chat et le chien et le chat"
wait_exit 5

# The font dialog over the fonts of a home folder of its own.
mkdir -p "$WORK/home/.fonts"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf "$WORK/home/.fonts/"
OUT="$WORK/police"
HOME="$WORK/home" start_app "$OUT" "$DEMO" police
wait_line pret
WID=$(window_id "^Police$")
shot "$WID" "$SHOTS/dialogue-police.png"
xdotool key --window "$WID" Return
wait_line "reponse 1 DejaVuSans Regular"
wait_exit 5

# Every dialog at its default size in the four themes: no control sticks
# out of its container or the window; screenshots to look at.
for theme in linux linux-sombre macos macos-sombre; do
  for what in "confirm 3:Question 3" "couleur:Couleur" "police:Police" "vue recherche:Rechercher" \
    "vue remplacer:Rechercher et remplacer"; do
    title=${what#*:}
    read -ra args <<<"${what%%:*}"
    OUT="$WORK/vue-${args[*]// /-}-$theme"
    DEMO_THEME=$theme HOME="$WORK/home" start_app "$OUT" "$DEMO" "${args[@]}"
    wait_line pret
    WID=$(window_id "^$title\$")
    shot "$WID" "$SHOTS/dialogue-vue-${title// /-}-$theme.png"
    fits "« $title » ($theme)"
    xdotool key --window "$WID" Escape
    wait_exit 5
  done
done
echo "dialogues : ok"
