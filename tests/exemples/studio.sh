# The studio debugs its sample program to its end: Déboguer stops at the
# breakpoint of line 4, Entrer steps into carre (calcul.prg, the editor's
# other tab), Continuer goes through the loop's two other stops and the
# program ends; Enregistrer, done before the run, wrote the program and the
# two designers' files. A screenshot of each tab.
projet=$WORK/projet
ex_start "$projet"
win=$(wait_window '^Atelier Varno\+$') || exit 1
wait_painted "$win"
ex_wait_output '^prêt'
ex_shot studio

# The toolbar's buttons, left to right.
click_button() {
  local x
  case $1 in
    deboguer) x=177 ;; continuer) x=288 ;; entrer) x=487 ;;
  esac
  ex_click "$win" "$x" 40
}

click_button deboguer
ex_wait_output '^pause principal\.prg:4 '
click_button entrer
ex_wait_output '^pause calcul\.prg:2  n=1'
ex_shot studio_pause
click_button continuer
wait_match '^pause principal\.prg:4 ' 2 60
click_button continuer
wait_match '^pause principal\.prg:4 ' 3 60
click_button continuer
ex_wait_output '^fin : terminé$'
ex_shot studio_fin

for f in principal.prg calcul.prg form_fiche.prg etat_liste.prg; do
  [[ -s $projet/$f ]] || fail "$f n'a pas été enregistré"
done
grep -q '^&&§' "$projet/form_fiche.prg" || fail "form_fiche.prg sans dessin"

# The two designers' tabs, each shot once the window has changed.
# The two designers' tabs, each shot once its page is drawn: the window's
# picture holds still for half a second.
show_tab() {
  local last=
  ex_click "$win" "$1" 99
  ex_wait_output "^onglet $2\$"
  ex_poll 30 eval 'now=$(import -window "$win" -format %# info:); [[ $now == "$last" ]] || { last=$now; sleep 0.5; false; }' ||
    fail "l'onglet $2 ne se dessine pas"
  ex_shot "studio_$3"
}
show_tab 134 Formulaire formulaire
show_tab 217 État etat

# Closing over an unsaved edit asks first. A line typed at the end of the
# code tab's document; the close answered Annuler twice (do not save, then
# do not close) leaves the studio open; closed again and answered OK, the
# edit is saved and the studio ends.
ex_click "$win" 60 99
ex_wait_output '^onglet Code$'
ex_click "$win" 600 300
ex_key ctrl+End Return
ex_type "&& ajout avant fermeture"

# answer_confirm KEY: answers the next confirmation box with KEY once the
# box has drawn its first frame: SDL has then read the focus event it gets
# when shown (a press read within 10 ms of that event is dropped). Given
# again, at most twice, if the box is still there 10 s later.
answer_confirm() {
  local box
  box=$(wait_window '^Confirmation$') || exit 1
  wait_painted "$box"
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key --window "$box" "$1" 2>/dev/null || true
    wait_until 10 eval "! xdotool getwindowname $box >/dev/null 2>&1" && return 0
  done
  fail "la confirmation ne répond pas à $1"
}

ex_close "$win"
wait_painted "$(wait_window '^Confirmation$')"
ex_shot studio_confirmation
answer_confirm Escape
answer_confirm Escape
ex_wait_output '^fermeture annulée$'
_ex_running || fail "l'atelier s'est fermé malgré Annuler"
find_window '^Atelier Varno\+$' >/dev/null || fail "la fenêtre de l'atelier a disparu"
grep -qF 'ajout avant fermeture' "$projet"/*.prg && fail "la modification a été enregistrée sans qu'on le demande"

ex_close "$win"
answer_confirm Return
ex_wait_output '^fermeture$'
ex_wait_exit
[[ $EX_STATUS == 0 ]] || fail "statut de sortie $EX_STATUS"
grep -qF 'ajout avant fermeture' "$projet"/*.prg || fail "la modification n'a pas été enregistrée à la fermeture"
