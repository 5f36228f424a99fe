&& Sans ouvrirbase : la première instruction ouvre donnees.duckdb dans le
&& dossier du programme, quel que soit le dossier courant, et les données y
&& restent d'une ouverture à l'autre.
sql "create table notes(id integer primary key, texte varchar)"
? base()
utiliser notes
ajouter id par 1, texte par 'première'
fermerbase()
? '[' + base() + ']', '[' + alias() + ']'
utiliser notes
? base(), nbenr(), texte
