&& État « ventes » - généré par l'éditeur d'états de kbvarno+.
&& Régénéré à chaque modification dans l'éditeur : modifiez le dessin là-bas, pas ce fichier.
&&   r = rapport.debut("ventes.pdf")
&&   r.ajoute("zone", {variable = valeur, ...})       zones de l'état : entete, ligne, total, pied
&&   r.fin()                                         écrit le PDF

fonction ETAT_VENTES()
retourner [[
{
  "etat": "ventes",
  "props": {},
  "zones": [
    {
      "name": "entete",
      "height": 30.0,
      "props": {},
      "items": [
        {
          "kind": "texte",
          "name": "titre",
          "x": 0.0,
          "y": 2.0,
          "w": 120.0,
          "h": 9.0,
          "props": {
            "texte": "{titre}",
            "taille": "16",
            "gras": "true"
          }
        },
        {
          "kind": "texte",
          "name": "date",
          "x": 120.0,
          "y": 4.0,
          "w": 60.0,
          "h": 6.0,
          "props": {
            "texte": "Imprimé le {date}",
            "alignement": "droite"
          }
        },
        {
          "kind": "texte",
          "name": "filtre",
          "x": 0.0,
          "y": 12.0,
          "w": 120.0,
          "h": 6.0,
          "props": {
            "texte": "Région : {filtre}"
          }
        },
        {
          "kind": "texte",
          "name": "t_date",
          "x": 0.0,
          "y": 20.0,
          "w": 28.0,
          "h": 6.0,
          "props": {
            "texte": "Date",
            "gras": "true"
          }
        },
        {
          "kind": "texte",
          "name": "t_region",
          "x": 28.0,
          "y": 20.0,
          "w": 30.0,
          "h": 6.0,
          "props": {
            "texte": "Région",
            "gras": "true"
          }
        },
        {
          "kind": "texte",
          "name": "t_produit",
          "x": 58.0,
          "y": 20.0,
          "w": 62.0,
          "h": 6.0,
          "props": {
            "texte": "Produit",
            "gras": "true"
          }
        },
        {
          "kind": "texte",
          "name": "t_quantite",
          "x": 120.0,
          "y": 20.0,
          "w": 25.0,
          "h": 6.0,
          "props": {
            "texte": "Quantité",
            "gras": "true",
            "alignement": "droite"
          }
        },
        {
          "kind": "texte",
          "name": "t_montant",
          "x": 145.0,
          "y": 20.0,
          "w": 35.0,
          "h": 6.0,
          "props": {
            "texte": "Montant (€)",
            "gras": "true",
            "alignement": "droite"
          }
        },
        {
          "kind": "ligne",
          "name": "trait",
          "x": 0.0,
          "y": 27.0,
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
      "height": 6.0,
      "props": {},
      "items": [
        {
          "kind": "texte",
          "name": "jour",
          "x": 0.0,
          "y": 0.5,
          "w": 28.0,
          "h": 5.0,
          "props": {
            "texte": "{jour}"
          }
        },
        {
          "kind": "texte",
          "name": "region",
          "x": 28.0,
          "y": 0.5,
          "w": 30.0,
          "h": 5.0,
          "props": {
            "texte": "{region}"
          }
        },
        {
          "kind": "texte",
          "name": "produit",
          "x": 58.0,
          "y": 0.5,
          "w": 62.0,
          "h": 5.0,
          "props": {
            "texte": "{produit}"
          }
        },
        {
          "kind": "texte",
          "name": "quantite",
          "x": 120.0,
          "y": 0.5,
          "w": 25.0,
          "h": 5.0,
          "props": {
            "texte": "{quantite}",
            "alignement": "droite"
          }
        },
        {
          "kind": "texte",
          "name": "montant",
          "x": 145.0,
          "y": 0.5,
          "w": 35.0,
          "h": 5.0,
          "props": {
            "texte": "{montant:2}",
            "alignement": "droite"
          }
        }
      ]
    },
    {
      "name": "total",
      "height": 11.0,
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
            "epaisseur": "1"
          }
        },
        {
          "kind": "texte",
          "name": "libelle",
          "x": 0.0,
          "y": 3.0,
          "w": 1e+02,
          "h": 6.0,
          "props": {
            "texte": "Total ({lignes} ventes)",
            "gras": "true"
          }
        },
        {
          "kind": "texte",
          "name": "quantite",
          "x": 120.0,
          "y": 3.0,
          "w": 25.0,
          "h": 6.0,
          "props": {
            "texte": "{quantite}",
            "alignement": "droite",
            "gras": "true"
          }
        },
        {
          "kind": "texte",
          "name": "montant",
          "x": 145.0,
          "y": 3.0,
          "w": 35.0,
          "h": 6.0,
          "props": {
            "texte": "{montant:2}",
            "alignement": "droite",
            "gras": "true"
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
          "name": "programme",
          "x": 0.0,
          "y": 3.0,
          "w": 90.0,
          "h": 5.0,
          "props": {
            "texte": "Démonstration Varno+",
            "taille": "8"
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
