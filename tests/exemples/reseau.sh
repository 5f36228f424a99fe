# A 3 MB file served by python3's http.server on 127.0.0.1: the window's
# bar reaches the end, the copy is byte for byte the served file.
mkdir -p "$WORK/site"
head -c 3000000 /dev/urandom >"$WORK/site/donnees.bin"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$WORK/site" >"$WORK/serveur.log" 2>&1 &
server=$!
ex_on_exit "kill $server 2>/dev/null; wait $server 2>/dev/null"
ex_poll 30 grep -q "port [0-9]" "$WORK/serveur.log" || fail "le serveur HTTP ne démarre pas"
port=$(grep -o "port [0-9]*" "$WORK/serveur.log" | head -n1 | cut -d' ' -f2)

ex_start "http://127.0.0.1:$port/donnees.bin"
win=$(wait_window '^Téléchargement$')
ex_wait_output '^téléchargé : 3000000 octets' 120
cmp -s "$WORK/site/donnees.bin" "$(ex_program_dir)/donnees.bin" || fail "copie différente du fichier servi"
wait_painted "$win"
ex_shot reseau
ex_close "$win"
ex_wait_exit 30
[[ $EX_STATUS == 0 ]] || fail "statut $EX_STATUS"

# A server that does not answer: the failure is said in the window.
ex_start "http://127.0.0.1:1/rien.bin"
win=$(wait_window '^Téléchargement$')
ex_wait_output '^échec : ' 60
wait_painted "$win"
ex_shot reseau_echec
ex_close "$win"
ex_wait_exit 30
[[ $EX_STATUS == 0 ]] || fail "statut $EX_STATUS"
