// Password, identifier, package and input built-ins of package base:
// hachage, hachermdp, verifiermdp, mdpaleatoire, uuid, then paquet and
// saisir. The cryptography itself lives in crypto; its errors reach
// programs as run-time errors with the same text.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "base/crypto.h"
#include "lang/fonctions.h"
#include "lang/interp.h"
#include "lang/run_limits.h"
#include "lang/without_lock.h"

namespace varno {

namespace {

// Runs a crypto operation, turning its CryptoError into a run-time error.
template <class F>
auto cryptoCall(F&& f) -> decltype(f()) {
  std::optional<std::string> failure;
  try {
    return f();
  } catch (const CryptoError& e) {
    failure = e.what();
  }
  rtError(*failure);
}

// A version-4 identifier: 16 random bytes with the version and variant
// bits set, as 8-4-4-4-12 lower-case hexadecimal digits. A failing random
// source raises instead of giving a predictable identifier.
std::string newUuid() {
  std::string b = cryptoCall([] { return randomBytes(16); });
  b[6] = char((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
  b[8] = char((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
  std::string hex = toHex(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace

constexpr NativeDef kPasswordRows[] = {
    {"hachage", "hachage(s)", "Empreinte SHA-256 en hexadécimal (pas pour les mots de passe).",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       return {strV(toHex(sha256(textBytes(tostrArg(ctx, args, 1)))))};
     }},
    {"hachermdp", "hachermdp(mdp)", "Empreinte PBKDF2-SHA256 salée d'un mot de passe.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       std::string mdp = tostrArg(ctx, args, 1);
       const std::int64_t n = std::min(kPasswordIterations, runLimits().passwordIterations);
       return {strV(cryptoCall([&] { return hashPassword(mdp, n); }))};
     }},
    {"verifiermdp", "verifiermdp(mdp, empreinte)", "Vérifie un mot de passe (temps constant).",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       std::string mdp = tostrArg(ctx, args, 1);
       // Only a text is a stored hash: anything else counts as the empty text,
       // which never verifies.
       const Value& stocke = arg(args, 2);
       return {boolV(verifyPassword(mdp, stocke.kind == vkStr ? stocke.str() : std::string_view(),
                                    runLimits().passwordIterations))};
     }},
    {"mdpaleatoire", "mdpaleatoire([n])", "Mot de passe aléatoire (16 caractères par défaut).",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       int64_t n = optInt(ctx, args, 1, "mdpaleatoire", 16);
       return {strV(cryptoCall([&] { return randomPassword(n); }))};
     }},
    {"uuid", "uuid()", "Identifiant unique aléatoire.",
     [](Interp&, const ValueList&) -> ValueList { return {strV(newUuid())}; }},
};

const std::span<const NativeDef> passwordBuiltins = kPasswordRows;

constexpr NativeDef kPackageInputRows[] = {
    {"paquet", "paquet(nom)", "Charge un paquet : interface, fichier, json, csv, http, reseau, tache...",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       std::string name = tostrArg(ctx, args, 1);
       Value pkg = openPackage(ctx, name);
       if (pkg.isNil()) rtError("paquet inconnu : " + name);
       return {pkg};
     }},
    {"saisir", "saisir([invite])", "Lit une ligne saisie (console de l'atelier ou terminal) ; nul en fin d'entrée.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       std::string prompt = optStr(ctx, args, 1, "saisir", "");
       // The hook is copied under the lock: the host may replace it meanwhile.
       auto readLine = ctx.readLine;
       if (!readLine) return {Value()};
       // Other threads of the program (event handlers, tasks) run while this
       // one waits for input; the lock is taken back before any failure of
       // the hook goes on.
       std::optional<std::string> line;
       {
         WithoutLock unlocked(ctx);
         std::fflush(stdout);  // what the program wrote before shows first
         line = readLine(prompt);
       }
       return {line ? strV(*line) : Value()};
     }},
};

const std::span<const NativeDef> packageInputBuiltins = kPackageInputRows;

}  // namespace varno
