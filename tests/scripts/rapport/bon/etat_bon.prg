&& État « bon » : un en-tête, une zone par ligne, une zone de total et un
&& pied, avec un élément de chaque genre que dessine l'état.
fonction ETAT_BON()
retourner [[
{
  "etat": "bon",
  "props": {"format": "A5", "orientation": "portrait", "margehaut": "10", "margegauche": "10"},
  "zones": [
    {
      "name": "entete",
      "height": 20.0,
      "props": {"fond": "#EEEEEE"},
      "items": [
        {"kind": "texte", "name": "titre", "x": 0.0, "y": 2.0, "w": 128.0, "h": 8.0,
         "props": {"texte": "Bon de livraison {numero}", "taille": "14", "gras": "true", "alignement": "centre"}},
        {"kind": "ligne", "name": "regle", "x": 0.0, "y": 18.0, "w": 128.0, "h": 0.0,
         "props": {"epaisseur": "1", "couleur": "#000000"}}
      ]
    },
    {
      "name": "ligne",
      "height": 7.0,
      "props": {"extensible": "true"},
      "items": [
        {"kind": "texte", "name": "article", "x": 0.0, "y": 1.0, "w": 90.0, "h": 5.0, "props": {"texte": "{article}"}},
        {"kind": "texte", "name": "prix", "x": 90.0, "y": 1.0, "w": 38.0, "h": 5.0,
         "props": {"texte": "{prix:2} €", "alignement": "droite"}}
      ]
    },
    {
      "name": "total",
      "height": 12.0,
      "props": {},
      "items": [
        {"kind": "rectangle", "name": "cadre", "x": 60.0, "y": 2.0, "w": 68.0, "h": 8.0,
         "props": {"bordure": "#000000", "epaisseur": "0.5", "rayon": "1"}},
        {"kind": "texte", "name": "somme", "x": 62.0, "y": 3.0, "w": 64.0, "h": 6.0,
         "props": {"texte": "Total : {total:2} €", "gras": "true", "alignement": "droite"}}
      ]
    },
    {
      "name": "pied",
      "height": 8.0,
      "props": {},
      "items": [
        {"kind": "texte", "name": "page", "x": 0.0, "y": 1.0, "w": 128.0, "h": 5.0,
         "props": {"texte": "Page {page} / {nombre de pages}", "taille": "8", "alignement": "centre"}}
      ]
    }
  ]
}
]]
finfonction
