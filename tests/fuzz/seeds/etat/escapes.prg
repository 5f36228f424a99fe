&& x [[ y
fonction ETAT_X()
retourner [[
{"etat": "x]\u005D\n", "zones": [{"name": "[[", "items": [{"name": "a\rb\"c", "kind": "image", "props": {"chemin": "]]"}}]}]}
]]
finfonction
