// Client of the DuckDB shared library, loaded at run time the first time a
// database is opened. All connections of the process to one database file
// share one DuckDB database; SQL runs with positional "?" parameters that are
// always bound, never pasted into the text; every result is read whole into
// rows of cells. Every failure raises DuckError. Nothing here knows the
// language's values: callers convert them to and from cells.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lang/zones.h"

namespace varno {

// ---------------------------------------------------------------------------
// The handles of DuckDB's C interface, declared here from its published
// documentation. They are opaque pointers owned by the library.
struct DuckDatabaseRec;
struct DuckConnectionRec;
struct DuckPreparedRec;
using DuckDatabase = DuckDatabaseRec*;
using DuckConnection = DuckConnectionRec*;
using DuckPrepared = DuckPreparedRec*;

// DuckDB's result record, filled by the library and passed to it by pointer:
// its size and layout must match the library's. The fields are DuckDB's own
// (kept only for old callers) and are never read here: the result is read
// through the entry points.
struct DuckResult {
  uint64_t columnCount = 0;
  uint64_t rowCount = 0;
  uint64_t rowsChanged = 0;
  void* columns = nullptr;
  char* errorMessage = nullptr;
  void* internalData = nullptr;
};
static_assert(sizeof(DuckResult) == 48, "DuckDB's result record is 48 bytes");

// ---------------------------------------------------------------------------
// Cells and results are the language's (lang/zones.h), and DuckError is
// its DatabaseError: the interpreter reads results and turns errors into
// its own.
struct DuckError : DatabaseError {
  using DatabaseError::DatabaseError;
};

// The kinds of DuckDB's errors (the numbers of its error-type enumeration)
// that callers tell apart; DuckError::engineError holds one of DuckDB's
// numbers, or kNoEngineError.
namespace duckerr {
constexpr int kCatalog = 13;           // a name the catalog does not hold
constexpr int kBinder = 24;            // a statement that does not bind
constexpr int kMissingExtension = 39;  // a feature of an extension not loaded
constexpr int kAutoload = 40;          // the automatic load of an extension failed
}  // namespace duckerr

// One open DuckDB database. Invariant: `users` counts the open connections
// on it (guarded by the module's mutex); `db` is closed, and emptied, when
// the count drops below 1.
struct SharedDb {
  DuckDatabase db = nullptr;
  int users = 0;
};

// One connection, shared by reference. `path` is the key of its database:
// the absolute file path, or ":memoire:" for a memory database. Invariant:
// `conn` is empty once the connection is closed, and `kept` then too: every
// statement kept prepared (see execKept) belongs to the open connection and
// was prepared under `keptStamp`. Dropping the last reference does not
// disconnect: only close() does. Not locked: one thread at a time.
struct DuckConn {
  std::string path;
  DuckConnection conn = nullptr;
  std::shared_ptr<SharedDb> shared;
  std::unordered_map<std::string, DuckPrepared> kept;
  uint64_t keptStamp = 0;
  // The program's own "disabled_optimizers" setting as it stood under
  // `keptStamp` (read once per stamp); whether kept statements can be
  // planned without the tables' statistics at all (false: none is kept).
  std::string keptOptimizers;
  bool keptOptimizersRead = false;
  bool canKeep = true;
};
using DuckConnRef = std::shared_ptr<DuckConn>;

// ---------------------------------------------------------------------------
// Operations.

// The library files to try, in order: $KBVARNO_DUCKDB, the executable's
// folder (its linOS folder first), the current folder's linOS folder, each
// extra folder (linOS first), then the system's library search.
std::vector<std::string> candidates(const std::vector<std::string>& extraDirs);

// Loads the library and resolves its entry points, once per process. False
// with the reason kept for openConnection when no candidate opens or the
// first one that opens lacks an entry point; the next call tries again.
bool loadDuck(const std::vector<std::string>& extraDirs);

// Loads DuckDB if needed, opens the database (or shares the one already open
// on the same absolute path) and connects. A database is opened with the
// automatic install and load of DuckDB's extensions off and its extension
// folder and repository in the library's own folder: no statement, whatever
// its parameters, fetches code from the network or writes under HOME. "", ":memory:" and ":memoire:"
// give a memory database of the connection's own.
DuckConnRef openConnection(const std::string& path, const std::vector<std::string>& extraDirs);

// Disconnects; the database closes with its last connection. Never raises; a
// null or already closed connection is left alone.
// `close` and `fail` live in their own namespace: the plain names would
// hide POSIX close(2) and clash with the native API's fail().
namespace duck {
void close(const DuckConnRef& c) noexcept;
}  // namespace duck

// Runs one SQL text. With parameters it is prepared and the cells are bound
// to its "?" in order; without, it runs as it is.
QueryResult exec(const DuckConnRef& c, const std::string& sql, const std::vector<DbCell>& params);

// As exec, but always prepared, with or without parameters: the text must
// hold one statement, and one holding more is refused before any runs.
// Every statement built from the program's texts (a work area's ordering
// and filter) goes this way.
QueryResult execOne(const DuckConnRef& c, const std::string& sql, const std::vector<DbCell>& params);

// The number of statements DuckDB's parser reads in the text, none of them
// run: 0 when it cannot parse it, or when the library lacks its parser's
// entry points.
size_t statementCount(const DuckConnRef& c, const std::string& sql);

// As execOne, for a statement the caller runs again and again:
// its prepared form is kept on the connection and reused for the same SQL
// text while `stamp` stays the one it was kept under. The caller moves the
// stamp on whenever a statement may have changed the database's tables, so
// that a kept statement never outlives the schema it was planned on; a new
// stamp drops every kept statement first. A kept statement is planned
// without the tables' statistics, which change with every row written: a
// plan made from them (a filter found never or always true, a sort packing
// values into the range seen) would stand for data it no longer describes.
QueryResult execKept(const DuckConnRef& c, const std::string& sql, const std::vector<DbCell>& params, uint64_t stamp);

// Converts a successful DuckDB result into `into` (columns, rows, changed).
// Columns of plain types (booleans, integers, floats, texts, blobs) are read
// chunk by chunk from DuckDB's vectors when the library offers them; any
// other type makes the whole result go cell by cell.
void readResult(DuckResult* res, QueryResult& into);

// A whole result kept in DuckDB's own column form, whose rows are read by
// position as often as wanted (a walk's pages out of the one sort that
// ordered them). Empty (`rows()` 0, `usable()` false) when the library
// lacks the entry points or a column is of a type not read from vectors.
class HeldResult {
 public:
  HeldResult() = default;
  HeldResult(const HeldResult&) = delete;
  HeldResult& operator=(const HeldResult&) = delete;
  ~HeldResult();
  bool usable() const { return usable_; }
  uint64_t rows() const { return chunkStart_.empty() ? 0 : chunkStart_.back(); }
  size_t columns() const { return types_.size(); }
  // The values of columns [from, from + width) of rows [first, first + n)
  // (within rows()), as fromCell makes them, written record by record from
  // `out` on (n * width slots), straight from the vectors.
  void readValues(uint64_t first, uint64_t n, size_t from, size_t width, Value* out) const;

