&& Des recherches avant et après une écriture de la zone, puis la boucle
&& chercher + remplacer, sur 100 000 lignes dans l'ordre d'un nom. Chaque
&& phase imprime son temps écoulé et son temps processeur (tous fils,
&& /proc/self/stat), en millisecondes.
ouvrirbase(':memoire:')
sql "create table clients as select i as id, 'nom' || ((i * 7919) % 100003) as nom, ((i % 100) * 1.5)::DOUBLE as montant from range(100000) t(i)"
sql "alter table clients add primary key (id)"
utiliser clients ordre 'nom'

fonction cpu()
 local champs = decouper(fichier.lire('/proc/self/stat'), ' ')
 && utime et stime : champs 14 et 15, en centièmes de seconde.
 retourner (nombre(champs[14]) + nombre(champs[15])) * 10
finfonction

procedure phase(nom, t0, c0)
 ? nom, arrondi((systeme.horloge() - t0) * 1000, 3), cpu() - c0
finprocedure

&& La somme de contrôle de la table, que le script compare à celle du pair.
procedure controle(nom)
 ? nom, valeursql("select count(*) || ' ' || sum(montant) || ' ' || sum(id * montant) from clients")
finprocedure

procedure chercher_tout()
 local trouves = 0
 pour i = 1 a 1000
  chercher 'nom' + (i * 97 % 100003)
  si trouve()
   trouves = trouves + 1
  finsi
 finpour
finprocedure

chercher_tout()
t0 = systeme.horloge()
c0 = cpu()
chercher_tout()
phase('recherches_avant', t0, c0)
chercher 'nom7'
remplacer montant par montant + 1
t0 = systeme.horloge()
c0 = cpu()
chercher_tout()
phase('recherches_apres', t0, c0)
t0 = systeme.horloge()
c0 = cpu()
pour i = 1 a 1000
 chercher 'nom' + (i * 89 % 100003)
 si trouve()
  remplacer montant par montant + 1
 finsi
finpour
phase('chercher_remplacer', t0, c0)
controle('controle_boucle')
&& Les mises à jour seules, par clef, sans lecture.
t0 = systeme.horloge()
c0 = cpu()
pour i = 1 a 1000
 aller i * 89 % 100000
 remplacer montant par 1.5
finpour
phase('remplacer_seul', t0, c0)
controle('controle')
