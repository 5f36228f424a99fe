// JSON built-ins of package base: json writes a value as compact JSON text,
// dejson reads JSON text into a value with object keys upper-cased, as
// identifiers are.

#include "lang/fonctions.h"
#include "lang/interp.h"
#include "lang/json.h"

namespace varno {

constexpr NativeDef kJsonRows[] = {
    {"json", "json(v)", "Texte JSON d'une valeur.",
     [](Interp& ctx, const ValueList& args) -> ValueList { return {strV(toJsonText(ctx, arg(args, 1)))}; }},
    {"dejson", "dejson(s)", "Valeur d'un texte JSON (clefs d'objets en majuscules).",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       std::string text = tostrArg(ctx, args, 1);
       Value v;
       bool read = false;
       try {
         v = fromJsonText(text, true);
         read = true;
       } catch (const JsonError&) {
         // The reader's own message is for hosts; programs get one text.
       }
       if (!read) rtError("dejson : JSON invalide");
       return {v};
     }},
};

const std::span<const NativeDef> jsonBuiltins = kJsonRows;

}  // namespace varno
