// Package base: the global built-in functions that programs call by name
// without opening anything. Its opener fills the interpreter's `builtins`
// table instead of handing out a package table. Also the argument helpers
// shared by all the built-ins.
//
// Each family of built-ins lives in a module of its own as one table of
// rows in the documented order; openBase registers the families in the
// order of the documentation so that the built-ins table lists them in that
// order too.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "lang/api.h"

namespace varno {

// Module initialiser: registers package base (the first package of the
// registry). Start-up calls it once; later calls do nothing.
void initFonctions();

// Opener of base: fills ctx.builtins and returns it as a table value.
Value openBase(Interp& ctx);

// The families of built-ins, each a table of rows (name, documentation,
// function) in documentation order; openBase registers them, and
// initFonctions documents them, in this order.
extern const std::span<const NativeDef> textBuiltins;          // majuscule .. code (builtins_text.cpp)
extern const std::span<const NativeDef> numberBuiltins;        // abs .. pi (builtins_numbers.cpp)
extern const std::span<const NativeDef> typeBuiltins;          // type .. horodatage (builtins_types_dates.cpp)
extern const std::span<const NativeDef> tableBuiltins;         // taille .. appeler (builtins_tables.cpp)
extern const std::span<const NativeDef> jsonBuiltins;          // json, dejson (builtins_json.cpp)
extern const std::span<const NativeDef> sqlBuiltins;           // requete .. base (builtins_database.cpp)
extern const std::span<const NativeDef> passwordBuiltins;      // hachage .. uuid (builtins_system.cpp)
extern const std::span<const NativeDef> zoneBuiltins;          // fdf .. enregistrement (builtins_database.cpp)
extern const std::span<const NativeDef> packageInputBuiltins;  // paquet, saisir (builtins_system.cpp)

// ---------------------------------------------------------------------------
// Argument helpers of the built-ins

// Argument i as text through tostr (__TOSTRING); an absent argument gives "".
std::string tostrArg(Interp& ctx, const ValueList& args, int64_t i);
// Argument i, which must be a table (checkTable).
LTable& tableArg(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname);
// Argument i as a number that keeps its kind (integer or float): booleans
// give 0 or 1, texts are read by str2number. Anything else raises
// "nombre attendu, <type> reçu".
Value numOf(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname);
// An integral float of magnitude below 9e15 as an integer, else the float.
Value numResult(double x);
// A number value (as numOf makes them) as a float.
inline double fl(const Value& v) { return v.kind == vkInt ? double(v.i) : v.n; }
// The one-value result list of a built-in.
inline ValueList one(Value v) {
  ValueList r;
  r.push_back(std::move(v));
  return r;
}
// Replaces & < > " ' by their HTML entities, byte by byte.
std::string htmlEscape(std::string_view s);

}  // namespace varno
