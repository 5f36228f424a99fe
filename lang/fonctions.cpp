#include "lang/fonctions.h"

#include <cmath>
#include <iterator>
#include <mutex>

#include "lang/interp.h"
#include "lang/number_text.h"

namespace varno {

namespace {

// The families of built-ins in documentation order.
std::span<const std::span<const NativeDef>> families() {
  static const std::span<const NativeDef> all[] = {textBuiltins,     numberBuiltins, typeBuiltins,
                                                   tableBuiltins,    jsonBuiltins,   sqlBuiltins,
                                                   passwordBuiltins, zoneBuiltins,   packageInputBuiltins};
  return all;
}

}  // namespace

void initFonctions() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerPackage({"base", "Fonctions intégrées de Varno+", true, openBase, [] { return docs("base", families()); }});
  });
}

Value openBase(Interp& ctx) {
  for (std::span<const NativeDef> family : families()) fns(*ctx.builtins, family);
  return tableV(ctx.builtins);
}

// ---------------------------------------------------------------------------
// Argument helpers

std::string tostrArg(Interp& ctx, const ValueList& args, int64_t i) { return tostr(ctx, arg(args, i)); }

LTable& tableArg(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname) {
  return checkTable(ctx, args, i, fname);
}

Value numOf(Interp&, const ValueList& args, int64_t i, std::string_view fname) {
  const Value& v = arg(args, i);
  bool ok;
  Value n = toNumber(v, ok);
  if (!ok) argError(i, fname, std::string("nombre attendu, ") + typeName(v) + " reçu");
  return n;
}

Value numResult(double x) {
  // The bound is 9e15 exactly, not 2^53.
  if (std::floor(x) == x && std::fabs(x) < 9e15) return intV(int64_t(x));
  return numV(x);
}

std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace varno
