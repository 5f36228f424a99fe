#include "lang/fonctions.h"

#include <cmath>
#include <iterator>
#include <mutex>

#include "lang/interp.h"

namespace varno {

namespace {

// (signature, description) pairs of package base, in documentation order.
// `sisinon` is documented here but is a form of the parser, not a built-in.
const char* const kBaseDocs[] = {
    "majuscule(s)", "Texte en majuscules (accents compris).",
    "minuscule(s)", "Texte en minuscules.",
    "rogner(s)", "Retire les espaces aux deux bouts (ALLTRIM).",
    "rognerg(s)", "Retire les espaces à gauche (LTRIM).",
    "rognerd(s)", "Retire les espaces à droite (RTRIM).",
    "longueur(s)", "Nombre de caractères (ou d'éléments d'une liste).",
    "souschaine(s, debut, [n])", "Extrait n caractères à partir de debut (SUBSTR) ; positions à partir de 1.",
    "gauche(s, n)", "Les n premiers caractères.",
    "droite(s, n)", "Les n derniers caractères.",
    "position(sous, s)", "Position de sous dans s, 0 si absente (AT).",
    "chaine(v, [largeur], [decimales])", "Texte d'une valeur ; avec largeur : nombre aligné à droite (STR).",
    "texte(v)", "Texte d'une valeur (utilise __tostring).",
    "valeur(s)", "Nombre d'un texte (virgule décimale admise), 0 si impossible (VAL).",
    "nombre(s)", "Nombre d'un texte, nul si impossible.",
    "espace(n)", "n espaces (SPACE).",
    "repliquer(s, n)", "s répété n fois (REPLICATE).",
    "remplacertexte(s, a, b)", "Remplace toutes les occurrences de a par b (STRTRAN).",
    "contient(s, sous)", "Vrai si s contient sous ; avec une table : vrai si la valeur y figure.",
    "commencepar(s, debut)", "Vrai si s commence par debut.",
    "finitpar(s, fin)", "Vrai si s finit par fin.",
    "decouper(s, [separateur])", "Liste des morceaux (séparateur « , » par défaut).",
    "joindre(liste, [separateur])", "Texte des éléments d'une liste.",
    "html(s)", "Échappe < > & \" ' pour le HTML.",
    "url(s)", "Encode un texte pour une URL.",
    "car(code, ...)", "Caractères à partir de leurs codes Unicode.",
    "code(s, [i])", "Code Unicode du i-ème caractère.",
    "abs(x)", "Valeur absolue.",
    "entier(x)", "Partie entière, vers zéro (INT).",
    "arrondi(x, [decimales])", "Arrondi (0 décimale par défaut).",
    "plancher(x)", "Entier inférieur.",
    "plafond(x)", "Entier supérieur.",
    "racine(x)", "Racine carrée.",
    "mod(a, b)", "Reste de la division, du signe du diviseur.",
    "max(a, b, ...)", "Plus grande valeur (nombres ou chaînes).",
    "min(a, b, ...)", "Plus petite valeur.",
    "aleatoire([n])", "Réel entre 0 et 1, ou entier entre 1 et n.",
    "sin(x)", "Sinus (radians).",
    "cos(x)", "Cosinus.",
    "tan(x)", "Tangente.",
    "asin(x)", "Arc sinus.",
    "acos(x)", "Arc cosinus.",
    "atan(y, [x])", "Arc tangente (atan2 avec deux arguments).",
    "exp(x)", "Exponentielle.",
    "log(x, [base])", "Logarithme (népérien par défaut).",
    "pi()", "π.",
    "type(v)", "\"nul\", \"logique\", \"nombre\", \"chaine\", \"table\", \"procedure\", \"objet\" ou \"tache\".",
    "estnul(v)", "Vrai si v vaut nul.",
    "vide(v)", "Vrai pour nul, faux, 0, une chaîne blanche ou une table sans élément (EMPTY).",
    "sisinon(condition, si_vrai, si_faux)", "Valeur selon la condition ; seule la branche choisie est calculée (IIF).",
    "date()", "Date du jour, AAAA-MM-JJ.",
    "heure()", "Heure, HH:MM:SS.",
    "maintenant()", "Date et heure.",
    "horodatage()", "Secondes depuis le 1er janvier 1970 (avec décimales).",
    "taille(t)", "Nombre d'éléments de la partie liste (#t).",
    "nbelements(t)", "Nombre total d'éléments.",
    "clefs(t)", "Liste des clefs.",
    "valeurs(t)", "Liste des valeurs.",
    "aclef(t, k)", "Vrai si la clef existe.",
    "copier(t)", "Copie de premier niveau.",
    "fixermetatable(t, mt)", "Donne une métatable ; renvoie t.",
    "obtenirmetatable(t)", "La métatable ou nul.",
    "lirebrut(t, k)", "Lecture sans métaméthode.",
    "ecrirebrut(t, k, v)", "Écriture sans métaméthode ; renvoie t.",
    "inserer(t, v, [position])", "Ajoute v (à la fin ou à la position) ; renvoie t.",
    "retirer(t, [position])", "Enlève et renvoie un élément (le dernier par défaut).",
    "trier(t, [@comparer])", "Trie la liste sur place ; renvoie t.",
    "appeler(@proc, ...)", "Appelle une procédure référencée.",
    "json(v)", "Texte JSON d'une valeur.",
    "dejson(s)", "Valeur d'un texte JSON (clefs d'objets en majuscules).",
    "requete(sql, ...)", "Liste des lignes d'une requête DuckDB (paramètres « ? »).",
    "valeursql(sql, ...)", "Première valeur de la première ligne, ou nul.",
    "ouvrirbase(chemin)", "Ouvre une base DuckDB (\":memoire:\" pour une base en mémoire) ; par défaut donnees.duckdb du dossier du programme.",
    "fermerbase()", "Ferme la base et les zones.",
    "base()", "Chemin de la base ouverte (\"\" si aucune).",
    "hachage(s)", "Empreinte SHA-256 en hexadécimal (pas pour les mots de passe).",
    "hachermdp(mdp)", "Empreinte PBKDF2-SHA256 salée d'un mot de passe.",
    "verifiermdp(mdp, empreinte)", "Vérifie un mot de passe (temps constant).",
    "mdpaleatoire([n])", "Mot de passe aléatoire (16 caractères par défaut).",
    "uuid()", "Identifiant unique aléatoire.",
    "fdf([alias])", "Fin de fichier de la zone (EOF).",
    "ddf([alias])", "Début de fichier (BOF).",
    "numenr([alias])", "Numéro de l'enregistrement courant (RECNO).",
    "nbenr([alias])", "Nombre d'enregistrements (RECCOUNT).",
    "trouve([alias])", "Résultat du dernier chercher / localiser (FOUND).",
    "alias()", "Alias de la zone courante.",
    "champ(nom, [alias])", "Valeur d'un champ par son nom (FIELD).",
    "enregistrement([alias])", "L'enregistrement courant sous forme de table.",
    "paquet(nom)", "Charge un paquet : interface, fichier, json, csv, http, reseau, tache...",
    "saisir([invite])", "Lit une ligne saisie (console de l'atelier ou terminal) ; nul en fin d'entrée.",
};

}  // namespace

void initFonctions() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerPackage({"base", "Fonctions intégrées de Varno+", true, openBase,
                     docs("base", kBaseDocs, std::size(kBaseDocs))});
  });
}

Value openBase(Interp& ctx) {
  LTable& builtins = *ctx.builtins;
  openTextBuiltins(ctx, builtins);
  openNumberBuiltins(ctx, builtins);
  openTypeBuiltins(ctx, builtins);
  openTableBuiltins(ctx, builtins);
  openJsonBuiltins(ctx, builtins);
  openSqlBuiltins(ctx, builtins);
  openPasswordBuiltins(ctx, builtins);
  openZoneBuiltins(ctx, builtins);
  openPackageInputBuiltins(ctx, builtins);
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
