// The interpreter's side of the work areas: the work-area statements
// (utiliser, aller, parcourir ...), the `sql` statement, and the reading of
// work-area fields by bare name and as ALIAS->FIELD. Errors of the work
// areas reach the program as run-time errors: a ZoneError with its own
// message, a DatabaseError with "sql : " before it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lang/interp.h"
#include "lang/parser.h"
#include "lang/zones.h"

namespace varno {

// Runs one work-area operation, turning its errors into run-time errors
// (rtError): a ZoneError with its message, a DatabaseError with "sql : " first.
template <class F>
decltype(auto) zoneCall(F&& f) {
  try {
    return f();
  } catch (const ZoneError& e) {
    rtError(e.what());
  } catch (const DatabaseError& e) {
    rtError(std::string("sql : ") + e.what());
  }
}

// What a work-area statement needs of the evaluator, which compiles the
// statement's expressions and body once and runs them in the caller's
// frame. Indexes are those of the statement's `exprs`.
struct ZoneEval {
  virtual ~ZoneEval() = default;
  // The value of exprs[i] (nil when the statement has none there).
  virtual Value value(size_t i) = 0;
  // Whether exprs[i] holds (is neither nil nor false).
  virtual bool holds(size_t i) = 0;
  // Assigns v to the target exprs[i].
  virtual void store(size_t i, const Value& v) = 0;
  // Runs the statement's body.
  virtual ExecSignal body() = 0;
  // Whether a condition kept from another statement holds in this frame.
  virtual bool holdsKept(const Expr& cond) = 0;
};

// Runs an skZone statement: esNormal, or esReturn when a `retourner` in the
// body of a `parcourir` returns from the procedure.
ExecSignal execZone(Interp& ctx, Frame& frame, const Stmt& stmt, ZoneEval& ev);
// Runs an skSql statement.
ExecSignal execSql(Interp& ctx, Frame& frame, const Stmt& stmt, ZoneEval& ev);

// A bare name: when a work area is current and has a field of that
// (upper-case) name, stores the field's value in `out` and gives true.
bool zoneFieldByName(Interp& ctx, std::string_view upperName, Value& out);
// Whether a work area is open under this (upper-case) alias.
bool zoneAliasOpen(Interp& ctx, const std::string& alias);
// ALIAS->FIELD read from the work area open under the alias.
Value zoneAliasField(Interp& ctx, const std::string& alias, const std::string& field);

}  // namespace varno
