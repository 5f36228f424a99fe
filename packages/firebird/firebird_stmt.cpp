/*
 * Splits SQL scripts, runs transactions, and prepares, executes and frees statements on an
 * attached database. prepare obtains a handle, has the library describe columns and parameters
 * into two descriptors, allocates the column buffers and binds the values; execute then runs that
 * handle. A select returns no rows from execute, only an open cursor, while another statement with
 * output columns returns its single row. The statement owns its handle and both descriptors until
 * close, which the destructor and a new prepare also call.
 */
#include "packages/firebird/firebird_stmt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "lang/interp.h"
#include "lang/without_lock.h"
#include "packages/firebird/firebird_status.h"
#include "packages/firebird/firebird_values.h"

namespace varno::fb {

namespace {

// Describes the statement's columns (or parameters) into `da`: first with
// room for one, then again with room for all when there are more.
using DescribeFn = IscStatus (*)(IscStatus*, FbHandle*, uint16_t, XSQLDA*);
void describeInto(DescribeFn describe, FbHandle* handle, Da& da, const char* what) {
  newDa(da, 1);
  StatusVector status{};
  describe(status.data(), handle, SQLDA_VERSION1, da.sqlda);
  if (failed(status.data())) fbError(status.data(), what);
  // sqln is the room given and sqld the number the library found. Five columns leave sqln 1 and
  // sqld 5, so a block for five is allocated and described again; zero or one needs no second
  // pass.
  if (da.sqlda->sqln < da.sqlda->sqld) {
    int n = da.sqlda->sqld;
    newDa(da, n);
    status = {};
    describe(status.data(), handle, SQLDA_VERSION1, da.sqlda);
    if (failed(status.data())) fbError(status.data(), what);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

Da::~Da() { free(*this); }

// This calls the library when a handle is still open, so a statement has to end before its
// connection detaches.
FirebirdStmt::~FirebirdStmt() { close(*this); }

FirebirdConn& checkDb(Interp& ctx, const ValueList& args, int64_t index, std::string_view fname) {
  FirebirdConn& conn = checkUser<FirebirdConn>(ctx, args, index, fname, "base firebird");
  // A script can still hold the object after closing it, when its database handle must no longer
  // be used.
  if (conn.closed) rtError("base firebird fermée");
  return conn;
}

ValueList paramsOf(const ValueList& args) {
  // Parameters start at the third argument; the test also keeps begin() + 2 inside the list.
  if (args.size() < 3) return {};
  return ValueList(args.begin() + 2, args.end());
}

// ---------------------------------------------------------------------------
// Scripts

std::vector<std::string> splitScript(std::string_view sql) {
  std::vector<std::string> out;
  std::string cur;
  // Blank pieces are dropped, so ";;" or a final ";" adds no empty statement.
  auto flush = [&] {
    std::string s(stripAsciiBlanks(cur));
    if (!s.empty()) out.push_back(std::move(s));
    cur.clear();
  };
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    char c = sql[i];
    // A literal is copied whole, so a ";" or "--" inside it has no effect. A doubled quote reads
    // as two adjacent literals: 'it''s' is copied as 'it' and then 's'. An unclosed literal runs
    // to the end of the script.
    if (c == '\'') {
      size_t close = sql.find('\'', i + 1);
      size_t end = close == std::string_view::npos ? n : close + 1;
      cur.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      size_t nl = sql.find('\n', i);
      // The newline itself is kept, so the words on either side of the comment stay apart.
      i = nl == std::string_view::npos ? n : nl;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t close = sql.find("*/", i + 2);
      // An unclosed block comment swallows the rest; the text gathered before it is still flushed.
      if (close == std::string_view::npos) break;
      i = close + 2;
    } else if (c == ';') {
      flush();
      ++i;
    } else {
      cur += c;
      ++i;
    }
  }
  flush();
  return out;
}

// ---------------------------------------------------------------------------
// Transactions

FbHandle startTr(FirebirdConn& conn, const std::string& tpb) {
  // One transaction existence block: database slot, TPB length, TPB.
  struct Teb {
    // The library reads this block as raw memory, so the order and widths of the fields must not
    // change.
    FbHandle* db;
    int64_t tpbLength;
    const char* tpb;
  } teb{&conn.db, int64_t(tpb.size()), tpb.data()};
  StatusVector status{};
  FbHandle tr = 0;
  fbApi().isc_start_multiple(status.data(), &tr, 1, &teb);
  if (failed(status.data())) fbError(status.data(), "début de transaction");
  return tr;
}

void commitTr(FbHandle* tr) {
  StatusVector status{};
  fbApi().isc_commit_transaction(status.data(), tr);
  // A failure raises before the slot is cleared, so the caller still has the handle and can roll
  // back.
  if (failed(status.data())) fbError(status.data(), "validation");
  *tr = 0;
}

void rollbackTr(FbHandle* tr) noexcept {
  StatusVector status{};
  // The answer is ignored and the slot zeroed in either case, which lets cleanup code call this
  // without a handler.
  fbApi().isc_rollback_transaction(status.data(), tr);
  *tr = 0;
}

// ---------------------------------------------------------------------------
// Information items

uint64_t infoInt(const char* buf, size_t len, int64_t start, int64_t count) {
  // Reads a little-endian number of at most 8 bytes, without going past `len`: the bytes 2C 01
  // give 0x012C, 300. A start beyond the buffer gives 0.
  if (count <= 0 || start < 0) return 0;
  uint64_t v = 0;
  int64_t end = std::min<int64_t>(start + std::min<int64_t>(count, 8), int64_t(len));
  for (int64_t i = end - 1; i >= start; --i) v = (v << 8) | uint8_t(buf[i]);
  return v;
}

int64_t stmtType(FbHandle* stmt) {
  const char items[] = {char(isc_info_sql_stmt_type)};
  char buf[16] = {};
  StatusVector status{};
  fbApi().isc_dsql_sql_info(status.data(), stmt, 1, items, sizeof buf, buf);
  if (failed(status.data())) fbError(status.data(), "information");
  // The reply is the item code, a 2-byte length, then the value: 21, 4, 0, 1, 0, 0, 0 means length
  // 4 and type 1, a select. Any other first byte gives 0, which isSelect treats as no select.
  if (uint8_t(buf[0]) != isc_info_sql_stmt_type) return 0;
  int64_t len = int64_t(infoInt(buf, sizeof buf, 1, 2));
  return int64_t(infoInt(buf, sizeof buf, 3, len));
}

bool isSelect(const FirebirdStmt& stmt) {
  return stmt.kind == isc_info_sql_stmt_select || stmt.kind == isc_info_sql_stmt_select_for_upd;
}

int64_t affectedRows(FbHandle* stmt) {
  const char items[] = {char(isc_info_sql_records)};
  char buf[64] = {};
  StatusVector status{};
  fbApi().isc_dsql_sql_info(status.data(), stmt, 1, items, sizeof buf, buf);
  // The statement has already run by now, so a count that cannot be read becomes 0 instead of an
  // error.
  if (failed(status.data()) || uint8_t(buf[0]) != isc_info_sql_records) return 0;
  int64_t sum = 0;
  // Skips the outer item's code and 2-byte length. The counters inside have the same shape: 15, 4,
  // 0, 2, 0, 0, 0 at position 3 adds 2 deleted rows and moves on to position 10.
  int64_t pos = 3;
  while (pos <= 63) {
    uint8_t code = uint8_t(buf[pos]);
    if (code == isc_info_end || code == isc_info_truncated) break;
    int64_t len = int64_t(infoInt(buf, sizeof buf, pos + 1, 2));
    int64_t next = pos + len + 3;
    // A counter that would run past the 64-byte buffer is left out of the sum.
    if (next > 64) break;
    if (code == isc_info_req_update_count || code == isc_info_req_delete_count || code == isc_info_req_insert_count)
      sum += int64_t(infoInt(buf, sizeof buf, pos + 3, len));
    pos = next;
  }
  return sum;
}

// ---------------------------------------------------------------------------
// Descriptors

void newDa(Da& da, int n) {
  free(da);
  // xsqldaSize needs at least 1, and sqln is a signed 16-bit field.
  n = std::clamp(n, 1, 32767);
  // Zeroed memory makes count return 0 until the library has described something.
  da.sqlda = static_cast<XSQLDA*>(std::calloc(1, xsqldaSize(size_t(n))));
  if (!da.sqlda) throw std::bad_alloc();
  da.sqlda->version = SQLDA_VERSION1;
  da.sqlda->sqln = int16_t(n);
}

void free(Da& da) {
  // The sqldata and sqlind pointers lead into these buffers, so the descriptor goes with them.
  // Calling this on an empty Da is harmless.
  da.bufs.clear();
  da.types.clear();
  std::free(da.sqlda);
  da.sqlda = nullptr;
}

XSQLVAR* vars(const Da& da) { return da.sqlda ? da.sqlda->sqlvar : nullptr; }

int count(const Da& da) { return da.sqlda ? da.sqlda->sqld : 0; }

// Clears the nullable flag: 497, a nullable SQL_LONG, gives 496.
int baseType(const XSQLVAR& v) { return v.sqltype & ~1; }

char* keep(Da& da, size_t size) {
  size = std::max<size_t>(size, 1);
  // The returned address stays valid as `bufs` grows, because the vector moves the owning pointers
  // and not the arrays.
  da.bufs.push_back(std::make_unique<char[]>(size));  // zero-filled
  return da.bufs.back().get();
}

void allocOutput(Da& da) {
  da.types.clear();
  int n = std::min(count(da), int(da.sqlda ? da.sqlda->sqln : 0));
  for (int i = 0; i < n; ++i) {
    XSQLVAR& v = vars(da)[i];
    int type = baseType(v);
    // Recorded before the switch rewrites sqltype, so the type the server declared is not lost.
    da.types.push_back(type);
    switch (type) {
      case SQL_TIMESTAMP_TZ_EX:
      case SQL_TIME_TZ_EX:
      case SQL_INT128:
      case SQL_TIMESTAMP_TZ:
      case SQL_TIME_TZ:
      case SQL_DEC16:
      case SQL_DEC34:
      case SQL_NULL:
      case SQL_ARRAY:
        // Types the package cannot decode come as text written by the server.
        v.sqltype = SQL_VARYING + 1;
        v.sqlsubtype = 0;
        v.sqllen = 64;
        break;
      default: break;
    }
    size_t len = size_t(std::max<int16_t>(v.sqllen, 0));
    // A varying value starts with a 2-byte length that sqllen does not count, so a sqllen of 64
    // needs 66 bytes.
    if (baseType(v) == SQL_VARYING) len += 2;
    v.sqldata = keep(da, len);
    v.sqlind = reinterpret_cast<int16_t*>(keep(da, 2));
  }
}

const XSQLDA* inPtr(const FirebirdStmt& stmt) { return count(stmt.inDa) > 0 ? stmt.inDa.sqlda : nullptr; }

// ---------------------------------------------------------------------------
// Statements

void prepare(FirebirdConn& conn, FbHandle* tr, std::string_view sql, FirebirdStmt& stmt, const ValueList& params) {
  // A reused statement gives up its old handle first; allocating over it would lose that handle.
  close(stmt);
  stmt.kind = 0;
  // The length is passed as 16 bits, where 65536 would wrap to 0.
  if (sql.size() >= 65536) rtError("firebird : requête trop longue");
  try {
    const FbApi& api = fbApi();
    StatusVector status{};
    api.isc_dsql_allocate_statement(status.data(), &conn.db, &stmt.handle);
    if (failed(status.data())) fbError(status.data(), "allocation");

    status = {};
    api.isc_dsql_prepare(status.data(), tr, &stmt.handle, uint16_t(sql.size()), sql.data(), SQL_DIALECT_V6, nullptr);
    if (failed(status.data())) fbError(status.data(), "requête invalide");

    stmt.kind = stmtType(&stmt.handle);
    describeInto(api.isc_dsql_describe, &stmt.handle, stmt.outDa, "description");
    // Must follow the description, which supplies the types and lengths that size the buffers.
    allocOutput(stmt.outDa);
    describeInto(api.isc_dsql_describe_bind, &stmt.handle, stmt.inDa, "description des paramètres");

    // A single table argument holds the parameters.
    ValueList values = params;
    // A lone table is spread into its elements 1 to n, so {5, "a"} supplies two parameters. Tables
    // passed among several arguments stay single values.
    if (params.size() == 1 && params[0].kind == vkTable) {
      const LTable& t = *params[0].t;
      int64_t n = rawLen(t);
      values.clear();
      for (int64_t k = 1; k <= n; ++k) values.push_back(rawGet(t, intV(k)));
    }
    int wanted = count(stmt.inDa);
    if (int64_t(values.size()) < wanted)
      rtError("firebird : " + std::to_string(wanted) + " paramètre(s) attendu(s), " + std::to_string(values.size()) +
              " fourni(s)");
    bindParams(conn, tr, stmt.inDa, values);
  } catch (...) {
    // Any failure after the allocation, binding included, ends here, so no half-prepared statement
    // is left behind.
    close(stmt);
    throw;
  }
}

std::vector<Value> execute(Interp& ctx, FirebirdConn& conn, FbHandle* tr, FirebirdStmt& stmt) {
  const FbApi& api = fbApi();
  StatusVector status{};
  std::vector<Value> rows;
  if (isSelect(stmt) || count(stmt.outDa) <= 0) {
    {
      WithoutLock unlocked(ctx);
      api.isc_dsql_execute(status.data(), tr, &stmt.handle, SQLDA_VERSION1, inPtr(stmt));
    }
    if (failed(status.data())) fbError(status.data(), "exécution");
    // A select leaves the connection's previous count as it was.
    if (!isSelect(stmt)) conn.affected = affectedRows(&stmt.handle);
    return rows;
  }
  {
    WithoutLock unlocked(ctx);
    // Serves statements such as INSERT ... RETURNING: the single row lands in the output buffers
    // during this same call, with no fetch.
    api.isc_dsql_execute2(status.data(), tr, &stmt.handle, SQLDA_VERSION1, inPtr(stmt), stmt.outDa.sqlda);
  }
  if (failed(status.data())) fbError(status.data(), "exécution");
  rows.push_back(tableV(rowTable(conn, tr, stmt.outDa)));
  conn.affected = affectedRows(&stmt.handle);
  return rows;
}

void close(FirebirdStmt& stmt) noexcept {
  if (stmt.handle != 0) {
    StatusVector status{};
    fbApi().isc_dsql_free_statement(status.data(), &stmt.handle, DSQL_drop);
    // Cleared whatever the library answered, so closing again skips the library call.
    stmt.handle = 0;
  }
  free(stmt.inDa);
  free(stmt.outDa);
}

}  // namespace varno::fb
