&& Le programme vide : ce que coûte le démarrage seul, en temps et en
&& mémoire (la référence des autres lignes).
? 'ok'
