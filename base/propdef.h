// The typed property definition: a property's name, the kind of value it
// holds, its default and, for a choice, the values it allows.
//
// A plain value record shared by everything that describes editable
// properties (the form designer's control catalogue and its edit
// operations, the report engine's design properties and the report
// designer's operations): it knows nothing of forms. Property values
// themselves are always text; the kind says how that text is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varno {

enum PropKind : uint8_t {
  pkText = 0,    // free text
  pkInt = 1,     // integer, as decimal text
  pkNum = 2,     // number, as decimal text
  pkBool = 3,    // "true" or "false"
  pkChoice = 4,  // one of the definition's choices
  pkColor = 5,   // "#RRGGBB" or "#RRGGBBAA", empty for the theme's colour
  pkList = 6,    // items joined by ";"
};

// Copied, never shared. Invariant: `choices` is empty unless kind is pkChoice.
struct PropDef {
  std::string name;
  PropKind kind = pkText;
  std::string defaultValue;  // empty when there is none
  std::vector<std::string> choices;
};

// The word programs read for a kind: texte, entier, nombre, logique, choix,
// couleur, liste (texte for a value outside the list).
inline const char* kindName(PropKind k) {
  static const char* const names[] = {"texte", "entier", "nombre", "logique", "choix", "couleur", "liste"};
  return unsigned(k) < 7 ? names[k] : "texte";
}

// A definition holding copies of the arguments.
inline PropDef prop(std::string name, PropKind kind, std::string defaultValue = {},
                    std::vector<std::string> choices = {}) {
  return PropDef{std::move(name), kind, std::move(defaultValue), std::move(choices)};
}

}  // namespace varno
