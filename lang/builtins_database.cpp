// Database and work-area built-ins of package base: the SQL built-ins and
// the database (requete .. base), and the readers of a work area's state
// (fdf .. enregistrement). They forward to the work areas (lang/zones.h)
// and turn their errors into run-time errors.
#include "lang/fonctions.h"
#include "lang/interp_zones.h"
#include "lang/zones.h"

namespace varno {

namespace {

// The work area named by argument i (its text, upper-cased) when it is
// given and not nil, else the current one.
Zone& zoneArg(Interp& ctx, const ValueList& args, int64_t i) {
  const Value& a = arg(args, i);
  // Absent and nil alike select the current zone. The lambda spells out its return type because a
  // deduced one would drop the reference and hand back a copy instead of the work area itself.
  if (a.isNil()) return zoneCall([&]() -> Zone& { return requireZone(ctx); });
  // The text is made before the lookup: tostr may run script code, which could change the zones
  // while a reference to one is held.
  std::string alias = tostr(ctx, a);
  return zoneCall([&]() -> Zone& { return zoneByAlias(ctx, alias); });
}

// requete and valeursql: the SQL text, then its parameters.
QueryResult runSql(Interp& ctx, const ValueList& args, const char* name) {
  // Guards the begin() + 1 below, which needs at least one argument. An explicit nil passes this
  // test and is left to tostrArg.
  if (args.empty()) rtError(std::string(name) + " : texte SQL attendu");
  std::string sql = tostrArg(ctx, args, 1);
  // With requete("... ? ...", 5) the list holds just 5; with the SQL text alone it is empty.
  ValueList params(args.begin() + 1, args.end());
  return zoneCall([&] { return query(ctx, sql, params); });
}

}  // namespace

constexpr NativeDef kSqlRows[] = {
    {"requete", "requete(sql, ...)", "Liste des lignes d'une requête DuckDB (paramètres « ? »).",
     [](Interp& ctx, const ValueList& args) -> ValueList { return {rowsToValue(runSql(ctx, args, "requete"))}; }},
    {"valeursql", "valeursql(sql, ...)", "Première valeur de la première ligne, ou nul.",
     [](Interp& ctx, const ValueList& args) -> ValueList { return {firstValue(runSql(ctx, args, "valeursql"))}; }},
    {"ouvrirbase", "ouvrirbase(chemin)",
     "Ouvre une base DuckDB (\":memoire:\" pour une base en mémoire) ; par défaut donnees.duckdb du dossier du "
     "programme.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       // Read outside the try, so an argument error keeps its own message without the prefix added
       // below.
       std::string path = checkPath(ctx, args, 1, "ouvrirbase");
       try {
         openBase(ctx, path);
       } catch (const DatabaseError& e) {
         rtError(std::string("ouvrirbase : ") + e.what());
       }
       // Gives the path as the base reports it after opening, the same text base() returns, rather
       // than the argument.
       return {strV(basePath(ctx))};
     }},
    {"fermerbase", "fermerbase()", "Ferme la base et les zones.",
     [](Interp& ctx, const ValueList&) -> ValueList {
       // "*" stands for all zones, not an alias; they are closed while the base is still open.
       closeZone(ctx, "*");
       closeBase(ctx);
       return {boolV(true)};
     }},
    {"base", "base()", "Chemin de la base ouverte (\"\" si aucune).",
     [](Interp& ctx, const ValueList&) -> ValueList { return {strV(basePath(ctx))}; }},
};

const std::span<const NativeDef> sqlBuiltins = kSqlRows;

// The optional alias is argument 1, except in champ, where it follows the field name; alias itself
// reads no argument.
constexpr NativeDef kZoneRows[] = {
    {"fdf", "fdf([alias])", "Fin de fichier de la zone (EOF).",
     [](Interp& ctx, const ValueList& args) -> ValueList { return {boolV(eof(zoneArg(ctx, args, 1)))}; }},
    {"ddf", "ddf([alias])", "Début de fichier (BOF).",
     [](Interp& ctx, const ValueList& args) -> ValueList { return {boolV(zoneArg(ctx, args, 1).bof)}; }},
    {"numenr", "numenr([alias])", "Numéro de l'enregistrement courant (RECNO).",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       Zone& z = zoneArg(ctx, args, 1);
       // pos counts from 0 and programs count from 1. In a zone of 3 records, pos 0 gives 1 and
       // pos 2 gives 3; at end of file the result is 4, one past the last, whatever pos holds.
       return {intV(1 + (eof(z) ? z.count() : z.pos))};
     }},
    {"nbenr", "nbenr([alias])", "Nombre d'enregistrements (RECCOUNT).",
     [](Interp& ctx, const ValueList& args) -> ValueList { return {intV(zoneArg(ctx, args, 1).count())}; }},
    {"trouve", "trouve([alias])", "Résultat du dernier chercher / localiser (FOUND).",
     [](Interp& ctx, const ValueList& args) -> ValueList { return {boolV(zoneArg(ctx, args, 1).found)}; }},
    {"alias", "alias()", "Alias de la zone courante.",
     [](Interp& ctx, const ValueList&) -> ValueList {
       ZoneState* st = findZoneState(ctx);
       // Without any zone state the answer is the empty text, not an error.
       return {strV(st ? st->current : std::string())};
     }},
    {"champ", "champ(nom, [alias])", "Valeur d'un champ par son nom (FIELD).",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       ZoneRef z = zoneRef(ctx, zoneArg(ctx, args, 2));  // held: tostr may run script code
       std::string name = tostrArg(ctx, args, 1);
       // cle upper-cases the name, so champ("nom") looks for NOM; a negative index means no such
       // column, and the error shows the name as the program wrote it.
       int64_t i = fieldIndex(*z, cle(name));
       if (i < 0) rtError("champ inconnu dans " + z->table + " : " + name);
       return {zoneCall([&] { return field(ctx, *z, i); })};
     }},
    {"enregistrement", "enregistrement([alias])", "L'enregistrement courant sous forme de table.",
     [](Interp& ctx, const ValueList& args) -> ValueList {
       Zone& z = zoneArg(ctx, args, 1);
       ValueList rec = zoneCall([&] { return record(ctx, z); });
       Ref<LTable> t = newLTable(0);
       // Values and upperColumns run in parallel, one per column. A nil value stores no key:
       // columns A, B, C holding 12, nil, "x" give a table with A and C only, so a loop over it
       // does not meet B.
       for (size_t i = 0; i < rec.size(); ++i)
         if (!rec[i].isNil()) hset(*t, strV(z.upperColumns[i]), rec[i]);
       return {tableV(t)};
     }},
};

const std::span<const NativeDef> zoneBuiltins = kZoneRows;

}  // namespace varno
