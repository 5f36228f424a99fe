// Package sqlite: SQLite 3 databases for programs. The library is loaded at
// run time, once per process, the first time a program opens a database or
// asks for its version. SQL runs with "?" parameters that are always bound,
// never pasted into the text; rows come back as tables keyed by the column
// names upper-cased.
#pragma once

#include "lang/api.h"

namespace varno {

// Module initialiser: registers package sqlite (not opened automatically).
// Start-up calls it once; later calls do nothing.
void initSqlite();

// Opener of sqlite: makes this thread's method table for databases and
// returns the package table (ouvrir, version).
Value openSqliteLib(Interp& ctx);

}  // namespace varno
