&& Calculs et affichage des lignes du devis.

fonction montant(quantite, prix)
  retourner quantite * prix
finfonction

fonction tva(montantHT)
  retourner montantHT * 0.2
finfonction

procedure ligne(nom, quantite, prix)
  ? "  " + nom, "x", quantite, "=", montant(quantite, prix)
finprocedure
