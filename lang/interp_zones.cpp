#include "lang/interp_zones.h"

#include <cmath>
#include <limits>
#include <utility>

namespace varno {

namespace {

Zone& current(Interp& ctx) {
  return zoneCall([&]() -> Zone& { return requireZone(ctx); });
}

// The current work area, held so that a statement running script code on
// it keeps it even if the script closes it.
ZoneRef heldCurrent(Interp& ctx) { return zoneRef(ctx, current(ctx)); }

// A count argument of aller or sauter as an integer: whole numbers as they
// are, other numbers cut toward zero and kept inside the 64-bit range.
int64_t countArg(const char* command, const Value& v) {
  Value n = numArg(command, v);
  if (n.kind == vkInt) return n.i;
  double x = std::trunc(n.n);
  if (std::isnan(x)) return 0;
  if (x >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (x <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return int64_t(x);
}

// pos + n, past the end or before the start when the sum leaves the
// 64-bit range.
int64_t offsetPos(int64_t pos, int64_t n) {
  int64_t to;
  if (__builtin_add_overflow(pos, n, &to)) return n > 0 ? std::numeric_limits<int64_t>::max() : -1;
  return to;
}

// The highest local slot an expression reads, -1 when it reads none.
int64_t maxLocalSlot(const Expr* e) {
  if (!e) return -1;
  int64_t m = e->kind == ekLocal ? e->slot : -1;
  for (const Expr* c : {e->a.get(), e->b.get(), e->c.get()}) m = std::max(m, maxLocalSlot(c));
  for (const ExprP& c : e->list()) m = std::max(m, maxLocalSlot(c.get()));
  return m;
}

// Moves from `start` on to the first record where the condition holds
// (found set), else to the end of file (found cleared).
template <class Cond>
void searchFrom(Interp& ctx, Zone& z, int64_t start, Cond&& cond) {
  for (int64_t p = start; p < z.count(); ++p) {
    checkStop(ctx);
    moveTo(z, p);
    if (cond()) {
      z.found = true;
      return;
    }
  }
  moveTo(z, z.count());
  z.found = false;
}

void useTable(Interp& ctx, const Stmt& stmt, ZoneEval& ev) {
  if (!stmt.exprs[0]) {
    ZoneState* st = findZoneState(ctx);
    if (st && !st->current.empty()) closeZone(ctx, st->current);
    return;
  }
  std::string table = tostr(ctx, ev.value(0));
  std::string order = stmt.exprs.size() > 1 && stmt.exprs[1] ? tostr(ctx, ev.value(1)) : "";
  std::string filter = stmt.exprs.size() > 2 && stmt.exprs[2] ? tostr(ctx, ev.value(2)) : "";
  std::string alias = stmt.word().empty() ? cle(table) : stmt.word();
  zoneCall([&] { openZone(ctx, table, alias, order, filter); });
}

// The values of ajouter / remplacer, in the written order.
ValueList pairValues(const Stmt& stmt, ZoneEval& ev) {
  ValueList values;
  values.reserve(stmt.exprs.size());
  for (size_t i = 0; i < stmt.exprs.size(); ++i) values.push_back(ev.value(i));
  return values;
}

ExecSignal scan(Interp& ctx, Frame& frame, const Stmt& stmt, ZoneEval& ev) {
  ZoneRef z = heldCurrent(ctx);
  bool withCond = !stmt.exprs.empty() && stmt.exprs[0];
  moveTo(*z, 0);
  while (z->pos < z->count()) {
    checkStop(ctx);
    bool run = true;
    if (withCond) {
      // The condition reads the scanned work area's fields by bare name.
      ZoneState& st = zoneState(ctx);
      std::string saved = st.current;
      st.setCurrent(z->alias);
      struct Restore {
        ZoneState& st;
        std::string& alias;
        ~Restore() { st.setCurrent(alias); }
      } restore{st, saved};
      run = ev.holds(0);
    }
    if (run) {
      ExecSignal sig = ev.body();
      frame.line = stmt.line;
      if (sig == esBreak) break;
      if (sig == esReturn) return esReturn;
    }
    if (z->deleted) {
      moveTo(*z, z->pos);
    } else {
      moveTo(*z, z->pos + 1);
    }
  }
  return esNormal;
}

void countRecords(Interp& ctx, const Stmt& stmt, ZoneEval& ev) {
  ZoneRef z = heldCurrent(ctx);
  int64_t n = 0;
  if (!stmt.exprs[0]) {
    n = z->count();
  } else {
    int64_t saved = z->pos;
    for (int64_t p = 0; p < z->count(); ++p) {
      checkStop(ctx);
      moveTo(*z, p);
      if (ev.holds(0)) ++n;
    }
    moveTo(*z, saved);
  }
  ev.store(1, intV(n));
}

}  // namespace

ExecSignal execZone(Interp& ctx, Frame& frame, const Stmt& stmt, ZoneEval& ev) {
  switch (stmt.zop) {
    case zoUse: useTable(ctx, stmt, ev); break;
    case zoSelect: {
      std::string alias = tostr(ctx, ev.value(0));
      zoneCall([&] { selectZone(ctx, alias); });
      break;
    }
    case zoClose: zoneCall([&] { closeZone(ctx, stmt.word()); }); break;
    case zoGoto: {
      ZoneRef z = heldCurrent(ctx);
      if (stmt.word() == "haut") {
        moveTo(*z, 0);
      } else if (stmt.word() == "bas") {
        moveTo(*z, z->count() <= 1 ? 0 : z->count() - 1);
      } else {
        int64_t n = countArg("aller", ev.value(0));
        moveTo(*z, n >= 1 && n <= z->count() ? n - 1 : z->count());
      }
      break;
    }
    case zoSkip: {
      ZoneRef z = heldCurrent(ctx);
      int64_t n = stmt.exprs.empty() || !stmt.exprs[0] ? 1 : countArg("sauter", ev.value(0));
      moveTo(*z, offsetPos(z->pos, n));
      break;
    }
    case zoAppend:
    case zoReplace: {
      ValueList values = pairValues(stmt, ev);
      Zone& z = current(ctx);
      zoneCall([&] {
        if (stmt.zop == zoAppend)
          appendRecord(ctx, z, stmt.fields(), values);
        else
          replaceRecord(ctx, z, stmt.fields(), values);
      });
      break;
    }
    case zoDelete: {
      Zone& z = current(ctx);
      zoneCall([&] { deleteRecord(ctx, z); });
      break;
    }
    case zoLocate: {
      ZoneRef z = heldCurrent(ctx);
      z->condition = stmt.exprs[0];
      z->conditionProto = frame.proto;
      searchFrom(ctx, *z, 0, [&] { return ev.holds(0); });
      break;
    }
    case zoContinue: {
      ZoneRef z = heldCurrent(ctx);
      if (!z->condition) rtError("« continuer » sans « localiser » préalable");
      ExprP cond = z->condition;
      // The kept condition reads locals by slot: only the procedure it was
      // written in has them where it expects.
      int64_t slot = maxLocalSlot(cond.get());
      if (slot >= 0 && (frame.proto != z->conditionProto || slot >= frame.nlocals))
        rtError("« continuer » : la condition du « localiser » utilise des variables locales d'une autre procédure");
      searchFrom(ctx, *z, offsetPos(z->pos, 1), [&] { return ev.holdsKept(*cond); });
      break;
    }
    case zoSeek: {
      Value key = ev.value(0);
      Zone& z = current(ctx);
      zoneCall([&] { seekRecord(ctx, z, key); });
      break;
    }
    case zoScan: return scan(ctx, frame, stmt, ev);
    case zoCount: countRecords(ctx, stmt, ev); break;
    case zoRefresh: {
      Zone& z = current(ctx);
      zoneCall([&] { reload(ctx, z); });
      break;
    }
  }
  return esNormal;
}

ExecSignal execSql(Interp& ctx, Frame&, const Stmt& stmt, ZoneEval& ev) {
  std::string text = tostr(ctx, ev.value(0));
  ValueList params;
  for (size_t i = 2; i < stmt.exprs.size(); ++i) params.push_back(ev.value(i));
  QueryResult r = zoneCall([&] { return query(ctx, text, params); });
  if (stmt.exprs.size() > 1 && stmt.exprs[1]) ev.store(1, rowsToValue(r));
  return esNormal;
}

bool zoneFieldByName(Interp& ctx, std::string_view upperName, Value& out) {
  Zone* z = currentZone(ctx);
  if (!z) return false;
  int64_t i = fieldIndex(*z, upperName);
  if (i < 0) return false;
  out = zoneCall([&] { return field(ctx, *z, i); });
  return true;
}

bool zoneAliasOpen(Interp& ctx, const std::string& alias) {
  ZoneState* st = findZoneState(ctx);
  return st && st->zones.count(alias) > 0;
}

Value zoneAliasField(Interp& ctx, const std::string& alias, const std::string& name) {
  Zone& z = zoneCall([&]() -> Zone& { return zoneByAlias(ctx, alias); });
  int64_t i = fieldIndex(z, name);
  if (i < 0) rtError("champ inconnu " + alias + "->" + name);
  return zoneCall([&] { return field(ctx, z, i); });
}

}  // namespace varno
