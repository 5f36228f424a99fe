ex_start
win=$(ex_wait_window '^Compteur de clics$')
ex_wait_painted "$win"
ex_shot fenetre
xdotool getwindowgeometry "$win"
