// The SQL a work area writes about its own table, and the questions it asks
// DuckDB's catalog: names quoted, the key and the order as SQL, the
// fingerprint of a row, the columns' types. Every other work-area file
// builds its statements from these pieces, so the way a record is named in
// SQL is written once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/interp.h"
#include "lang/zones.h"

namespace varno::zones {

struct DuckZone;

std::string joined(const std::vector<std::string>& items, const std::string& sep);
// "?, ?, ..." for n parameters.
std::string placeholders(size_t n);
// The work area's columns, each quoted, in table order.
std::vector<std::string> quotedColumns(const DuckZone& z);
// A 63-bit hash of all the row's columns, computed by DuckDB.
std::string fingerprintSql(const DuckZone& z);
// The records' order: the work area's ordering, whose ties go by key (the
// order the pages and the seeks rely on), else the key's.
std::string orderSql(const DuckZone& z);
// An integer cell's value; 0 for any other cell.
int64_t intOf(const DbCell& c);

// The table function that lists a table's columns.
std::string tableInfoSql(const std::string& table);
// The work area's table name without its schema.
std::string bareTableName(const DuckZone& z);
// The table's DDL in lower case; none when DuckDB lists no such table, or
// lists the name more than once (a view, or the name in several schemas).
std::optional<std::string> tableDdlLower(Interp& ctx, const DuckZone& z);
// The type DuckDB gives a column of the work area's table ("" when unknown).
std::string columnType(Interp& ctx, const DuckZone& z, const std::string& column);

// The search expression of a seek: the ordering up to its first ",",
// without " asc" or " desc".
std::string seekExpression(const DuckZone& z);
// The column a search expression names when it is a bare identifier that
// matches exactly one column (DuckDB matches them ignoring ASCII case);
// "" otherwise.
std::string bareColumn(const DuckZone& z, const std::string& expr);
// Whether a text is one DuckDB holds as it is in a VARCHAR: valid UTF-8,
// without NUL or surrogates.
bool validUtf8Text(std::string_view s);

}  // namespace varno::zones
