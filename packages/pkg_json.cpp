#include "packages/pkg_json.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "base/text.h"
#include "lang/interp.h"
#include "lang/json.h"
#include "packages/file_text.h"

namespace varno {

namespace {

constexpr int kIndent = 2;

// The reader's fault as "input(line, column) Error: detail", `input` being
// the word input or the file's path, the line counted from 1 and the
// column (the offset within the line) from 0; a fault without a position
// (nesting too deep) gives its detail alone.
std::string faultDescription(const JsonError& e, std::string_view text, std::string_view input) {
  if (e.position < 0) return e.detail;
  size_t offset = std::min(size_t(e.position), text.size());
  int64_t line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  return displayableText(input) + "(" + std::to_string(line) + ", " + std::to_string(offset - lineStart) +
         ") Error: " + e.detail;
}

Value decodeText(std::string_view text, bool exact, std::string_view input) {
  try {
    return fromJsonText(text, !exact);
  } catch (const JsonError& e) {
    rtError("JSON invalide : " + faultDescription(e, text, input));
  }
}

ValueList jEncoder(Interp& ctx, const ValueList& args) {
  bool pretty = optBool(args, 2, false);
  return {strV(toJsonText(ctx, arg(args, 1), pretty ? kIndent : -1))};
}

ValueList jDecoder(Interp& ctx, const ValueList& args) {
  std::string text = checkStr(ctx, args, 1, "decoder");
  return {decodeText(text, optBool(args, 2, false), "input")};
}

ValueList jLire(Interp& ctx, const ValueList& args) {
  std::string path = checkPath(ctx, args, 1, "lire");
  bool exact = optBool(args, 2, false);
  std::string text = readText(path);
  return {decodeText(text, exact, path)};
}

// The value is converted before the file is touched: a value without a
// JSON form leaves the file as it was.
ValueList jEcrire(Interp& ctx, const ValueList& args) {
  std::string path = checkPath(ctx, args, 1, "ecrire");
  bool pretty = optBool(args, 3, true);
  std::string text = toJsonText(ctx, arg(args, 2), pretty ? kIndent : -1);
  writeText(path, text, false);
  return {boolV(true)};
}

}  // namespace

Value jsonNull(Interp& ctx) {
  const std::string key(kJsonNullType);
  Value found = rawGetStr(*ctx.registry, key);
  if (!found.isNil()) return found;
  auto meta = newLib();
  set(*meta, "__tostring", fnV("tostring", [](Interp&, const ValueList&) -> ValueList { return {strV("null")}; }));
  auto* sentinel = new HostObject();
  sentinel->typeName = key;
  sentinel->meta = meta;
  Value v = userV(sentinel);
  rawSet(*ctx.registry, strV(key), v);
  return v;
}

constexpr NativeDef kJsonFns[] = {
    {"encoder", "json.encoder(valeur, [joli])",
     "Texte JSON ; une liste 1..n devient un tableau, sinon un objet (joli = vrai : indenté).", jEncoder},
    {"decoder", "json.decoder(texte, [exact])",
     "Valeur Varno+ ; les clefs d'objets sont mises en majuscules sauf si exact = vrai.", jDecoder},
    {"lire", "json.lire(chemin, [exact])", "Lit et décode un fichier JSON.", jLire},
    {"ecrire", "json.ecrire(chemin, valeur, [joli])", "Encode et écrit un fichier JSON (indenté par défaut).", jEcrire},
    {"nul", "json.nul", "Valeur représentant null dans les données à encoder."},
};

Value openJson(Interp& ctx) {
  auto lib = newLib();
  set(*lib, "nul", jsonNull(ctx));
  fns(*lib, kJsonFns);
  return tableV(lib);
}

PackageDef jsonPackage() {
  return {"json", "JSON", false, openJson, [] { return docs("json", {kJsonFns}); }};
}

}  // namespace varno
