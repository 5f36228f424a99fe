#include "packages/db/pkg_sqlite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <climits>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/dynlib.h"
#include "base/errno_text.h"
#include "base/kb_assert.h"
#include "base/unicase.h"
#include "lang/api.h"
#include "lang/native_class.h"
#include "lang/interp.h"
#include "lang/number_text.h"
#include "lang/without_lock.h"
#include "packages/db/write_turns.h"

namespace varno {

namespace {

// ---------------------------------------------------------------------------
// SQLite's C interface, declared from its published documentation: the
// connection and statement handles are opaque, owned by the library.

struct SqlConn;  // sqlite3
struct SqlStmt;  // sqlite3_stmt
using SqlDestructor = void (*)(void*);

constexpr int kSqlOk = 0;
constexpr int kSqlBusy = 5;
constexpr int kSqlReadonly = 8;
constexpr int kSqlRow = 100;
constexpr int kSqlDone = 101;

constexpr int kTypeInteger = 1;
constexpr int kTypeFloat = 2;
constexpr int kTypeBlob = 4;
constexpr int kTypeNull = 5;

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX: a
// missing file is created, and the library serialises every use of a
// connection, so a step running without the interpreter lock and a call
// from another thread of the same interpreter cannot interleave.
constexpr int kOpenFlags = 0x2 | 0x4 | 0x10000;

// How long a connection waits for another one to release the database
// before its statement fails: the wait of the usual language bindings,
// long enough for writers of one file to take turns. The program changes
// it with "pragma busy_timeout = <ms>".
constexpr int kBusyTimeoutMs = 5000;

// SQLITE_TRANSIENT: the library copies a bound text before the call returns.
SqlDestructor transient() { return reinterpret_cast<SqlDestructor>(intptr_t(-1)); }

// The entry points, in the order they are looked up.
struct SqliteApi {
  int (*open)(const char*, SqlConn**, int, const char*);
  int (*close)(SqlConn*);
  const char* (*errmsg)(SqlConn*);
  int (*prepare)(SqlConn*, const char*, int, SqlStmt**, const char**);
  int (*step)(SqlStmt*);
  int (*finalize)(SqlStmt*);
  int (*paramCount)(SqlStmt*);
  int (*bindInt64)(SqlStmt*, int, int64_t);
  int (*bindDouble)(SqlStmt*, int, double);
  int (*bindText)(SqlStmt*, int, const char*, int, SqlDestructor);
  int (*bindNull)(SqlStmt*, int);
  int (*columnCount)(SqlStmt*);
  const char* (*columnName)(SqlStmt*, int);
  int (*columnType)(SqlStmt*, int);
  int64_t (*columnInt64)(SqlStmt*, int);
  double (*columnDouble)(SqlStmt*, int);
  const unsigned char* (*columnText)(SqlStmt*, int);
  const void* (*columnBlob)(SqlStmt*, int);
  int (*columnBytes)(SqlStmt*, int);
  int (*changes)(SqlConn*);
  int64_t (*lastInsertRowid)(SqlConn*);
  const char* (*libversion)();
  int (*reset)(SqlStmt*);
  int (*clearBindings)(SqlStmt*);
  int (*busyTimeout)(SqlConn*, int);
  int (*autocommit)(SqlConn*);
  int (*stmtReadonly)(SqlStmt*);
};

// Process-wide library state. `sqliteApi` is written only under `loadMutex` and
// before `loaded` is set (release); it is read only after `loaded` was seen
// set (acquire), and never changes afterwards: the library stays loaded.
SqliteApi sqliteApi{};
std::atomic<bool> loaded{false};
std::mutex loadMutex;
std::string sqliteLoadError;  // guarded by loadMutex
// The system's error behind the connection's last failure (an open that
// failed); optional in the library: null without it. Set with sqliteApi.
int (*sqliteSystemErrno)(SqlConn*) = nullptr;

// Why no candidate of a library opened when it is not that none is there:
// the process (or the system) has no descriptor left to open one with.
// The system's word for it, or "" when a descriptor can be had.
std::string descriptorShortage() {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return "";
  }
  return errno == EMFILE || errno == ENFILE ? errnoText(errno) : "";
}

// The entry points of `a`, in the order they are resolved.
std::vector<EntryPoint> entryTable(SqliteApi& a) {
  return {
      entryPoint("sqlite3_open_v2", a.open),
      entryPoint("sqlite3_close_v2", a.close),
      entryPoint("sqlite3_errmsg", a.errmsg),
      entryPoint("sqlite3_prepare_v2", a.prepare),
      entryPoint("sqlite3_step", a.step),
      entryPoint("sqlite3_finalize", a.finalize),
      entryPoint("sqlite3_bind_parameter_count", a.paramCount),
      entryPoint("sqlite3_bind_int64", a.bindInt64),
      entryPoint("sqlite3_bind_double", a.bindDouble),
      entryPoint("sqlite3_bind_text", a.bindText),
      entryPoint("sqlite3_bind_null", a.bindNull),
      entryPoint("sqlite3_column_count", a.columnCount),
      entryPoint("sqlite3_column_name", a.columnName),
      entryPoint("sqlite3_column_type", a.columnType),
      entryPoint("sqlite3_column_int64", a.columnInt64),
      entryPoint("sqlite3_column_double", a.columnDouble),
      entryPoint("sqlite3_column_text", a.columnText),
      entryPoint("sqlite3_column_blob", a.columnBlob),
      entryPoint("sqlite3_column_bytes", a.columnBytes),
      entryPoint("sqlite3_changes", a.changes),
      entryPoint("sqlite3_last_insert_rowid", a.lastInsertRowid),
      entryPoint("sqlite3_libversion", a.libversion),
      entryPoint("sqlite3_reset", a.reset),
      entryPoint("sqlite3_clear_bindings", a.clearBindings),
      entryPoint("sqlite3_busy_timeout", a.busyTimeout),
      entryPoint("sqlite3_get_autocommit", a.autocommit),
      entryPoint("sqlite3_stmt_readonly", a.stmtReadonly),
  };
}

// Loads the library once. Concurrent first calls are serialised; a failed
// load records its reason and is tried again by the next call.
bool loadSqlite() {
  if (loaded.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> hold(loadMutex);
  if (loaded.load(std::memory_order_relaxed)) return true;
  // Only the dynamic loader's own search: the system's SQLite.
  static const char* const kNames[] = {"libsqlite3.so.0", "libsqlite3.so"};
  SqliteApi found{};
  LoadResult r = loadLibrary({kNames[0], kNames[1]}, entryTable(found));
  if (!r.lib) {
    const std::string names = std::string(" (") + kNames[0] + ", " + kNames[1] + ")";
    const std::string shortage = descriptorShortage();
    sqliteLoadError = shortage.empty() ? "bibliothèque SQLite introuvable" + names
                                       : "bibliothèque SQLite impossible à charger" + names + " : " + shortage;
    return false;
  }
  if (r.missing) {
    sqliteLoadError = std::string("symbole SQLite manquant : ") + r.missing;
    closeLibrary(r.lib);
    return false;
  }
  sqliteApi = found;
  sqliteSystemErrno = reinterpret_cast<int (*)(SqlConn*)>(findSymbol(r.lib, "sqlite3_system_errno"));
  loaded.store(true, std::memory_order_release);
  return true;
}

// Loads the library or raises the reason of the failure.
void requireSqlite() {
  if (loadSqlite()) return;
  std::string why;
  {
    std::lock_guard<std::mutex> hold(loadMutex);
    why = sqliteLoadError;
  }
  fail(why);
}

// ---------------------------------------------------------------------------
// Objects

// The prepared statements of one connection, by SQL text, so that a
// statement a program runs again and again is compiled once (as python's
// sqlite3 does, and as bounded: 128). A statement is lent to one call at
// a time (`inUse`), reset with its bindings cleared when given back, and
// dropped on any error; one the library finds stale after a schema change
// is compiled again by the library itself (sqlite3_prepare_v2). Touched
// only under the interpreter lock; a call stepping without it keeps its
// statement marked in use, so another thread compiles its own.
struct StmtCache {
  static constexpr size_t kMaxStatements = 128;
  struct Entry {
    SqlStmt* stmt = nullptr;
    bool inUse = false;
    uint64_t lastUse = 0;
  };
  // Looked up by a view of the program's text, without a copy.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> byText;
  uint64_t clock = 0;
};

// A database handed to programs. `handle` stays set after closing: when
// statements were still alive, sqlite3_close_v2 keeps the connection usable
// by them until they are finalized, and their errors are read from it.
// Every method but fermer refuses a closed database.
struct SqliteDb : HostObject {
  SqlConn* handle = nullptr;
  bool closed = false;
  StmtCache cache;
  std::shared_ptr<WriteTurns> turns;  // a file's; none for a memory database
};

// One lignes iteration. Invariant: `stmt` is live exactly while `done` is
// false; `stepping` is set while a thread steps it without the lock.
struct SqliteRows {
  bool done = false;
  bool stepping = false;
  bool started = false;  // stepped once: its read lock is taken
  SqlStmt* stmt = nullptr;
  Ref<SqliteDb> db;
};

// Finalizes every statement of the cache not lent out; a lent one is
// finalized by its borrower, who finds the database closed.
void dropCache(SqliteDb& db) {
  for (auto& [text, e] : db.cache.byText)
    if (!e.inUse) sqliteApi.finalize(e.stmt);
  db.cache.byText.clear();
}

void closeDb(SqliteDb& db) {
  if (db.closed) return;
  db.closed = true;
  dropCache(db);
  sqliteApi.close(db.handle);
}

void finishRows(SqliteRows& rows) {
  if (rows.done) return;
  rows.done = true;
  sqliteApi.finalize(rows.stmt);
  rows.stmt = nullptr;
}

// The method table of databases, made by the opener of each thread.
thread_local Ref<LTable> methodTable;

// ---------------------------------------------------------------------------
// Statements

// Owns a prepared statement on every path: one of its own is finalized at
// the end; one lent by the cache (`lender`, `text`) goes back to it reset,
// unless finalize() was called (an error: the statement is dropped from the
// cache), the database was closed meanwhile, or the cache let it go.
class Stmt {
 public:
  explicit Stmt(SqlStmt* s = nullptr) : s_(s) {}
  Stmt(SqlStmt* s, SqliteDb* lender, std::string_view text) : s_(s), lender_(lender), text_(text) {}
  Stmt(Stmt&& o) noexcept
      : s_(std::exchange(o.s_, nullptr)), lender_(std::exchange(o.lender_, nullptr)), text_(o.text_) {}
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& operator=(Stmt&& o) noexcept {
    if (this != &o) {
      giveBack();
      s_ = std::exchange(o.s_, nullptr);
      lender_ = std::exchange(o.lender_, nullptr);
      text_ = o.text_;
    }
    return *this;
  }
  ~Stmt() { giveBack(); }
  SqlStmt* get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }
  SqlStmt* release() {
    forget();
    return std::exchange(s_, nullptr);
  }
  void finalize() {
    if (!s_) return;
    forget();
    sqliteApi.finalize(std::exchange(s_, nullptr));
  }

 private:
  // The cache's entry for this statement, when the cache still has it.
  StmtCache::Entry* entry() const {
    if (!lender_ || lender_->closed) return nullptr;
    auto it = lender_->cache.byText.find(text_);
    return it != lender_->cache.byText.end() && it->second.stmt == s_ ? &it->second : nullptr;
  }
  // Takes the statement out of the cache: it is this object's alone now.
  void forget() {
    if (entry()) lender_->cache.byText.erase(lender_->cache.byText.find(text_));
    lender_ = nullptr;
  }
  void giveBack() {
    if (!s_) return;
    if (StmtCache::Entry* e = entry()) {
      // Reset ends the statement's read of the database (a premier that
      // stepped once would hold it) and frees the copies of its texts.
      sqliteApi.reset(s_);
      sqliteApi.clearBindings(s_);
      e->inUse = false;
      s_ = nullptr;
      return;
    }
    sqliteApi.finalize(std::exchange(s_, nullptr));
  }

  SqlStmt* s_;
  SqliteDb* lender_ = nullptr;
  std::string_view text_;  // the statement's text, the caller's: it outlives this object
};

std::string connErrorText(SqlConn* handle) {
  const char* m = sqliteApi.errmsg(handle);
  return m ? m : "";
}

// A lock another connection held for longer than the busy wait: said as
// such, whatever the call was doing when it gave up.
constexpr const char* kLockedByAnother = "sqlite : base verrouillée par une autre connexion";

// Whether the library's result says the database stayed locked (its
// extended codes keep the primary code in the low byte).
bool isBusy(int rc) { return (rc & 0xff) == kSqlBusy; }

// "sqlite : " + what + " : " + the connection's error text, or, when `rc`
// says the database stayed locked, the lock's own message.
std::string sqlErrorText(SqliteDb& db, std::string_view what, int rc) {
  if (isBusy(rc)) return kLockedByAnother;
  std::string msg = "sqlite : ";
  msg += what;
  msg += " : ";
  msg += connErrorText(db.handle);
  return msg;
}

// Raises sqlErrorText. The text is read before the statement is
// finalized: finalizing the last statement of a connection closed
// meanwhile frees the connection.
[[noreturn]] void sqlErr(SqliteDb& db, std::string_view what, int rc, Stmt* stmt = nullptr) {
  std::string msg = sqlErrorText(db, what, rc);
  if (stmt) stmt->finalize();
  fail(msg);
}

SqliteDb& checkSqliteDb(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname) {
  SqliteDb& db = checkUser<SqliteDb>(ctx, args, pos, fname, "base sqlite");
  if (db.closed) fail("base sqlite fermée");
  return db;
}

// The library's length arguments are 32-bit.
bool fitsInt(std::string_view s) { return s.size() <= size_t(INT_MAX); }

// SQL text goes to the library whole: a NUL byte would silently end it
// there, and the rest would be dropped.
void checkSqlText(std::string_view sql) {
  if (!fitsInt(sql)) fail("sqlite : requête trop longue (plus de 2147483647 octets)");
  if (sql.find('\0') != std::string_view::npos) fail("sqlite : requête invalide : octet nul dans le texte SQL");
}

// The parameters of a call: arguments 3.. , or the elements 1..n of a
// single table argument.
ValueList paramsOf(const ValueList& args) {
  ValueList params;
  if (args.size() > 2) params.assign(args.begin() + 2, args.end());
  if (params.size() == 1 && params[0].kind == vkTable) {
    Ref<LTable> t(params[0].t);
    int64_t n = rawLen(*t);
    params.clear();
    for (int64_t k = 1; k <= n; ++k) params.push_back(rawGet(*t, intV(k)));
  }
  return params;
}

void bindAll(SqliteDb& db, Stmt& st, const ValueList& params) {
  int n = sqliteApi.paramCount(st.get());
  if (int64_t(params.size()) < n) {
    st.finalize();
    fail("sqlite : " + std::to_string(n) + " paramètre(s) attendu(s), " + std::to_string(params.size()) + " fourni(s)");
  }
  for (int j = 1; j <= n; ++j) {
    const Value& v = params[size_t(j - 1)];
    int rc;
    switch (v.kind) {
      case vkNil: rc = sqliteApi.bindNull(st.get(), j); break;
      case vkBool: rc = sqliteApi.bindInt64(st.get(), j, v.b ? 1 : 0); break;
      case vkInt: rc = sqliteApi.bindInt64(st.get(), j, v.i); break;
      case vkNum: rc = sqliteApi.bindDouble(st.get(), j, v.n); break;
      case vkStr: {
        std::string_view s = v.str();
        if (!fitsInt(s)) {
          st.finalize();
          fail("sqlite : paramètre " + std::to_string(j) + " trop long (plus de 2147483647 octets)");
        }
        rc = sqliteApi.bindText(st.get(), j, s.data(), int(s.size()), transient());
        break;
      }
      default: st.finalize(); fail(std::string("sqlite : type de paramètre non pris en charge (") + typeName(v) + ")");
    }
    if (rc != kSqlOk) sqlErr(db, "liaison du paramètre " + std::to_string(j), rc, &st);
  }
}

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\v\r\n\f";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// Whether what follows a compiled statement holds more than blanks,
// comments and ";": the library itself decides, by compiling it (an
// empty statement gives no statement; another one, or text that does
// not compile, is more).
bool holdsMore(SqliteDb& db, std::string_view tail) {
  if (trimSpace(tail).empty()) return false;
  SqlStmt* raw = nullptr;
  int rc = sqliteApi.prepare(db.handle, tail.data(), int(tail.size()), &raw, nullptr);
  Stmt(raw).finalize();
  return rc != kSqlOk || raw != nullptr;
}

// The refusals of a statement after the first: executer with parameters,
// and the queries, which have no script mode.
constexpr const char* kOneStatement =
    "sqlite : une seule instruction attendue (utilisez le mode script sans paramètre)";
constexpr const char* kOneQuery = "sqlite : une seule instruction attendue";

// A statement of the cache for `sql`, lent to the caller, or an empty Stmt
// when there is none free.
Stmt fromCache(SqliteDb& db, std::string_view sql) {
  auto it = db.cache.byText.find(sql);
  if (it == db.cache.byText.end() || it->second.inUse) return Stmt();
  it->second.inUse = true;
  it->second.lastUse = ++db.cache.clock;
  return Stmt(it->second.stmt, &db, sql);
}

// Puts a statement just compiled into the cache, lent to the caller; when
// the cache is full the statement used least recently goes (one lent out
// stays), and when all are lent out the new one stays the caller's own.
Stmt intoCache(SqliteDb& db, std::string_view sql, Stmt st) {
  StmtCache& c = db.cache;
  if (c.byText.find(sql) != c.byText.end()) return st;  // another call holds the cached one
  if (c.byText.size() >= StmtCache::kMaxStatements) {
    auto oldest = c.byText.end();
    for (auto it = c.byText.begin(); it != c.byText.end(); ++it)
      if (!it->second.inUse && (oldest == c.byText.end() || it->second.lastUse < oldest->second.lastUse)) oldest = it;
    if (oldest == c.byText.end()) return st;
    sqliteApi.finalize(oldest->second.stmt);
    c.byText.erase(oldest);
  }
  SqlStmt* raw = st.release();
  c.byText.emplace(std::string(sql), StmtCache::Entry{raw, true, ++c.clock});
  return Stmt(raw, &db, sql);
}

// ---------------------------------------------------------------------------
// Turns

// The connection's busy wait in milliseconds, as the program may have set
// it ("pragma busy_timeout = ms").
int64_t busyWaitMs(SqliteDb& db) {
  SqlStmt* raw = nullptr;
  if (sqliteApi.prepare(db.handle, "PRAGMA busy_timeout", -1, &raw, nullptr) != kSqlOk || !raw) {
    Stmt(raw).finalize();
    return kBusyTimeoutMs;
  }
  Stmt st(raw);
  return sqliteApi.step(st.get()) == kSqlRow ? sqliteApi.columnInt64(st.get(), 0) : kBusyTimeoutMs;
}

// Whether the connection's next use of its file takes a lock of it: outside
// a transaction (inside one, the connection already holds its lock).
bool takesLock(SqliteDb& db) { return db.turns && sqliteApi.autocommit(db.handle); }

// This connection's turn among the process's users of its file, held while
// it takes the file's lock and for as long as a writer keeps it: a
// statement that writes, for all its steps; one that reads, for its first
// (its read lock then stays with it); a compilation, which reads the
// schema. A user ahead that keeps its turn longer than the connection's
// busy wait fails the wait, as its lock would; the wait runs without the
// interpreter's lock. `wanted` false holds no turn.
class FileTurn {
 public:
  FileTurn(Interp& ctx, SqliteDb& db, bool wanted) {
    if (!wanted || !db.turns) return;
    if (!db.turns->tryTake()) {
      const std::chrono::milliseconds patience(busyWaitMs(db));
      bool taken;
      {
        WithoutLock unlocked(ctx);
        taken = db.turns->take(patience);
      }
      if (!taken) fail(kLockedByAnother);
    }
    turns_ = db.turns;
  }
  FileTurn(const FileTurn&) = delete;
  FileTurn& operator=(const FileTurn&) = delete;
  ~FileTurn() {
    if (turns_) turns_->give();
  }

