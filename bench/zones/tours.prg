&& Le tour chercher + remplacer de chercher_remplacer.prg, TOURS fois, sur une
&& table de LIGNES lignes dans l'ordre d'un nom (variables d'environnement).
&& Le programme entier est chronométré de l'extérieur, à TOURS puis à 2 ×
&& TOURS : la différence est le prix des tours seuls, sans la construction
&& de la table ni celle des index, faites une fois. Chaque nom de 0 à
&& LIGNES - 1 est dans la table une fois (7919 est premier avec LIGNES) :
&& chaque tour trouve son enregistrement et le remplace, quelle que soit la
&& taille. Imprime la somme de contrôle de la table après la boucle.
lignes = nombre(systeme.env('LIGNES'))
tours = nombre(systeme.env('TOURS'))
noms = lignes
ouvrirbase(':memoire:')
sql "create table clients as select i as id, 'nom' || ((i * 7919) % ?) as nom, ((i % 100) * 1.5)::DOUBLE as montant from range(?) t(i)" avec noms, lignes
sql "alter table clients add primary key (id)"
utiliser clients ordre 'nom'
chercher 'nom0'
pour i = 1 a tours
 chercher 'nom' + (i * 89 % noms)
 si trouve()
  remplacer montant par montant + 1
 finsi
finpour
? valeursql("select count(*) || ' ' || sum(montant) || ' ' || sum(id * montant) from clients")
