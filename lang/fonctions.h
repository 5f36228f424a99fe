// Package base: the global built-in functions that programs call by name
// without opening anything. Its opener fills the interpreter's `builtins`
// table instead of handing out a package table. Also the argument helpers
// shared by all the built-ins.
//
// Each family of built-ins lives in a module of its own and registers its
// functions with `fn` into the table it is given, in the documented order;
// openBase calls the families in the order of the documentation so that the
// built-ins table lists them in that order too.
#pragma once

#include <string>
#include <string_view>

#include "lang/api.h"

namespace varno {

// Module initialiser: registers package base (the first package of the
// registry). Start-up calls it once; later calls do nothing.
void initFonctions();

// Opener of base: fills ctx.builtins and returns it as a table value.
Value openBase(Interp& ctx);

// The families, in documentation order.
void openTextBuiltins(Interp& ctx, LTable& builtins);            // majuscule .. code (fonctions_texte.cpp)
void openNumberBuiltins(Interp& ctx, LTable& builtins);          // abs .. pi (fonctions_nombres.cpp)
void openTypeBuiltins(Interp& ctx, LTable& builtins);            // type .. horodatage (fonctions_types.cpp)
void openTableBuiltins(Interp& ctx, LTable& builtins);           // taille .. appeler (fonctions_tables.cpp)
void openJsonBuiltins(Interp& ctx, LTable& builtins);            // json, dejson (fonctions_json.cpp)
void openSqlBuiltins(Interp& ctx, LTable& builtins);             // requete .. base (fonctions_donnees.cpp)
void openPasswordBuiltins(Interp& ctx, LTable& builtins);        // hachage .. uuid (fonctions_systeme.cpp)
void openZoneBuiltins(Interp& ctx, LTable& builtins);            // fdf .. enregistrement (fonctions_donnees.cpp)
void openPackageInputBuiltins(Interp& ctx, LTable& builtins);    // paquet, saisir (fonctions_systeme.cpp)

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
// Replaces & < > " ' by their HTML entities, byte by byte.
std::string htmlEscape(std::string_view s);

}  // namespace varno
