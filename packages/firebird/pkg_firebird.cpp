/*
 * Provides the "firebird" package: functions that open or create a base, and methods that run SQL
 * on a connection. Methods that collect their results work inside inTransaction, which supplies
 * the explicit transaction held in conn.tr or one of its own, and there go through prepare,
 * execute, fetch and close. mLignes differs: its statement and transaction live on after it
 * returns, in a FirebirdRows shared by the iterator and a closer, which the connection can also
 * cut off. initPkgFirebird registers the package, and openFirebirdLib builds its tables.
 */
#include "packages/firebird/pkg_firebird.h"

#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/unicase.h"
#include "lang/api.h"
#include "lang/native_class.h"
#include "lang/interp.h"
#include "lang/without_lock.h"
#include "packages/firebird/firebird_client.h"
#include "packages/firebird/firebird_conn.h"
#include "packages/firebird/firebird_status.h"
#include "packages/firebird/firebird_stmt.h"
#include "packages/firebird/firebird_values.h"

namespace varno {

namespace {

using namespace fb;

// A null RDB$VIEW_BLR leaves out the views, and the system flag the catalogue's own tables.
// mTables reads the column by its alias N, so the two must change together.
const char* const kTablesSql =
    "SELECT TRIM(RDB$RELATION_NAME) AS N FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND "
    "RDB$VIEW_BLR IS NULL ORDER BY 1";
// Type, length and scale belong to the domain a column is based on, hence the join through
// RDB$FIELD_SOURCE. The aliases become the keys of the rows that colonnes returns.
const char* const kColumnsSql =
    "SELECT TRIM(RF.RDB$FIELD_NAME) AS NOM, F.RDB$FIELD_TYPE AS TYPE, F.RDB$FIELD_LENGTH AS LONGUEUR, "
    "F.RDB$FIELD_SCALE AS ECHELLE, COALESCE(RF.RDB$NULL_FLAG, 0) AS OBLIGATOIRE FROM RDB$RELATION_FIELDS RF JOIN "
    "RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = ? ORDER BY "
    "RF.RDB$FIELD_POSITION";
// RDB$DATABASE holds exactly one row, so the expression is evaluated once; mSequence uses it the
// same way.
const char* const kServerSql = "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') AS V FROM RDB$DATABASE";

// The bytes accepted in names that creer and mSequence put into SQL without quotes.
bool isIdentByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The text as an SQL string literal.
std::string quoteLit(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // Each quote is doubled, so l'eau becomes 'l''eau'.
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// Runs `work` with the transaction to use: the explicit one when it is
// open (never ended here), else one of its own, committed after the work
// and rolled back when anything fails, the commit included.
template <class Work>
auto inTransaction(FirebirdConn& conn, Work&& work) -> decltype(work(static_cast<FbHandle*>(nullptr))) {
  // Even when the work throws, the explicit transaction stays open, and the program decides
  // between valider and annuler.
  if (conn.tr != 0) return work(&conn.tr);
  FbHandle tr = startTr(conn, conn.tpb);
  try {
    // The result is held across the commit, so `work` must return a value, and one that no longer
    // needs the transaction: rows complete, blobs read, statement closed.
    auto result = work(&tr);
    commitTr(&tr);
    return result;
  } catch (...) {
    // commitTr leaves the handle set when it fails, so a failed commit also ends in a rollback
    // here.
    if (tr != 0) rollbackTr(&tr);
    throw;
  }
}

// The next row of an executed query; null at the end.
Ref<LTable> fetch(Interp& ctx, FirebirdConn& conn, FbHandle* tr, FirebirdStmt& stmt) {
  StatusVector status{};
  IscStatus rc;
  {
    // The guard covers just the library call; its block ends before rowTable starts building
    // values for the interpreter.
    WithoutLock unlocked(ctx);
    rc = fbApi().isc_dsql_fetch(status.data(), &stmt.handle, SQLDA_VERSION1, stmt.outDa.sqlda);
  }
  // isc_dsql_fetch returns 100 when the cursor has no more rows, which is not an error.
  if (rc == 100) return nullptr;
  if (failed(status.data())) fbError(status.data(), "lecture");
  return rowTable(conn, tr, stmt.outDa);
}

// Runs one statement and collects its rows (at most `limit`, -1: all).
std::vector<Value> runAll(Interp& ctx, FirebirdConn& conn, const std::string& sql, const ValueList& params,
                          int64_t limit) {
  return inTransaction(conn, [&](FbHandle* tr) {
    FirebirdStmt stmt;
    prepare(conn, tr, sql, stmt, params);
    // A statement that is not a query but has output columns, such as INSERT ... RETURNING,
    // delivers its row here; a query's rows come from the loop below.
    std::vector<Value> values = execute(ctx, conn, tr, stmt);
    if (isSelect(stmt)) {
      // The limit is tested before each fetch, so a limit of 1 never asks the server for a second
      // row.
      while (limit < 0 || int64_t(values.size()) < limit) {
        Ref<LTable> row = fetch(ctx, conn, tr, stmt);
        if (!row) break;
        values.push_back(tableV(row));
      }
    }
    // Closed before inTransaction commits. If something throws instead, the destructor closes the
    // statement while the lambda unwinds, before the rollback.
    close(stmt);
    return values;
  });
}

Value listOf(const std::vector<Value>& values) {
  Ref<LTable> t = newLTable(int64_t(values.size()));
  int64_t k = 0;
  // Lists count from 1, hence the increment before use.
  for (const Value& v : values) rawSet(*t, intV(++k), v);
  return tableV(t);
}

// ---------------------------------------------------------------------------
// Row iterations

// The state of one `lignes` iteration, shared by its iterator, its closer
// and the connection. Invariant: once `done`, the statement is closed and
// an own transaction ended; `cut` tells that the connection closed first.
struct FirebirdRows : ConnChild {
  // Set by finishRows alone, and never cleared.
  bool done = false;
  FirebirdStmt stmt;
  // False when an explicit transaction was open at the start: `tr` is then a copy of the
  // connection's handle, and ending it is not this iteration's business.
  bool ownTr = false;
  FbHandle tr = 0;
  // Rows that execute returned itself, handed out before any fetch.
  std::deque<Value> pending;
  // Holds the connection for as long as the iteration exists. The connection refers back through a
  // weak_ptr, so the two do not keep each other alive.
  Ref<FirebirdConn> conn;
  bool cut = false;

  // Ends the iteration once. A failed commit rolls the transaction back
  // before the error leaves.
  void finishRows(bool commit) {
    if (done) return;
    // Set before anything that can throw, so that the closer or cutOff finds nothing left to do
    // after a failed commit.
    done = true;
    // The statement goes first, because its cursor belongs to the transaction ended below.
    close(stmt);
    if (!ownTr) return;
    if (!commit) {
      rollbackTr(&tr);
      return;
    }
    try {
      commitTr(&tr);
    } catch (...) {
      rollbackTr(&tr);
      throw;
    }
  }

  bool ended() const noexcept override { return done; }

  void cutOff() noexcept override {
    if (done) return;
    // Set only on a live iteration: one that had already ended goes on answering nul after the
    // connection closes, instead of raising.
    cut = true;
    // Without a commit only close and rollbackTr run, both noexcept, as this function requires.
    finishRows(false);
  }

  // Gives the next row, or nul once the iteration has ended. An own transaction is committed by
  // the call that finds no more rows, not by the one that returns the last row; an iteration
  // abandoned before that call is rolled back by its closer.
  Value next(Interp& ctx) {
    if (done) {
      if (cut) rtError("base firebird fermée");
      return Value();
    }
    if (!pending.empty()) {
      Value row = pending.front();
      pending.pop_front();
      return row;
    }
    // Such a statement has no cursor to fetch from, so once `pending` is empty the work is
    // complete.
    if (!isSelect(stmt)) {
      finishRows(true);
      return Value();
    }
    Ref<LTable> row;
    try {
      row = fetch(ctx, *conn, &tr, stmt);
    } catch (...) {
      // Ends the iteration at once, so a call after a failed fetch gives nul and does not touch
      // the cursor again.
      finishRows(false);
      throw;
    }
    if (!row) {
      finishRows(true);
      return Value();
    }
    return tableV(row);
  }
};

// ---------------------------------------------------------------------------
// Package functions

ValueList connecter(Interp& ctx, const ValueList& args) {
  // The library must be loaded before anything below reaches its entry points.
  if (!loadFirebird(ctx.searchDirs)) return fail(loadError());
  ConnArgs a = connectArgs(ctx, args, "connecter");
  if (a.database.empty()) return fail("connecter : nom de la base attendu");
  return {attach(ctx, a.database, a.user, a.password, a.options.get())};
}

ValueList creer(Interp& ctx, const ValueList& args) {
  if (!loadFirebird(ctx.searchDirs)) return fail(loadError());
  ConnArgs a = connectArgs(ctx, args, "creer");
  if (a.database.empty()) return fail("creer : nom de la base attendu");
  const LTable* opts = a.options.get();

  // The character set goes into the statement unquoted: identifier bytes
  // only (an empty name is left for the server to refuse).
  std::string jeu = optField(opts, "jeu", "UTF8");
  for (char c : jeu)
    if (!isIdentByte(c)) return fail("creer : jeu de caractères invalide : " + jeu);
  // Everything the connection will send is checked before the database
  // exists, so that a bad option does not leave a new file behind.
  planAttach(a.database, a.user, a.password, opts);

  std::string sql = "CREATE DATABASE " + quoteLit(a.database);
  if (!a.user.empty()) sql += " USER " + quoteLit(a.user);
  if (!a.password.empty()) sql += " PASSWORD " + quoteLit(a.password);
  sql += " PAGE_SIZE " + std::to_string(optField(opts, "taillepage", int64_t(8192)));
  sql += " DEFAULT CHARACTER SET " + jeu;
  // The length is passed as a uint16_t, and a longer statement would be cut by the cast.
  if (sql.size() > 65535) return fail("firebird : requête trop longue");

  const FbApi& api = fbApi();
  StatusVector status{};
  // Both handles start at 0 because no base is open yet; the statement itself attaches to the new
  // one and fills `db`.
  FbHandle db = 0, tr = 0;
  {
    WithoutLock unlocked(ctx);
    api.isc_dsql_execute_immediate(status.data(), &db, &tr, uint16_t(sql.size()), sql.data(), SQL_DIALECT_V6, nullptr);
  }
  if (failed(status.data())) return fail("firebird : création de " + a.database + " : " + statusText(status.data()));
  // The attachment made by CREATE DATABASE knows nothing of the connection options, so it is given
  // up and attach opens an ordinary one.
  StatusVector ignored{};
  api.isc_detach_database(ignored.data(), &db);
  return {attach(ctx, a.database, a.user, a.password, opts)};
}

ValueList version(Interp& ctx, const ValueList&) {
  if (!loadFirebird(ctx.searchDirs)) return fail(loadError());
  const FbApi& api = fbApi();
  // When the library lacks this entry point, the result is nul and not an error.
  if (!api.isc_get_client_version) return {Value()};
  char buf[256] = {};
  api.isc_get_client_version(buf);
  return {strV(std::string_view(buf, strnlen(buf, sizeof buf)))};
}

ValueList disponible(Interp& ctx, const ValueList&) { return {boolV(loadFirebird(ctx.searchDirs))}; }

// ---------------------------------------------------------------------------
// Methods

ValueList mExecuter(Interp& ctx, const ValueList& args) {
  FirebirdConn& conn = checkDb(ctx, args, 1, "executer");
  std::string sql = checkStr(ctx, args, 2, "executer");
  ValueList params = paramsOf(args);
  // Only a script without parameters is cut, and never one holding a PSQL
  // block, whose ";" belong to the block.
  std::vector<std::string> list{sql};
  if (params.empty() && sql.find(';') != std::string::npos && asciiLower(sql).find("begin") == std::string::npos)
    list = splitScript(sql);
  // The whole script shares one transaction. Without an explicit one, a failure in the third
  // statement also undoes the first two.
  int64_t total = inTransaction(conn, [&](FbHandle* tr) {
    int64_t sum = 0;
    for (const std::string& text : list) {
      FirebirdStmt stmt;
      prepare(conn, tr, text, stmt, params);
      execute(ctx, conn, tr, stmt);
      sum += conn.affected;
      close(stmt);
    }
    return sum;
  });
  // execute overwrites conn.affected at each statement, so the sum is put back for
  // modifications(): updates of 3 and then 4 rows give 7.
  conn.affected = total;
  return {intV(total)};
}

ValueList mRequete(Interp& ctx, const ValueList& args) {
  FirebirdConn& conn = checkDb(ctx, args, 1, "requete");
  std::string sql = checkStr(ctx, args, 2, "requete");
  return {listOf(runAll(ctx, conn, sql, paramsOf(args), -1))};
}

ValueList mPremier(Interp& ctx, const ValueList& args) {
  FirebirdConn& conn = checkDb(ctx, args, 1, "premier");
  std::string sql = checkStr(ctx, args, 2, "premier");
  // The limit applies to fetching only: an INSERT ... RETURNING is carried out in full and its row
  // returned.
  std::vector<Value> values = runAll(ctx, conn, sql, paramsOf(args), 1);
  return {values.empty() ? Value() : values[0]};
}

ValueList mValeur(Interp& ctx, const ValueList& args) {
  FirebirdConn& conn = checkDb(ctx, args, 1, "valeur");
  std::string sql = checkStr(ctx, args, 2, "valeur");
  ValueList params = paramsOf(args);
  Value result = inTransaction(conn, [&](FbHandle* tr) {
    FirebirdStmt stmt;
    prepare(conn, tr, sql, stmt, params);
    std::vector<Value> rows = execute(ctx, conn, tr, stmt);
    Ref<LTable> row;
    // The row comes from execute for a statement with RETURNING, or from the cursor for a query.
    // Other statements leave `row` null, and the result is nul.
    if (!rows.empty() && rows[0].kind == vkTable)
      row = Ref<LTable>(rows[0].t);
    else if (isSelect(stmt))
      row = fetch(ctx, conn, tr, stmt);
    Value v;
    // A row table does not keep the column order, so the first column's name is taken from the
    // descriptor, through the same colName that made the key. A NULL column is absent from the row
    // and gives nul. This must come before close, which frees the descriptor.
    if (row && count(stmt.outDa) >= 1) v = rawGetStr(*row, colName(vars(stmt.outDa)[0]));
    close(stmt);
    return v;
  });
  return {result};
}

ValueList mLignes(Interp& ctx, const ValueList& args) {
  FirebirdConn& conn = checkDb(ctx, args, 1, "lignes");
  auto rows = std::make_shared<FirebirdRows>();
  rows->conn = Ref<FirebirdConn>(&conn);
  std::string sql = checkStr(ctx, args, 2, "lignes");
  // Decided once, at the start: finishRows follows this flag and not the later state of conn.tr.
  rows->ownTr = conn.tr == 0;
  rows->tr = rows->ownTr ? startTr(conn, conn.tpb) : conn.tr;
  try {
    prepare(conn, &rows->tr, sql, rows->stmt, paramsOf(args));
    std::vector<Value> first = execute(ctx, conn, &rows->tr, rows->stmt);
    rows->pending.assign(first.begin(), first.end());
  } catch (...) {
    // No closer is registered yet, so the cleanup happens here, statement before transaction.
    close(rows->stmt);
    if (rows->ownTr) rollbackTr(&rows->tr);
    throw;
  }
  // Held until the iteration ends, however it ends; a program that runs a
  // query per second for days then keeps no closer per query.
  addCloser(ctx, rows.get(), [rows] { rows->finishRows(false); });  // without a commit it never raises
  // Drops the entries of finished iterations whenever a new one starts, so the list does not grow
  // with each query on a long-lived connection.
  std::erase_if(conn.children, [](const std::weak_ptr<ConnChild>& w) {
    auto child = w.lock();
    return !child || child->ended();
  });
  conn.children.push_back(rows);
  return {fnV("lignes", [rows](Interp& c, const ValueList&) -> ValueList {
    try {
      Value row = rows->next(c);
      // Once ended, the iteration needs no closer; the captured pointer still keeps the state for
      // later calls, which answer from `done`.
      if (rows->done) dropCloser(c, rows.get());
      return {row};
    } catch (...) {
      // A failure while ending also sets `done`, so the closer is dropped on this path too.
      if (rows->done) dropCloser(c, rows.get());
      throw;
    }
  })};
}

ValueList mModifications(Interp& ctx, const ValueList& args) {
  return {intV(checkDb(ctx, args, 1, "modifications").affected)};
}

ValueList mSequence(Interp& ctx, const ValueList& args) {
  FirebirdConn& conn = checkDb(ctx, args, 1, "sequence");
  std::string nom = checkStr(ctx, args, 2, "sequence");
  // The name goes into the statement unquoted, and the server reads it in upper case.
  for (char c : nom)
    if (!isIdentByte(c)) return fail("sequence : nom invalide : " + nom);
  // GEN_ID adds the step and returns the new value, so a step of 0 reads the current value without
  // moving it.
  int64_t pas = optInt(ctx, args, 3, "sequence", 1);
  std::string sql = "SELECT GEN_ID(" + nom + ", " + std::to_string(pas) + ") AS V FROM RDB$DATABASE";
  std::vector<Value> values = runAll(ctx, conn, sql, {}, 1);
  if (values.empty() || values[0].kind != vkTable) return {Value()};
  return {rawGetStr(*values[0].t, "V")};
}

// The TPB of an explicit transaction: its own options when given as a
// table, else the connection's defaults.
std::string explicitTpb(const FirebirdConn& conn, const Value& options) {
  return options.kind == vkTable ? buildTpb(options.t) : conn.tpb;
}

ValueList mDebut(Interp& ctx, const ValueList& args) {
  FirebirdConn& conn = checkDb(ctx, args, 1, "debut");
  // A connection holds one explicit transaction at most, in conn.tr, where inTransaction and
  // mLignes look for it.
  if (conn.tr != 0) return fail("firebird : une transaction est déjà en cours");
  std::string tpb = explicitTpb(conn, arg(args, 2));
  conn.tr = startTr(conn, tpb);
  return {boolV(true)};
}

ValueList mValider(Interp& ctx, const ValueList& args) {
  FirebirdConn& conn = checkDb(ctx, args, 1, "valider");
  if (conn.tr == 0) return fail("firebird : aucune transaction en cours");
  // When the commit fails the handle stays set: the base is still in its transaction, and annuler
  // can end it.
  commitTr(&conn.tr);
  return {boolV(true)};
}

ValueList mAnnuler(Interp& ctx, const ValueList& args) {
  FirebirdConn& conn = checkDb(ctx, args, 1, "annuler");
  if (conn.tr == 0) return fail("firebird : aucune transaction en cours");
  rollbackTr(&conn.tr);
  return {boolV(true)};
}

ValueList mEntransaction(Interp& ctx, const ValueList& args) {
  return {boolV(checkDb(ctx, args, 1, "entransaction").tr != 0)};
}

ValueList mTransaction(Interp& ctx, const ValueList& args) {
  FirebirdConn& conn = checkDb(ctx, args, 1, "transaction");
  Value proc = checkFunc(ctx, args, 2, "transaction");
  if (conn.tr != 0) return fail("firebird : une transaction est déjà en cours");
  std::string tpb = explicitTpb(conn, arg(args, 3));
  conn.tr = startTr(conn, tpb);
  try {
    // The procedure receives the connection itself; since conn.tr is set, the methods it calls
    // join this transaction instead of opening their own.
    ValueList results = call(ctx, proc, {arg(args, 1)});
    // The procedure may have ended the transaction itself.
    if (conn.tr != 0) commitTr(&conn.tr);
    return results;
  } catch (...) {
    // Reached by an error from the procedure or from the commit, which leaves the handle open.
    if (conn.tr != 0) rollbackTr(&conn.tr);
    throw;
  }
}

ValueList mTables(Interp& ctx, const ValueList& args) {
  FirebirdConn& conn = checkDb(ctx, args, 1, "tables");
  std::vector<Value> names;
  for (const Value& row : runAll(ctx, conn, kTablesSql, {}, -1))
    if (row.kind == vkTable) names.push_back(rawGetStr(*row.t, "N"));
  return {listOf(names)};
}

ValueList mColonnes(Interp& ctx, const ValueList& args) {
  FirebirdConn& conn = checkDb(ctx, args, 1, "colonnes");
  // The catalogue stores unquoted names in upper case, so "clients" finds the table CLIENTS.
  std::string table = asciiUpper(checkStr(ctx, args, 2, "colonnes"));
  return {listOf(runAll(ctx, conn, kColumnsSql, {strV(table)}, -1))};
}

ValueList mServeur(Interp& ctx, const ValueList& args) {
  FirebirdConn& conn = checkDb(ctx, args, 1, "serveur");
  std::vector<Value> values = runAll(ctx, conn, kServerSql, {}, 1);
  if (values.empty() || values[0].kind != vkTable) return {Value()};
  return {rawGetStr(*values[0].t, "V")};
}

ValueList mFermer(Interp& ctx, const ValueList& args) {
  // Only the type is checked: checkDb would raise on a closed base, and a second fermer would
  // fail.
  FirebirdConn& conn = checkUser<FirebirdConn>(ctx, args, 1, "fermer", "base firebird");
  closeConn(conn);
  // The connection's address is the key of its closer, as an iteration's address is for its own.
  dropCloser(ctx, &conn);
  return {boolV(true)};
}

}  // namespace

// An entry gives the name, the usage line, the description and the function. openFirebirdLib
// installs the functions from this table and docs takes its texts from it, so an addition here
// reaches both.
constexpr NativeDef kFirebirdFns[] = {
    {"connecter", "firebird.connecter(base, utilisateur, motdepasse[, options])",
     "Connexion : \"serveur:/chemin/base.fdb\", \"serveur/3050:alias\" ou fichier local. Accepte aussi une table "
     "{base=, hote=, port=, utilisateur=, motdepasse=, role=, jeu=\"UTF8\", isolation=, attente=}.",
     connecter},
    {"creer", "firebird.creer(base, utilisateur, motdepasse[, {taillepage=8192, jeu=\"UTF8\"}])",
     "Crée une base puis s'y connecte.", creer},
    {"version", "firebird.version()", "Version de la bibliothèque cliente.", version},
    {"disponible", "firebird.disponible()", "Vrai si la bibliothèque cliente est trouvée.", disponible},
};

constexpr NativeDef kConnectionMethods[] = {
    {"executer", "db:executer(sql, ...)",
     "Exécute une instruction avec paramètres « ? » ; renvoie le nombre de lignes modifiées. Sans paramètre, "
     "accepte un script d'instructions séparées par « ; » (hors blocs PSQL).",
     mExecuter},
    {"requete", "db:requete(sql, ...)",
     "Liste des lignes ; chaque ligne est une table colonne (majuscules) -> valeur. Accepte INSERT ... RETURNING et "
     "EXECUTE PROCEDURE.",
     mRequete},
    {"premier", "db:premier(sql, ...)", "Première ligne ou nul.", mPremier},
    {"valeur", "db:valeur(sql, ...)", "Première colonne de la première ligne ou nul.", mValeur},
    {"lignes", "db:lignes(sql, ...)", "Itérateur sur les lignes : pour chaque r dans db:lignes(sql) ... suivant.",
     mLignes},
    {"modifications", "db:modifications()", "Lignes modifiées par le dernier executer().", mModifications},
    {"sequence", "db:sequence(nom[, pas=1])", "Valeur suivante d'une séquence (générateur).", mSequence},
    {"transaction", "db:transaction(@proc[, options])",
     "Appelle proc(db) dans une transaction (validée, ou annulée en cas d'erreur).", mTransaction},
    {"debut",
     "db:debut([{isolation=\"lecturevalidee\"|\"instantane\"|\"serialisable\", lecture=faux, "
     "attente=vrai|faux|secondes}])",
     "Commence une transaction explicite.", mDebut},
    {"valider", "db:valider()", "Valide la transaction explicite.", mValider},
    {"annuler", "db:annuler()", "Annule la transaction explicite.", mAnnuler},
    {"entransaction", "db:entransaction()", "Vrai si une transaction explicite est en cours.", mEntransaction},
    {"tables", "db:tables()", "Tables de l'utilisateur.", mTables},
    {"colonnes", "db:colonnes(table)", "Colonnes d'une table : {nom=, type=, longueur=, echelle=, obligatoire=}.",
     mColonnes},
    {"serveur", "db:serveur()", "Version du serveur.", mServeur},
    {"fermer", "db:fermer()", "Ferme la connexion (une transaction explicite non validée est annulée).", mFermer},
};

Value openFirebirdLib(Interp& ctx) {
  Ref<LTable> methods = newLib();
  fns(*methods, kConnectionMethods);
  // connMethods() and the "firebird" metatable share this one table.
  connMethods() = methods;
  userMeta(ctx, "firebird", methods);

  Ref<LTable> pkg = newLib();
  fns(*pkg, kFirebirdFns);
  return tableV(pkg);
}

void initPkgFirebird() {
  static std::once_flag once;
  // Later calls do nothing, so the package is registered once.
  std::call_once(once, [] {
    resetLoadError();
    // Computes the date origin ahead of the first conversion.
    dateOrigin();
    registerPackage({"firebird", "Bases Firebird (client natif fbclient)", false, openFirebirdLib, [] {
                       return docs("firebird", {kFirebirdFns, kConnectionMethods});
                     }});
  });
}

}  // namespace varno
