// The work areas' database: one DuckDB connection per interpreter, opened on
// demand, and the one entry point, `query`, through which every work-area
// statement, the `sql` statement and the SQL built-ins run their SQL. Values
// cross to the database as bound parameters only, never pasted into the SQL
// text; every DuckDB failure comes back as a ZoneError "sql : " + message.
//
// Everything here runs on the thread that holds the interpreter lock, and
// the DuckDB calls are made without releasing it. The language reaches it
// through lang/zones.h, whose functions of the same names (query,
// openBase ...) forward here through the installed ZoneBackend; since
// argument-dependent lookup sees both, code here calls these qualified
// (zones::query).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lang/interp.h"
#include "lang/zones.h"
#include "packages/db/duck.h"

namespace varno::zones {

// The work-area database of one interpreter, kept in its `ext` under "base".
// Invariant: `conn` is null exactly when no database is open, and `path` is
// then empty; otherwise `path` is the connection's own path (an absolute
// file path or ":memoire:").
struct BaseState : ModuleState {
  DuckConnRef conn;
  std::string path;
};

// The state, made on first use; making it registers the closer that closes
// the connection at interpreter shutdown.
BaseState& baseOf(Interp& ctx);
// The folder of the program's main file, else the current folder.
std::string programDir(Interp& ctx);
// Opens `path` (":memoire:", ":memory:", an absolute path, or a path relative
// to the program's folder), then closes the previous database. A failure
// raises DuckError and leaves the previous database open.
void openBase(Interp& ctx, const std::string& path);
// The open connection, opening "donnees.duckdb" in the program's folder
// first when none is open. Raises DuckError.
DuckConnRef connection(Interp& ctx);
std::string basePath(Interp& ctx);
// Closes the open database, if any. Work areas are left as they are.
void closeBase(Interp& ctx);

// Runs one SQL text with its parameters on the work-area connection: the
// `sql` statement's and the SQL built-ins', so a text without parameters
// may be a script of several statements. Every parameter is converted
// before the database is touched.
QueryResult query(Interp& ctx, const std::string& sql, const ValueList& params);
// As `query`, for the work areas' own edits: one statement, always
// prepared (a text holding several is refused, none of them run).
QueryResult queryEdit(Interp& ctx, const std::string& sql, const ValueList& params);
// As queryEdit, for the work areas' own reading statements: it does not
// count as a possible change of the data (see writeGeneration).
QueryResult queryRead(Interp& ctx, const std::string& sql, const ValueList& params);
// As queryRead, for a statement run once over the whole table (the keys of
// a reload): prepared for this run alone, so that DuckDB plans it with
// everything it knows of the data as it is now.
QueryResult queryReadOnce(Interp& ctx, const std::string& sql, const ValueList& params);
// The number of statements DuckDB reads in a text, none run (0: it cannot
// parse it, or cannot say).
size_t statementCount(Interp& ctx, const std::string& sql);
// As queryRead, its whole result kept for reading by position, its first
// column's cells into `firstColumn`.
std::unique_ptr<HeldResult> queryHeld(Interp& ctx, const std::string& sql, std::vector<DbCell>& firstColumn);

// A process-wide count of the statements that may have changed data in any
// DuckDB database of the process: every `query` (and every opening or
// closing of a work-area database) moves it on once the statement is over.
// Records read ahead of the position stay valid only while it has not moved
// since they were read.
uint64_t writeGeneration();
// Moves the count on; returns the value it had before.
uint64_t bumpWriteGeneration();
// A process-wide count of the statements that may have changed the tables
// themselves (a script of the program's, an opening or closing of a
// database); never 0.
uint64_t schemaGeneration();

// A value as a cell; a table, function or object raises ZoneError.
DbCell toCell(const Value& v);

}  // namespace varno::zones
