// The Firebird statement layer: transactions, statements prepared with
// their input and output descriptors, execution, the statement information
// items, the splitting of scripts, and the reading of method arguments.
// Every library call goes through the loaded entry-point table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "packages/firebird/firebird_client.h"
#include "packages/firebird/firebird_conn.h"

namespace varno::fb {

// The holder of one XSQLDA. Invariant: every buffer that a variable's
// sqldata or sqlind points to is in `bufs`, so they all live exactly as
// long as the descriptor. `types` holds, for an output descriptor, each
// column's base type as the library described it (before allocOutput asked
// for some of them as text).
struct Da {
  XSQLDA* sqlda = nullptr;
  std::vector<std::unique_ptr<char[]>> bufs;
  std::vector<int> types;

  Da() = default;
  Da(const Da&) = delete;
  Da& operator=(const Da&) = delete;
  ~Da();
};

// A statement. Invariant: `handle` is 0 or an allocated statement of the
// connection; `kind` is its statement type once prepared. Closed when
// destroyed, so an error that leaves a scope never leaks a handle.
struct FirebirdStmt {
  FbHandle handle = 0;
  Da inDa;
  Da outDa;
  int64_t kind = 0;

  FirebirdStmt() = default;
  FirebirdStmt(const FirebirdStmt&) = delete;
  FirebirdStmt& operator=(const FirebirdStmt&) = delete;
  ~FirebirdStmt();
};

// Argument `index` as an open connection ("base firebird"); a closed one
// raises "base firebird fermée".
FirebirdConn& checkDb(Interp& ctx, const ValueList& args, int64_t index, std::string_view fname);
// The arguments from 3 on (the statement's parameters).
ValueList paramsOf(const ValueList& args);

// Cuts a script at each ";" outside string literals and comments; comments
// are dropped, statements trimmed, empty ones left out.
std::vector<std::string> splitScript(std::string_view sql);

// Transactions. startTr raises "firebird : début de transaction : ...";
// commitTr raises "firebird : validation : ..." and then leaves the handle
// open for a rollback; rollbackTr ignores errors and always clears it.
FbHandle startTr(FirebirdConn& conn, const std::string& tpb);
void commitTr(FbHandle* tr);
void rollbackTr(FbHandle* tr) noexcept;

// `count` bytes of buf from `start`, unsigned little-endian (bytes past
// `len` are not read); 0 for a count of 0 or less.
uint64_t infoInt(const char* buf, size_t len, int64_t start, int64_t count);
int64_t stmtType(FbHandle* stmt);
bool isSelect(const FirebirdStmt& stmt);
// Rows inserted, updated and deleted by the last execution; 0 when the
// library does not tell.
int64_t affectedRows(FbHandle* stmt);

// Descriptors.
void newDa(Da& da, int n);
void free(Da& da);
XSQLVAR* vars(const Da& da);
int count(const Da& da);
int baseType(const XSQLVAR& v);
char* keep(Da& da, size_t size);
void allocOutput(Da& da);
const XSQLDA* inPtr(const FirebirdStmt& stmt);

// Prepares `sql` into `stmt` (emptied first) and binds the parameters; a
// failure closes the statement before the error leaves.
void prepare(FirebirdConn& conn, FbHandle* tr, std::string_view sql, FirebirdStmt& stmt, const ValueList& params);
// Executes; a query keeps its cursor open for fetching. A statement that is
// not a query sets conn.affected; one with output columns returns its row.
std::vector<Value> execute(Interp& ctx, FirebirdConn& conn, FbHandle* tr, FirebirdStmt& stmt);
// Drops the handle and frees the descriptors; closing twice is harmless.
void close(FirebirdStmt& stmt) noexcept;

}  // namespace varno::fb
