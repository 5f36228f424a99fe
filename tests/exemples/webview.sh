# The web page calls the program's procedure and back: a click on « Saluer »
# brings the procedure's answer into the page, the page tells the program,
# which retitles the window and calls the page's counter.
ex_start
win=$(wait_window '^Page et programme$' 120) || exit 1
ex_wait_output '^page prête$' 120
wait_painted "$win"
before=$(import -window "$win" -format %# info:)
ex_click "$win" 330 142
ex_wait_output '^la page affiche : Bonjour, Ada !$'
ex_wait_output '^la page a compté 1 appel\(s\)$'
win=$(wait_window '^Réponse affichée : Bonjour, Ada !$') || exit 1
# The page's new text reaches the screen a little after the page has it.
ex_poll 30 eval '[[ $(import -window "$win" -format %# info:) != "$before" ]]' ||
  fail "la page ne montre pas la réponse"
ex_shot webview
ex_close "$win"
ex_wait_exit
[[ $EX_STATUS == 0 ]] || fail "statut de sortie $EX_STATUS"
