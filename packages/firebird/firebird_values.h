// Conversion between the language's values and Firebird's SQL values:
// script values bound into a statement's input descriptor (texts into new
// blobs, date texts into Firebird dates), and fetched columns turned into
// values (blobs read whole, dates and times as texts), assembled into row
// tables keyed by upper-cased column names.
//
// Firebird dates count days from 17 November 1858 (UTC); times count
// ten-thousandths of a second since midnight.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "packages/firebird/firebird_conn.h"
#include "packages/firebird/firebird_stmt.h"

namespace varno::fb {

// 17 November 1858, 00:00:00 UTC: day 0 of Firebird dates. Computed once.
std::chrono::sys_days dateOrigin();

// Binds parameter i + 1 to each input variable i (there are at least
// count(in) values), describing the value actually sent; raises on a value
// that cannot be sent.
void bindParams(FirebirdConn& conn, FbHandle* tr, Da& in, const ValueList& params);

// A text "yyyy-mm-dd..." as a Firebird date (bytes after the tenth are not
// read); false when it is no valid date.
bool parseDate(std::string_view text, int32_t& days);

// Writes the text into a new blob of the transaction, in segments of at
// most 16,384 bytes; returns its id.
IscQuad writeBlob(FirebirdConn& conn, FbHandle* tr, std::string_view text);
// Reads a whole blob of the transaction.
std::string readBlob(FirebirdConn& conn, FbHandle* tr, IscQuad id);

// One fetched column as a value (nul for NULL and for types not handled).
Value decode(FirebirdConn& conn, FbHandle* tr, const XSQLVAR& var);
// An integer with its scale: a float for a negative scale, else the integer.
Value scaled(int64_t value, int scale);
double pow10(int n);
// "yyyy-MM-dd" and "hh:mm:ss" (with ".ffff" when there are fractions).
std::string dateTexte(int32_t days);
std::string heureTexte(uint32_t time);

// The column's alias, else its name, trimmed and upper-cased.
std::string colName(const XSQLVAR& var);
// The row of an output descriptor: column name -> value; NULL columns are
// left out, and a later column replaces an earlier one of the same name.
Ref<LTable> rowTable(FirebirdConn& conn, FbHandle* tr, const Da& out);

}  // namespace varno::fb
