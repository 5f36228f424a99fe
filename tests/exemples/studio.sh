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
ex_close "$win"
ex_wait_exit
[[ $EX_STATUS == 0 ]] || fail "statut de sortie $EX_STATUS"