 private:
  std::shared_ptr<WriteTurns> turns_;
};

// The turn of a statement's whole run: a writer's, outside a transaction.
bool writesOutsideTransaction(SqliteDb& db, SqlStmt* st) { return takesLock(db) && !sqliteApi.stmtReadonly(st); }

// Compiles the first statement of `sql` and binds the parameters. An empty
// statement (blank text, a comment) gives an empty Stmt and binds nothing.
// A statement after the first is never dropped: it raises `refusal`, or,
// given `more`, sets it and returns an empty Stmt with nothing bound.
// With `cached`, the statement comes from the connection's cache and goes
// back to it; the Stmt must then not outlive `sql`.
Stmt prepare(Interp& ctx, SqliteDb& db, std::string_view sql, const ValueList& params, const char* refusal = kOneQuery,
             bool* more = nullptr, bool cached = true) {
  if (cached) {
    if (Stmt st = fromCache(db, sql)) {
      bindAll(db, st, params);
      return st;
    }
  }
  checkSqlText(sql);
  SqlStmt* raw = nullptr;
  const char* tail = nullptr;
  bool second;
  Stmt st;
  {
    FileTurn turn(ctx, db, takesLock(db));
    int rc = sqliteApi.prepare(db.handle, sql.data(), int(sql.size()), &raw, &tail);
    st = Stmt(raw);
    if (rc != kSqlOk) sqlErr(db, "requête invalide", rc, &st);
    if (!st) return st;
    second = holdsMore(db, tail ? sql.substr(size_t(tail - sql.data())) : std::string_view());
  }
  if (second) {
    st.finalize();
    if (!more) fail(refusal);
    *more = true;
    return st;
  }
  if (cached) st = intoCache(db, sql, std::move(st));
  bindAll(db, st, params);
  return st;
}

// One step without the interpreter lock (the library may work long).
int stepUnlocked(Interp& ctx, SqlStmt* st) {
  WithoutLock unlocked(ctx);
  return sqliteApi.step(st);
}

// Steps until the statement yields no more rows, discarding them.
int stepToEndUnlocked(Interp& ctx, SqlStmt* st) {
  WithoutLock unlocked(ctx);
  int rc;
  do rc = sqliteApi.step(st);
  while (rc == kSqlRow);
  return rc;
}

// The key of a column: its name upper-cased. The keys made are kept per
// thread, so that the rows of a query share their key strings instead of
// making them again for every row; a program that makes names without end
// only refills the bounded set.
Value columnKey(const char* name) {
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  constexpr size_t kMaxKeys = 1024;
  thread_local std::unordered_map<std::string, Value, Hash, std::equal_to<>> keys;
  std::string_view text = name ? name : "";
  if (auto it = keys.find(text); it != keys.end()) return it->second;
  if (keys.size() >= kMaxKeys) keys.clear();
  Value key = strV(upperUtf8(text));
  // Hashed now: rows handed to other threads then only read the hash.
  key.s->hashCode();
  keys.emplace(std::string(text), key);
  return key;
}

// The current row: column name upper-cased -> value; NULL columns are left
// out, blobs come back as texts holding their bytes.
Value rowTable(SqlStmt* st) {
  int n = sqliteApi.columnCount(st);
  Ref<LTable> row = newLTable();
  for (int i = 0; i < n; ++i) {
    const char* name = sqliteApi.columnName(st, i);
    Value v;
    switch (sqliteApi.columnType(st, i)) {
      case kTypeInteger: v = intV(sqliteApi.columnInt64(st, i)); break;
      case kTypeFloat: v = numV(sqliteApi.columnDouble(st, i)); break;
      case kTypeNull: continue;
      case kTypeBlob: {
        int len = sqliteApi.columnBytes(st, i);
        v = len > 0 ? strV({static_cast<const char*>(sqliteApi.columnBlob(st, i)), size_t(len)}) : strV("");
        break;
      }
      default: {
        const unsigned char* text = sqliteApi.columnText(st, i);
        int len = sqliteApi.columnBytes(st, i);
        v = strV(text && len > 0 ? std::string_view(reinterpret_cast<const char*>(text), size_t(len))
                                 : std::string_view());
        break;
      }
    }
    hset(*row, columnKey(name), v);
  }
  return tableV(row);
}

// The SQL text of argument 2, as checkStr reads it: a view of the
// program's text (alive for the whole call), or of its conversion.
class SqlArg {
 public:
  SqlArg(Interp& ctx, const ValueList& args, std::string_view fname) {
    const Value& v = arg(args, 2);
    if (v.kind == vkStr) {
      view_ = v.str();
    } else {
      owned_ = checkStr(ctx, args, 2, fname);
      view_ = owned_;
    }
  }
  SqlArg(const SqlArg&) = delete;
  SqlArg& operator=(const SqlArg&) = delete;
  std::string_view view() const { return view_; }

