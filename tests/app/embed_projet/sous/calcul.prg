fonction SommeDe(a, b)
  retourner a + b
finfonction
