procedure saluer(nom)
  ? "bonjour " + nom
finprocedure

fonction doubler(x)
  retourner x * 2
finfonction