 private:
  std::string owned_;
  std::string_view view_;
};

// ---------------------------------------------------------------------------
// executer

// Several statements separated by ";", each stepped once.
int64_t runScript(Interp& ctx, SqliteDb& db, std::string_view sql) {
  checkSqlText(sql);
  std::string_view rest = trimSpace(sql);
  while (!rest.empty()) {
    // Another thread may have closed the database during the last step.
    if (db.closed) fail("base sqlite fermée");
    SqlStmt* raw = nullptr;
    const char* tail = nullptr;
    Stmt st;
    {
      FileTurn turn(ctx, db, takesLock(db));
      int rc = sqliteApi.prepare(db.handle, rest.data(), int(rest.size()), &raw, &tail);
      st = Stmt(raw);
      if (rc != kSqlOk) sqlErr(db, "requête invalide", rc, &st);
    }
    size_t used = tail ? size_t(tail - rest.data()) : rest.size();
    if (st) {
      FileTurn turn(ctx, db, takesLock(db));
      int s = stepUnlocked(ctx, st.get());
      if (s != kSqlRow && s != kSqlDone) sqlErr(db, "exécution", s, &st);
    }
    rest = trimSpace(rest.substr(used));
  }
  if (db.closed) fail("base sqlite fermée");
  return sqliteApi.changes(db.handle);
}

ValueList dbExecuter(Interp& ctx, const ValueList& args) {
  SqliteDb& db = checkSqliteDb(ctx, args, 1, "executer");
  SqlArg text(ctx, args, "executer");
  std::string_view sql = text.view();
  bool script = args.size() <= 2;
  if (script && std::count(sql.begin(), sql.end(), ';') >= 2) return {intV(runScript(ctx, db, sql))};
  // Without parameters, a second statement after a single ";" runs as in a
  // script; with them it is refused, as binding could not reach it.
  bool more = false;
  Stmt st = prepare(ctx, db, sql, paramsOf(args), kOneStatement, script ? &more : nullptr);
  if (more) return {intV(runScript(ctx, db, sql))};
  if (!st) return {intV(0)};
  FileTurn turn(ctx, db, takesLock(db));
  int rc = stepToEndUnlocked(ctx, st.get());
  if (rc != kSqlDone) sqlErr(db, "exécution", rc, &st);
  // Read before finalizing: the connection may have been closed meanwhile
  // and then lives only as long as this statement.
  int64_t changed = sqliteApi.changes(db.handle);
  return {intV(changed)};
}

// ---------------------------------------------------------------------------
// Queries

ValueList dbRequete(Interp& ctx, const ValueList& args) {
  SqliteDb& db = checkSqliteDb(ctx, args, 1, "requete");
  SqlArg text(ctx, args, "requete");
  std::string_view sql = text.view();
  Stmt st = prepare(ctx, db, sql, paramsOf(args));
  Ref<LTable> list = newLTable();
  if (!st) return {tableV(list)};
  std::optional<FileTurn> turn;
  turn.emplace(ctx, db, takesLock(db));
  const bool writes = writesOutsideTransaction(db, st.get());
  for (int64_t k = 1;; ++k) {
    int rc = stepUnlocked(ctx, st.get());
    if (!writes) turn.reset();  // a reader keeps its lock without the turn
    if (rc == kSqlRow) {
      rawSet(*list, intV(k), rowTable(st.get()));
      continue;
    }
    if (rc != kSqlDone) sqlErr(db, "lecture", rc, &st);
    return {tableV(list)};
  }
}

// No row gives nul; a failing step (overflow, busy, corruption) is an
// error, as in requete: nul would pass it off as an empty result.
ValueList dbPremier(Interp& ctx, const ValueList& args) {
  SqliteDb& db = checkSqliteDb(ctx, args, 1, "premier");
  SqlArg text(ctx, args, "premier");
  std::string_view sql = text.view();
  Stmt st = prepare(ctx, db, sql, paramsOf(args));
  if (!st) return {Value()};
  int rc;
  {
    FileTurn turn(ctx, db, takesLock(db));
    rc = stepUnlocked(ctx, st.get());
  }
  if (rc == kSqlRow) return {rowTable(st.get())};
  if (rc != kSqlDone) sqlErr(db, "lecture", rc, &st);
  return {Value()};
}

// One call of a lignes iterator: the next row, or nul at the end.
ValueList nextRow(Interp& ctx, const std::shared_ptr<SqliteRows>& state) {
  SqliteRows& rows = *state;
  if (rows.done) return {Value()};
  KB_ASSERT(rows.stmt != nullptr);  // live while not done
  // The statement cannot be stepped by two threads at once: the second
  // would read or finalize it under the first one's feet.
  if (rows.stepping) fail("sqlite : itérateur « lignes » déjà en cours dans un autre fil");
  rows.stepping = true;
  int rc;
  try {
    FileTurn turn(ctx, *rows.db, !rows.started && takesLock(*rows.db));
    rc = stepUnlocked(ctx, rows.stmt);
  } catch (...) {
    rows.stepping = false;
    throw;
  }
  rows.started = true;
  rows.stepping = false;
  if (rc == kSqlRow) return {rowTable(rows.stmt)};
  std::string msg;
  if (rc != kSqlDone) msg = sqlErrorText(*rows.db, "lecture", rc);
  finishRows(rows);
  dropCloser(ctx, &rows);
  if (rc != kSqlDone) fail(msg);
  return {Value()};
}

ValueList dbLignes(Interp& ctx, const ValueList& args) {
  SqliteDb& db = checkSqliteDb(ctx, args, 1, "lignes");
  SqlArg text(ctx, args, "lignes");
  std::string_view sql = text.view();
  auto state = std::make_shared<SqliteRows>();
  state->db = Ref<SqliteDb>(&db);
  // Its own statement: the loop may last, and leave early.
  Stmt st = prepare(ctx, db, sql, paramsOf(args), kOneQuery, nullptr, false);
  state->done = !st;
  state->stmt = st.release();
  KB_ASSERT(state->done == (state->stmt == nullptr));
  // An empty statement has nothing to close.
  if (!state->done) addCloser(ctx, state.get(), [state] { finishRows(*state); });
  return {fnV("lignes", [state](Interp& c, const ValueList&) { return nextRow(c, state); })};
}

ValueList dbDernierid(Interp& ctx, const ValueList& args) {
  SqliteDb& db = checkSqliteDb(ctx, args, 1, "dernierid");
  return {intV(sqliteApi.lastInsertRowid(db.handle))};
}

ValueList dbModifications(Interp& ctx, const ValueList& args) {
  SqliteDb& db = checkSqliteDb(ctx, args, 1, "modifications");
  return {intV(sqliteApi.changes(db.handle))};
}

// ---------------------------------------------------------------------------
// transaction
//
// Every level, outermost or nested, is a savepoint. Outside a transaction
// the call first begins one (BEGIN IMMEDIATE, see beginImmediate) and
// commits it after the savepoint's RELEASE; inside one (an outer
// transaction call, or a BEGIN of the program's own) the savepoint only
// marks a point that ROLLBACK TO undoes back to, and RELEASE commits
// nothing. So a nested call never commits the outer transaction early, and
// an error in it undoes only its own part.

constexpr const char* kSavepoint = "SAVEPOINT varno_transaction";
constexpr const char* kRelease = "RELEASE varno_transaction";
constexpr const char* kRollbackTo = "ROLLBACK TO varno_transaction";

// Runs one transaction-control statement with the lock held. Returns the
// step's result, or -1 when it did not compile (SQLITE_BUSY when it could
// not for the lock of another connection); `err` gets the error text.
int control(SqliteDb& db, const char* sql, std::string& err) {
  SqlStmt* raw = nullptr;
  int prc = sqliteApi.prepare(db.handle, sql, -1, &raw, nullptr);
  if (prc != kSqlOk || !raw) {
    err = connErrorText(db.handle);
    Stmt(raw).finalize();
    return isBusy(prc) ? prc : -1;
  }
  Stmt st(raw);
  int rc = sqliteApi.step(st.get());
  if (rc != kSqlDone) err = connErrorText(db.handle);
  return rc;
}

// Raises the failure of a control statement (`rc` and `err` as `control`
// gives them) unless it succeeded.
void raiseUnlessDone(int rc, const std::string& err) {
  if (rc == -1) fail("sqlite : requête invalide : " + err);
  if (isBusy(rc)) fail(kLockedByAnother);
  if (rc != kSqlDone) fail("sqlite : exécution : " + err);
}

// Runs a control statement that must succeed.
void controlOrRaise(SqliteDb& db, const char* sql) {
  std::string err;
  int rc = control(db, sql, err);
  raiseUnlessDone(rc, err);
}

// Begins the whole transaction with the write lock taken at once (in its
// turn, and with the busy wait for it). Begun deferred, a transaction that
// reads first takes that lock only at its first write, and the library
// then refuses to wait for it while another connection holds it (each
// would wait for the other): the write failed at once, whatever the busy
// wait. A database the library opened read-only takes no write lock: its
// transaction begins deferred.
void beginImmediate(Interp& ctx, SqliteDb& db) {
  std::string err;
  int rc;
  {
    FileTurn turn(ctx, db, takesLock(db));
    rc = control(db, "BEGIN IMMEDIATE", err);
  }
  if ((rc & 0xff) == kSqlReadonly) rc = control(db, "BEGIN", err);
  raiseUnlessDone(rc, err);
}

// Undoes this level. When the savepoint cannot be undone on its own (its
// release, being the commit, failed and the lock is still refused), the
// whole transaction is rolled back: it can only be this level's own.
void rollbackLevel(SqliteDb& db) {
  std::string err;
  if (control(db, kRollbackTo, err) == kSqlDone && control(db, kRelease, err) == kSqlDone) return;
  control(db, "ROLLBACK", err);
}

ValueList dbTransaction(Interp& ctx, const ValueList& args) {
  SqliteDb& db = checkSqliteDb(ctx, args, 1, "transaction");
  Value proc = checkFunc(ctx, args, 2, "transaction");
  Value self = args[0];
  const bool outermost = sqliteApi.autocommit(db.handle) != 0;
  if (outermost) beginImmediate(ctx, db);
  try {
    controlOrRaise(db, kSavepoint);
  } catch (...) {
    std::string err;
    if (outermost) control(db, "ROLLBACK", err);
    throw;
  }
  try {
    ValueList results = call(ctx, proc, {self});
    // Closing the connection inside proc rolled its work back.
    if (db.closed) fail("base sqlite fermée");
    controlOrRaise(db, kRelease);
    if (outermost) controlOrRaise(db, "COMMIT");
    return results;
  } catch (...) {
    if (!db.closed) {
      rollbackLevel(db);
      std::string err;
      // Already undone when the level's own undo failed, or when COMMIT did.
      if (outermost && !sqliteApi.autocommit(db.handle)) control(db, "ROLLBACK", err);
    }
    throw;
  }
}

// ---------------------------------------------------------------------------
// Opening and closing

ValueList dbFermer(Interp& ctx, const ValueList& args) {
  SqliteDb& db = checkUser<SqliteDb>(ctx, args, 1, "fermer", "base sqlite");
  if (!db.closed) {
    closeDb(db);
    dropCloser(ctx, &db);
  }
  return {boolV(true)};
}

ValueList sqliteOuvrir(Interp& ctx, const ValueList& args) {
  requireSqlite();
  std::string chemin = checkPath(ctx, args, 1, "ouvrir");
  // A NUL byte would open another file than the one named.
  if (chemin.find('\0') != std::string::npos) fail("sqlite : chemin invalide (octet nul)");
  std::string target = chemin == ":memoire:" ? ":memory:" : chemin;
  SqlConn* handle = nullptr;
  if (sqliteApi.open(target.c_str(), &handle, kOpenFlags, nullptr) != kSqlOk) {
    std::string why = "ouverture impossible";
    if (handle) {
      why = connErrorText(handle);
      // The library's text says what failed, not why: the system's error
      // behind it follows, in French, as for the other databases.
      int err = sqliteSystemErrno ? sqliteSystemErrno(handle) : 0;
      // A file that cannot be made in a folder the user may not write in:
      // the library, refused the creation, tries to open the file read
      // only, and reports that the file is not there. The folder's own
      // refusal is the cause.
      if (err == ENOENT) {
        const size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        struct stat fst;
        if (::stat(folder.c_str(), &fst) == 0 && S_ISDIR(fst.st_mode) &&
            ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
          err = errno;
      }
      if (err != 0) why += " : " + errnoText(err);
      sqliteApi.close(handle);
    }
    fail(chemin + " : " + why);
  }
  sqliteApi.busyTimeout(handle, kBusyTimeoutMs);
  Ref<SqliteDb> db(new SqliteDb);
  db->handle = handle;
  // The file as the library made or found it, whatever name led to it.
  struct stat st;
  if (target != ":memory:" && !target.empty() && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    db->turns = writeTurnsOf(uint64_t(st.st_dev), uint64_t(st.st_ino));
  addCloser(ctx, db.get(), [db] { closeDb(*db); });
  return {wrap(ctx, db.get(), "sqlite", methodTable)};
}

ValueList sqliteVersion(Interp&, const ValueList&) {
  requireSqlite();
  return {strV(sqliteApi.libversion())};
}

}  // namespace

constexpr NativeDef kSqliteFns[] = {
    {"ouvrir", "sqlite.ouvrir(chemin)", "Ouvre (ou crée) une base ; \":memoire:\" pour une base en mémoire.",
     sqliteOuvrir},
    {"version", "sqlite.version()", "Version de la bibliothèque SQLite.", sqliteVersion},
};

constexpr NativeDef kDatabaseMethods[] = {
    {"executer", "db:executer(sql, ...)",
     "Exécute une instruction avec paramètres « ? » ; renvoie le nombre de lignes modifiées. Sans paramètre, "
     "accepte plusieurs instructions séparées par « ; ».",
     dbExecuter},
    {"requete", "db:requete(sql, ...)", "Liste des lignes ; chaque ligne est une table colonne (majuscules) -> valeur.",
     dbRequete},
    {"premier", "db:premier(sql, ...)", "Première ligne ou nul.", dbPremier},
    {"lignes", "db:lignes(sql, ...)", "Itérateur sur les lignes : pour chaque r dans db:lignes(sql) ... suivant.",
     dbLignes},
    {"dernierid", "db:dernierid()", "Identifiant de la dernière ligne insérée.", dbDernierid},
    {"modifications", "db:modifications()", "Lignes modifiées par la dernière instruction.", dbModifications},
    {"transaction", "db:transaction(@proc)", "Appelle proc(db) dans une transaction (annulée en cas d'erreur).",
     dbTransaction},
    {"fermer", "db:fermer()", "Ferme la base.", dbFermer},
};

Value openSqliteLib(Interp& ctx) {
  Ref<LTable> methods = newLib();
  fns(*methods, kDatabaseMethods);
  methodTable = methods;
  userMeta(ctx, "sqlite", methods);
  Ref<LTable> lib = newLib();
  fns(*lib, kSqliteFns);
  return tableV(lib);
}

void initSqlite() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerPackage({"sqlite", "Bases SQLite", false, openSqliteLib, [] {
                       return docs("sqlite", {kSqliteFns, kDatabaseMethods});
                     }});
  });
}

}  // namespace varno
