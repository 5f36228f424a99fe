/*
 * Gives scripts an HTTP client as a table of native functions. The request functions differ in how
 * they gather their arguments and in what they hand back: each ends in one httpRequest call, whose
 * result is a table holding fields such as corps and statut. URL encoding and decoding work on
 * text alone and send nothing. openHttp fills the library table from kHttpFns, and the package's
 * documentation is built from the same rows.
 */
#include "packages/net/pkg_http.h"

#include <string>

#include "base/unicase.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "packages/net/http_exchange.h"
#include "packages/net/http_url.h"
#include "packages/net/net_limits.h"

namespace varno {

namespace {

// Precondition: `result` is a table, since its kind is not tested before `t` is dereferenced. The
// status is dropped here; a script that needs it calls requete.
Value bodyOf(const Value& result) { return get(*result.t, "corps"); }

// ---------------------------------------------------------------------------
// Package functions

ValueList hLire(Interp& ctx, const ValueList& args) {
  std::string url = checkStr(ctx, args, 1, "lire");
  return {bodyOf(httpRequest(ctx, "GET", url, asTable(arg(args, 2)), "", -1, ""))};
}

ValueList hEnvoyer(Interp& ctx, const ValueList& args) {
  std::string url = checkStr(ctx, args, 1, "envoyer");
  std::string body = optStr(ctx, args, 2, "envoyer", "");
  return {bodyOf(httpRequest(ctx, "POST", url, asTable(arg(args, 3)), body, -1, ""))};
}

ValueList hRequete(Interp& ctx, const ValueList& args) {
  LTable& opts = checkTable(ctx, args, 1, "requete");
  const LTable* headers = asTable(field(&opts, "entetes"));
  std::string method = optField(&opts, "methode", "GET");
  std::string url = optField(&opts, "url", "");
  std::string body = optField(&opts, "corps", "");
  // Without delai the default is -0.001 s, that is -1 ms, the value the other request functions
  // pass directly.
  int64_t timeoutMs = secondsToMs(optField(&opts, "delai", -0.001));
  return {httpRequest(ctx, method, url, headers, body, timeoutMs, "")};
}

ValueList hTelecharger(Interp& ctx, const ValueList& args) {
  std::string url = checkStr(ctx, args, 1, "telecharger");
  std::string path = checkPath(ctx, args, 2, "telecharger");
  // The last argument is the local path, "" in the other callers. No headers can be given here.
  Value r = httpRequest(ctx, "GET", url, nullptr, "", -1, path);
  return {get(*r.t, "statut")};
}

// A table becomes key=value pairs joined by "&", with keys put in ASCII lower case before
// encoding: {Q = 5} gives "q=5". An empty table gives "".
ValueList hEncoder(Interp& ctx, const ValueList& args) {
  const Value& a = arg(args, 1);
  if (a.kind != vkTable) return {strV(urlEncode(checkStr(ctx, args, 1, "encoder")))};
  std::string out;
  for (auto& [k, v] : snapshotPairs(*a.t)) {
    // Every pair adds at least "=", so `out` is empty only before the first one, even when a key
    // and its value are both empty.
    if (!out.empty()) out += '&';
    out += urlEncode(asciiLower(rawToString(k))) + "=" + urlEncode(tostr(ctx, v));
  }
  return {strV(out)};
}

ValueList hDecoder(Interp& ctx, const ValueList& args) { return {strV(urlDecode(checkStr(ctx, args, 1, "decoder")))}; }

// The bound on a body kept in memory, for the whole process: returns the
// bound in force, and sets a new one when given.
ValueList hLimite(Interp& ctx, const ValueList& args) { return limitSetting(ctx, args, httpBodyLimit()); }

// ---------------------------------------------------------------------------
// Registration: one row per function, in the documented order.

constexpr NativeDef kHttpFns[] = {
    {"lire", "http.lire(url, [entetes])", "Requête GET ; renvoie le corps de la réponse.", hLire},
    {"envoyer", "http.envoyer(url, corps, [entetes])", "Requête POST ; renvoie le corps de la réponse.", hEnvoyer},
    {"requete", "http.requete{methode=, url=, entetes=, corps=, delai=}",
     "Requête quelconque ; renvoie {statut, raison, corps, entetes} (en-têtes en minuscules : "
     "r.entetes[\"content-type\"]).",
     hRequete},
    {"telecharger", "http.telecharger(url, chemin)", "Télécharge dans un fichier ; renvoie le statut.", hTelecharger},
    {"encoder", "http.encoder(texte | table)", "Encodage d'URL (une table devient a=1&b=2).", hEncoder},
    {"decoder", "http.decoder(texte)", "Décodage d'URL.", hDecoder},
    // Registered, not in the package's table: docs/reference/http.md says it.
    {"limite", "", "", hLimite},
};

}  // namespace

Value openHttp(Interp&) {
  Ref<LTable> lib = newLib();
  fns(*lib, kHttpFns);
  return tableV(lib);
}

PackageDef httpPackage() {
  return {"http", "Client HTTP/HTTPS", false, openHttp, [] { return docs("http", {kHttpFns}); }};
}

}  // namespace varno
