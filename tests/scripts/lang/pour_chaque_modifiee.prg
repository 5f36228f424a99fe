&& « pour chaque » sur une table partagée que le corps change, de toutes
&& les façons qu'a le langage d'écrire dans une table : chaque cas doit voir
&& les paires d'avant la boucle (1=a 2=b 3=c X=10 Y=20), dans cet ordre et
&& avec ces valeurs ; la table finit comme le corps l'a laissée.

fonction neuve()
 local t = {'a', 'b', 'c'}
 t.x = 10
 t.y = 20
 retourner t
finfonction

fonction paires(t)
 local s = ''
 pour chaque k, v dans t
  s = s + k + '=' + v + ' '
 finpour
 retourner s
finfonction

fonction decroissant(a, b)
 retourner a > b
finfonction

&& Chaque corps reçoit la table et le numéro du passage ; la plupart ne
&& changent la table qu'au premier, pour que les paires suivantes aient
&& changé avant d'être lues.
procedure tableauExistant(t, n)
 t[2] = 'B'
finprocedure
procedure champExistant(t, n)
 t.y = 99
finprocedure
procedure clefCalculee(t, n)
 t['Y'] = 99
finprocedure
procedure champCumule(t, n)
 t.y += 1
finprocedure
procedure ajoutFin(t, n)
 t[#t + 1] = 'd' + n
finprocedure
procedure nouvellesClefs(t, n)
 t['n' + n] = n
finprocedure
procedure effaceClef(t, n)
 si n = 1
  t.y = nul
 finsi
finprocedure
procedure effaceTrou(t, n)
 si n = 1
  t[2] = nul
 finsi
finprocedure
procedure retirerPosition(t, n)
 si n = 1
  retirer de t position 1
 finsi
finprocedure
procedure retirerClef(t, n)
 si n = 1
  retirer de t clef 'Y'
 finsi
finprocedure
procedure retirerDernier(t, n)
 si n = 1
  retirer de t
 finsi
finprocedure
procedure retirerFonction(t, n)
 si n = 1
  local r = retirer(t, 1)
 finsi
finprocedure
procedure insererPosition(t, n)
 si n = 1
  inserer 'z' dans t position 1
 finsi
finprocedure
procedure insererFin(t, n)
 inserer 'z' + n dans t
finprocedure
procedure insererClef(t, n)
 si n = 1
  inserer 0 dans t clef 'X'
 finsi
finprocedure
procedure insererFonction(t, n)
 si n = 1
  local r = inserer(t, 'z', 2)
 finsi
finprocedure
procedure ecritureBrute(t, n)
 si n = 1
  ecrirebrut(t, 'X', 0)
 finsi
finprocedure
procedure trie(t, n)
 si n = 1
  trier(t, @decroissant)
 finsi
finprocedure
procedure vide(t, n)
 si n = 1
  pour chaque c dans clefs(t)
   t[c] = nul
  finpour
 finsi
finprocedure
&& Des entrées ajoutées puis ôtées en nombre : la partie hachée se tasse.
procedure tasse(t, n)
 si n = 1
  pour i = 1 a 40
   t['tmp' + i] = i
  finpour
  pour i = 1 a 40
   t['tmp' + i] = nul
  finpour
  t.w = 1
 finsi
finprocedure
&& La même table parcourue dans le corps, avant et après l'avoir changée.
procedure imbriquee(t, n)
 si n = 2
  ?? '[' + paires(t)
  t.x = 'X' + n
  t[1] = nul
  ?? paires(t) + '] '
 finsi
finprocedure
&& Une table relais dont la métatable écrit dans la table parcourue.
procedure parMetatable(t, n)
 local relais = {}
 fixermetatable relais, {__newindex = t}
 relais.z = n
 relais[1] = 'A'
finprocedure

procedure essai(nom, corps)
 local t = neuve()
 local vus = ''
 local n = 0
 pour chaque k, v dans t
  n += 1
  vus = vus + k + '=' + v + ' '
  corps(t, n)
 finpour
 ? nom + ' :', vus + '->', paires(t)
finprocedure

essai('tableau', @tableauExistant)
essai('champ', @champExistant)
essai('clef calculée', @clefCalculee)
essai('cumul', @champCumule)
essai('ajout en fin', @ajoutFin)
essai('nouvelles clefs', @nouvellesClefs)
essai('clef effacée', @effaceClef)
essai('trou', @effaceTrou)
essai('retirer position', @retirerPosition)
essai('retirer clef', @retirerClef)
essai('retirer dernier', @retirerDernier)
essai('retirer()', @retirerFonction)
essai('inserer position', @insererPosition)
essai('inserer fin', @insererFin)
essai('inserer clef', @insererClef)
essai('inserer()', @insererFonction)
essai('ecrirebrut', @ecritureBrute)
essai('trier', @trie)
essai('vidée', @vide)
essai('tassée', @tasse)
essai('imbriquée', @imbriquee)
essai('métatable', @parMetatable)

&& Une valeur lue en une passe suivante est celle d'avant la boucle, même
&& à une valeur seule.
local t = neuve()
pour chaque v dans t
 ?? v, ''
 t.x = 'nouveau'
 t[3] = 'C'
finpour
? '->', paires(t)

&& Deux boucles sur la même table, l'une dans l'autre : la boucle
&& intérieure change la table à chacun de ses passages.
t = neuve()
local vus = ''
pour chaque k dans t
 pour chaque v dans t
  vus = vus + v
  t['m' + v] = 1
 finpour
 vus = vus + '|'
finpour
? vus

&& Les variables globales, vues par SESSION : une affectation à une globale
&& existante pendant la boucle ne change pas la valeur déjà promise.
marque = 'avant'
local vue = nul
pour chaque k, v dans SESSION
 marque = 'après'
 si k = 'MARQUE'
  vue = v
 finsi
finpour
? 'SESSION :', vue, marque

&& Une boucle quittée en chemin (sortir, retourner, erreur) ne tient plus la
&& table : on la change ensuite, puis on la parcourt encore.
fonction premiere(t)
 pour chaque k, v dans t
  retourner v
 finpour
finfonction
t = neuve()
pour chaque v dans t
 sortir
finpour
? premiere(t)
essayer
 pour chaque v dans t
  erreur 'arrêt'
 finpour
capturer m
 ?? m, ''
finessayer
t.x = 'après'
t[1] = nul
? paires(t)
