# The first window: two clicks counted in the label, then « Fermer » ends
# the program.
ex_start
win=$(wait_window '^Compteur de clics$')
wait_painted "$win"
ex_click "$win" 70 71
ex_wait_output '^Clics : 1$'
ex_click "$win" 70 71
ex_wait_output '^Clics : 2$'
ex_shot fenetre
ex_click "$win" 55 113
ex_wait_exit 30
[[ $EX_STATUS == 0 ]] || fail "statut $EX_STATUS"
[[ ! -s $WORK/stderr ]] || fail "erreurs inattendues"
