// JSON built-ins of package base: json writes a value as compact JSON text,
// dejson reads JSON text into a value with object keys upper-cased, as
// identifiers are.

#include "lang/fonctions.h"
#include "lang/interp.h"
#include "lang/json.h"

namespace varno {

void openJsonBuiltins(Interp&, LTable& builtins) {
  fn(builtins, "json", [](Interp& ctx, const ValueList& args) -> ValueList {
    return {strV(toJsonText(ctx, arg(args, 1)))};
  });
  fn(builtins, "dejson", [](Interp& ctx, const ValueList& args) -> ValueList {
    std::string text = tostrArg(ctx, args, 1);
    JsonNode doc;
    bool read = false;
    try {
      doc = parseJson(text);
      read = true;
    } catch (const JsonError&) {
      // The reader's own message is for hosts; programs get one text.
    }
    if (!read) rtError("dejson : JSON invalide");
    return {fromJsonNode(doc, true)};
  });
}

}  // namespace varno
