&& État « factures » - généré par l'éditeur d'états de kbvarno+.
&& Régénéré à chaque modification dans l'éditeur : modifiez le dessin là-bas, pas ce fichier.
&&   r = rapport.debut("factures.pdf")
&&   r.ajoute("zone", {variable = valeur, ...})       zones de l'état : entete, ligne, pied
&&   r.fin()                                         écrit le PDF

fonction ETAT_FACTURES()
retourner [[
{
  "etat": "factures",
  "props": {},
  "zones": [
    {
      "name": "entete",
      "height": 22.0,
      "props": {},
      "items": [
        {
          "kind": "texte",
          "name": "titre",
          "x": 0.0,
          "y": 2.0,
          "w": 108.0,
          "h": 10.0,
          "props": {
            "texte": "{titre}",
            "taille": "16",
            "gras": "true"
          }
        },
        {
          "kind": "texte",
          "name": "date",
          "x": 108.0,
          "y": 4.0,
          "w": 72.0,
          "h": 6.0,
          "props": {
            "texte": "Le {date}",
            "alignement": "droite"
          }
        },
        {
          "kind": "ligne",
          "name": "trait",
          "x": 0.0,
          "y": 18.0,
          "w": 180.0,
          "h": 0.0,
          "props": {
            "epaisseur": "1"
          }
        }
      ]
    },
    {
      "name": "ligne",
      "height": 7.0,
      "props": {},
      "items": [
        {
          "kind": "texte",
          "name": "libelle",
          "x": 0.0,
          "y": 1.0,
          "w": 125.99999999999999,
          "h": 5.0,
          "props": {
            "texte": "{libelle}"
          }
        },
        {
          "kind": "texte",
          "name": "valeur",
          "x": 125.99999999999999,
          "y": 1.0,
          "w": 54.0,
          "h": 5.0,
          "props": {
            "texte": "{valeur}",
            "alignement": "droite"
          }
        }
      ]
    },
    {
      "name": "pied",
      "height": 10.0,
      "props": {},
      "items": [
        {
          "kind": "ligne",
          "name": "trait",
          "x": 0.0,
          "y": 1.0,
          "w": 180.0,
          "h": 0.0,
          "props": {
            "couleur": "#888888"
          }
        },
        {
          "kind": "texte",
          "name": "page",
          "x": 90.0,
          "y": 3.0,
          "w": 90.0,
          "h": 5.0,
          "props": {
            "texte": "Page {page} / {nombre de page}",
            "alignement": "droite",
            "taille": "8"
          }
        }
      ]
    }
  ]
}
]]
finfonction
