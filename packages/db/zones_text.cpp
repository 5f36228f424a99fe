/*
 * Turns a work area's table, key and ordering into SQL text, and asks DuckDB's catalog about the
 * table through queryRead. Column names pass through quoteIdent and looked-up names travel as
 * bound parameters, while tableInfoSql escapes its table name as a literal. The ordering z.order
 * is spliced in as it stands; seekExpression cuts it down to its first term, which bareColumn can
 * match to a real column.
 */
#include "packages/db/zones_text.h"

#include <cctype>

#include "base/text.h"
#include "packages/db/zones.h"

namespace varno::zones {

std::string joined(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? sep : "") + items[i];
  return out;
}

std::string placeholders(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

std::vector<std::string> quotedColumns(const DuckZone& z) {
  std::vector<std::string> out;
  out.reserve(z.columns.size());
  for (const std::string& c : z.columns) out.push_back(quoteIdent(c));
  return out;
}

// DuckDB's hash is an unsigned 64-bit number; shifting out its lowest bit makes it fit a signed
// BIGINT, so the cast cannot overflow.
std::string fingerprintSql(const DuckZone& z) {
  return "(hash(row(" + joined(quotedColumns(z), ", ") + ")) >> 1)::BIGINT";
}

std::string keySql(const DuckZone& z) {
  switch (z.keyMode) {
    case KeyMode::Rowid: return "rowid";
    case KeyMode::Text: return "CAST(" + quoteIdent(z.keyColumn) + " AS VARCHAR)";
    case KeyMode::Column: break;
  }
  return quoteIdent(z.keyColumn);
}

namespace {

// The default ordering: the key itself, by its own type.
std::string keyOrderSql(const DuckZone& z) { return z.keyMode == KeyMode::Rowid ? "rowid" : quoteIdent(z.keyColumn); }

}  // namespace

// An ordering "nom desc" with a Rowid key gives "nom desc, rowid". In Text mode ties go by the
// key's VARCHAR form, whereas the default order keeps the column's own type.
std::string orderSql(const DuckZone& z) { return z.order.empty() ? keyOrderSql(z) : z.order + ", " + keySql(z); }

int64_t intOf(const DbCell& c) { return c.kind == ckInt ? c.i : 0; }

// The name goes in as a text literal.
std::string tableInfoSql(const std::string& table) {
  // Doubling each single quote keeps the name inside its literal: l'an becomes 'l''an'.
  std::string quoted;
  for (char ch : table) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
  return "pragma_table_info('" + quoted + "')";
}

std::string bareTableName(const DuckZone& z) {
  const size_t dot = z.table.rfind('.');
  return dot == std::string::npos ? z.table : z.table.substr(dot + 1);
}

std::optional<std::string> tableDdlLower(Interp& ctx, const DuckZone& z) {
  QueryResult ddl = queryRead(ctx, "select sql from duckdb_tables() where table_name = ?", {strV(bareTableName(z))});
  if (ddl.rows.size() != 1 || ddl.rows[0][0].kind != ckText) return std::nullopt;
  return asciiLower(ddl.rows[0][0].s);
}

std::string columnType(Interp& ctx, const DuckZone& z, const std::string& column) {
  Value type =
      firstValue(queryRead(ctx, "select type from " + tableInfoSql(z.table) + " where name = ?", {strV(column)}));
  return type.kind == vkStr ? std::string(type.str()) : "";
}

// For "nom DESC , ville" the cut leaves "nom DESC ", trimming lets the suffix test see " desc",
// and dropping 5 characters gives "nom". The test reads a lower-case copy, so the result keeps its
// own case. An empty ordering gives "".
std::string seekExpression(const DuckZone& z) {
  auto trim = [](std::string s) {
    const char* ws = " \t\r\n\f\v";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
  };
  std::string expr = trim(z.order.substr(0, z.order.find(',')));
  std::string lower = asciiLower(expr);
  auto endsWith = [&](const char* tail) {
    size_t n = std::char_traits<char>::length(tail);
    return lower.size() >= n && lower.compare(lower.size() - n, n, tail) == 0;
  };
  if (endsWith(" desc"))
    expr = trim(expr.substr(0, expr.size() - 5));
  else if (endsWith(" asc"))
    expr = trim(expr.substr(0, expr.size() - 4));
  return expr;
}

std::string bareColumn(const DuckZone& z, const std::string& expr) {
  if (expr.empty() || std::isdigit(static_cast<unsigned char>(expr[0]))) return "";
  for (char c : expr)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return "";
  std::string found;
  int matches = 0;
  for (const std::string& c : z.columns)
    if (asciiLower(c) == asciiLower(expr)) {
      found = c;
      ++matches;
    }
  // Columns whose names differ only by ASCII case make the expression ambiguous, so none is
  // chosen; a single match returns the table's own spelling.
  return matches == 1 ? found : "";
}

bool validUtf8Text(std::string_view s) {
  size_t pos = 0;
  char32_t cp = 0;
  while (pos < s.size()) {
    if (!utf8Decode(s, pos, cp)) return false;
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  }
  return true;
}

}  // namespace varno::zones