 private:
  friend std::unique_ptr<HeldResult> execHeld(const DuckConnRef&, const std::string&, const std::vector<DbCell>&,
                                              std::vector<DbCell>*);
  DuckResult res_{};
  // Freed only while its connection is open: the library's memory behind
  // it goes with the database.
  DuckConnRef conn_;
  bool live_ = false;
  bool usable_ = false;
  std::vector<int32_t> types_;
  std::vector<uint64_t> chunkStart_;  // first row of each chunk, then the row count
};

// Runs one statement (prepared and bound as exec does) and keeps its whole
// result for HeldResult::read; `firstColumn`, when given, receives the
// first column's cells of every row (read in the same pass as the chunks'
// sizes) when the result is usable.
std::unique_ptr<HeldResult> execHeld(const DuckConnRef& c, const std::string& sql, const std::vector<DbCell>& params,
                                     std::vector<DbCell>* firstColumn = nullptr);

// The name between double quotes, its double quotes doubled.
std::string quoteIdent(const std::string& s);

// Whether a table name is acceptable: 1 to 128 bytes, each an ASCII letter
// or digit, "_", "." or a byte of 0x80 and above (UTF-8 letters).
bool validIdent(const std::string& s);

namespace duck {
[[noreturn]] void fail(const std::string& msg, int engineError = kNoEngineError);

// The message of a failure DuckDB reported with its error kind: its own
// text, but for a feature it lacks (an extension not loaded), which is
// said in French with the extension's name.
std::string errorText(std::string_view duckText, int engineError);
// The kind of an error whose DuckDB text alone is known (a statement that
// did not prepare): the kind its text opens with, named as DuckDB names its
// kinds; kNoEngineError for any other.
int errorKindOfText(std::string_view duckText);

// The cause of a failed open in French, from DuckDB's own text: a file
// another process holds ("fichier verrouillé par un autre programme (pid
// N)"), the system's refusals, a file that is no database; any other text
// is given as DuckDB's, after a French lead.
std::string openFailureCause(std::string_view duckText);
}  // namespace duck

}  // namespace varno
