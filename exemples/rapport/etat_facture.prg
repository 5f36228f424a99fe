&& État « facture » - généré par l'éditeur d'états de kbvarno+.
&& Régénéré à chaque modification dans l'éditeur : modifiez le dessin là-bas, pas ce fichier.
&&   r = rapport.debut("facture.pdf")
&&   r.ajoute("zone", {variable = valeur, ...})       zones de l'état : entete, ligne, totaux, pied
&&   r.fin()                                         écrit le PDF

fonction ETAT_FACTURE()
retourner [[
{
  "etat": "facture",
  "props": {},
  "zones": [
    {
      "name": "entete",
      "height": 50.0,
      "props": {},
      "items": [
        {
          "kind": "image",
          "name": "logo",
          "x": 0.0,
          "y": 0.0,
          "w": 20.0,
          "h": 20.0,
          "props": {
            "chemin": "{logo}",
            "mode": "ajuster"
          }
        },
        {
          "kind": "texte",
          "name": "societe",
          "x": 24.0,
          "y": 2.0,
          "w": 80.0,
          "h": 7.0,
          "props": {
            "texte": "Atelier Varno",
            "taille": "14",
            "gras": "true"
          }
        },
        {
          "kind": "texte",
          "name": "adresse",
          "x": 24.0,
          "y": 10.0,
          "w": 80.0,
          "h": 5.0,
          "props": {
            "texte": "12 rue des Lilas, 69000 Lyon",
            "taille": "9"
          }
        },
        {
          "kind": "texte",
          "name": "facture",
          "x": 110.0,
          "y": 2.0,
          "w": 70.0,
          "h": 8.0,
          "props": {
            "texte": "FACTURE",
            "taille": "18",
            "gras": "true",
            "alignement": "droite"
          }
        },
        {
          "kind": "texte",
          "name": "numero",
          "x": 110.0,
          "y": 12.0,
          "w": 70.0,
          "h": 5.0,
          "props": {
            "texte": "N° {numero} du {jour}",
            "alignement": "droite"
          }
        },
        {
          "kind": "texte",
          "name": "a",
          "x": 110.0,
          "y": 22.0,
          "w": 70.0,
          "h": 5.0,
          "props": {
            "texte": "Facturé à :",
            "taille": "9",
            "alignement": "droite"
          }
        },
        {
          "kind": "texte",
          "name": "client",
          "x": 110.0,
          "y": 28.0,
          "w": 70.0,
          "h": 6.0,
          "props": {
            "texte": "{client}",
            "gras": "true",
            "alignement": "droite"
          }
        },
        {
          "kind": "texte",
          "name": "t_designation",
          "x": 0.0,
          "y": 40.0,
          "w": 1e+02,
          "h": 5.0,
          "props": {
            "texte": "Désignation",
            "gras": "true"
          }
        },
        {
          "kind": "texte",
          "name": "t_quantite",
          "x": 1e+02,
          "y": 40.0,
          "w": 20.0,
          "h": 5.0,
          "props": {
            "texte": "Qté",
            "gras": "true",
            "alignement": "droite"
          }
        },
        {
          "kind": "texte",
          "name": "t_prix",
          "x": 120.0,
          "y": 40.0,
          "w": 30.0,
          "h": 5.0,
          "props": {
            "texte": "Prix unitaire",
            "gras": "true",
            "alignement": "droite"
          }
        },
        {
          "kind": "texte",
          "name": "t_total",
          "x": 150.0,
          "y": 40.0,
          "w": 30.0,
          "h": 5.0,
          "props": {
            "texte": "Total",
            "gras": "true",
            "alignement": "droite"
          }
        },
        {
          "kind": "ligne",
          "name": "trait",
          "x": 0.0,
          "y": 46.0,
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
          "name": "designation",
          "x": 0.0,
          "y": 1.0,
          "w": 1e+02,
          "h": 5.0,
          "props": {
            "texte": "{designation}"
          }
        },
        {
          "kind": "texte",
          "name": "quantite",
          "x": 1e+02,
          "y": 1.0,
          "w": 20.0,
          "h": 5.0,
          "props": {
            "texte": "{quantite}",
            "alignement": "droite"
          }
        },
        {
          "kind": "texte",
          "name": "prix",
          "x": 120.0,
          "y": 1.0,
          "w": 30.0,
          "h": 5.0,
          "props": {
            "texte": "{prix:2} €",
            "alignement": "droite"
          }
        },
        {
          "kind": "texte",
          "name": "total",
          "x": 150.0,
          "y": 1.0,
          "w": 30.0,
          "h": 5.0,
          "props": {
            "texte": "{total:2} €",
            "alignement": "droite"
          }
        }
      ]
    },
    {
      "name": "totaux",
      "height": 26.0,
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
          "name": "l_ht",
          "x": 110.0,
          "y": 3.0,
          "w": 40.0,
          "h": 5.0,
          "props": {
            "texte": "Total HT"
          }
        },
        {
          "kind": "texte",
          "name": "ht",
          "x": 150.0,
          "y": 3.0,
          "w": 30.0,
          "h": 5.0,
          "props": {
            "texte": "{ht:2} €",
            "alignement": "droite"
          }
        },
        {
          "kind": "texte",
          "name": "l_tva",
          "x": 110.0,
          "y": 9.0,
          "w": 40.0,
          "h": 5.0,
          "props": {
            "texte": "TVA 20 %"
          }
        },
        {
          "kind": "texte",
          "name": "tva",
          "x": 150.0,
          "y": 9.0,
          "w": 30.0,
          "h": 5.0,
          "props": {
            "texte": "{tva:2} €",
            "alignement": "droite"
          }
        },
        {
          "kind": "rectangle",
          "name": "fond_ttc",
          "x": 108.0,
          "y": 15.0,
          "w": 72.0,
          "h": 8.0,
          "props": {
            "fond": "#DDE6F4"
          }
        },
        {
          "kind": "texte",
          "name": "l_ttc",
          "x": 110.0,
          "y": 16.5,
          "w": 40.0,
          "h": 5.0,
          "props": {
            "texte": "Total TTC",
            "gras": "true"
          }
        },
        {
          "kind": "texte",
          "name": "ttc",
          "x": 150.0,
          "y": 16.5,
          "w": 30.0,
          "h": 5.0,
          "props": {
            "texte": "{ttc:2} €",
            "gras": "true",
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
          "name": "merci",
          "x": 0.0,
          "y": 3.0,
          "w": 120.0,
          "h": 5.0,
          "props": {
            "texte": "Merci de votre confiance. Paiement à 30 jours.",
            "taille": "8"
          }
        },
        {
          "kind": "texte",
          "name": "page",
          "x": 120.0,
          "y": 3.0,
          "w": 60.0,
          "h": 5.0,
          "props": {
            "texte": "Page {page} / {nombre de page}",
            "taille": "8",
            "alignement": "droite"
          }
        }
      ]
    }
  ]
}
]]
finfonction
