&& Ouvrir une table absente : l'erreur de DuckDB montre la requête qui lit
&& les colonnes de la table et leur marque de clef primaire.
ouvrirbase(':memoire:')
utiliser absente
