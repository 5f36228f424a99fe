# The first window: two clicks counted in the label, then « Fermer » ends
# the program.
ex_start
win=$(ex_wait_window '^Compteur de clics$')
ex_wait_painted "$win"
ex_shot fenetre
