&& L'ordre et le filtre d'une zone sont du SQL du programme, mais un texte
&& qui ferme l'instruction pour en commencer une autre est refusé à
&& l'ouverture, sans rien exécuter : la table visée reste intacte.
ouvrirbase(':memoire:')
sql "create table gens(id integer primary key, nom varchar, ville varchar)"
sql "insert into gens values (1, 'Durand', 'Paris'), (2, 'Martin', 'Lyon'), (3, 'Petit', 'Lyon')"
sql "create table secret(x integer)"
sql "insert into secret values (42)"

procedure etat()
 ? '  gens :', valeursql("select count(*) from gens"), 'secret :', valeursql("select count(*) from secret")
finprocedure

utiliser gens alias avant ordre 'nom'
textes = {}
textes[1] = {'ordre', "nom; drop table secret; --", ''}
textes[2] = {'filtre', '', "ville = 'Lyon'; delete from gens; --"}
textes[3] = {'ordre sans commentaire', "nom; drop table secret", ''}
textes[4] = {'filtre sans commentaire', '', "ville = 'Lyon'; delete from gens"}
textes[5] = {'ordre puis filtre', "nom; delete from gens; --", "ville = 'Lyon'"}
&& Ensemble seulement : le filtre ouvre une chaîne que l'ordre ferme.
textes[6] = {'les deux ensemble', "'; drop table secret; --", "nom = '"}
pour chaque i, t dans textes
 essayer
  utiliser gens ordre t[2] filtre t[3]
  ? t[1], ': ouvert ?!'
 capturer e
  ? t[1], ':', e
 finessayer
 etat()
finpour
&& L'échec laisse la zone précédente ouverte et courante.
? 'courante :', alias(), nom

&& Un « ; » dans une chaîne ou un commentaire final n'est qu'une instruction.
utiliser gens ordre 'nom desc' filtre "ville <> 'a;b'"
? 'chaîne :', nbenr(), nom
utiliser gens ordre 'ville, nom' filtre "ville = 'Lyon'"
? 'normal :', nbenr(), nom
chercher 'Lyon'
? 'chercher :', trouve(), nom
&& Les éditions de la zone restent possibles.
remplacer nom par 'Martine'
? 'remplacé :', valeursql("select nom from gens where id = 2")
etat()
