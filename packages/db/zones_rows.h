// Row identity of the work areas walked by DuckDB's rowid (KeyMode::Rowid): tables
// without a one-column primary key. A table with one is walked by that key;
// the rowid of any other table is not stable: an update of an indexed column
// gives the row a new rowid, and a checkpoint after deletes renumbers rows.
// Such work areas therefore also keep, per record, a fingerprint of the
// row's content (a hash of all its columns, computed by DuckDB), and:
//  - every update or delete names the row by rowid AND fingerprint in the
//    statement's own WHERE clause, so it reaches nothing when the row at
//    that rowid is not the record any more; the edit then fails with a
//    French error and nothing is written;
//  - a record read whose fingerprint differs from the expected one makes
//    the work area find its records again by content (`remapRows`); a
//    record whose content is found nowhere shows what its rowid holds but
//    cannot be edited before the next reload (`rafraichir`);
//  - after its own update, the work area finds the row's rowid again.
#pragma once

#include <cstdint>
#include <string>

#include "lang/interp.h"
#include "lang/zones.h"

namespace varno::zones {

struct DuckZone;

// Finds every record of the work area again by its expected fingerprint,
// after the rows it names were seen to hold something else.
void remapRows(Interp& ctx, DuckZone& z);
// Inserts a row (`insert` is the statement up to its values) and gives
// its rowid (nil when none is found) and fingerprint.
void insertByRowid(Interp& ctx, DuckZone& z, const std::string& insert, const ValueList& values, Value& key,
                   int64_t& mark);
// Updates the current record (`update` is the statement up to its WHERE)
// and follows its row to its new rowid and fingerprint. The result is the
// row as the update left it: the fingerprint, then the columns.
QueryResult replaceByRowid(Interp& ctx, DuckZone& z, const std::string& update, const ValueList& values);
// Deletes the current record's row (`del` is the statement up to its WHERE).
void deleteByRowid(Interp& ctx, DuckZone& z, const std::string& del);

}  // namespace varno::zones
