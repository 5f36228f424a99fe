/*
 * Holds the open work areas of each interpreter and gives access to their records, passing
 * whatever needs the database to one backend shared by the process. A call finds the interpreter's
 * state, resolves an alias or takes the current area, then moves it or reads it. Reads go through
 * a one-record cache in the area, filled by the backend on first access and dropped after moves,
 * reloads and edits. Until a backend is installed, a fallback object answers in its place, so
 * callers need no null test.
 */
#include "lang/zones.h"

#include <algorithm>
#include <mutex>

namespace varno {

namespace {

// The database side when none is installed: the language alone has no
// database, so every operation that needs one fails.
class NoZoneBackend final : public ZoneBackend {
 public:
  // Being [[noreturn]], it lets the overrides that return a ValueList or a QueryResult end on this
  // call without a return statement.
  [[noreturn]] static void unavailable() { zerr("zones de travail indisponibles"); }
  void openZone(Interp&, const std::string&, const std::string&, const std::string&, const std::string&) override {
    unavailable();
  }
  void reload(Interp&, Zone&) override { unavailable(); }
  ValueList readRecord(Interp&, Zone&) override { unavailable(); }
  void appendRecord(Interp&, Zone&, const std::vector<std::string>&, const ValueList&) override { unavailable(); }
  void replaceRecord(Interp&, Zone&, const std::vector<std::string>&, const ValueList&) override { unavailable(); }
  void deleteRecord(Interp&, Zone&) override { unavailable(); }
  void seekRecord(Interp&, Zone&, const Value&) override { unavailable(); }
  QueryResult query(Interp&, const std::string&, const ValueList&) override { unavailable(); }
  // Thrown directly because openBase promises DatabaseError; ZoneError is a separate branch under
  // runtime_error, so a handler for one does not catch the other.
  void openBase(Interp&, const std::string&) override { throw DatabaseError("zones de travail indisponibles"); }
  std::string basePath(Interp&) override { return ""; }
  void closeBase(Interp&) override {}
};

// The installed side. Written once, at start-up, before any interpreter
// runs; read without a lock afterwards.
std::unique_ptr<ZoneBackend> gInstalled;
std::once_flag gInstallOnce;

}  // namespace

void zerr(const std::string& msg) { throw ZoneError(msg); }
void zerr(const std::string& msg, int engineError) { throw ZoneError(msg, engineError); }

// ---------------------------------------------------------------------------
// Results

DbCell DbCell::ofBool(bool v) {
  DbCell c;
  c.kind = ckBool;
  c.b = v;
  return c;
}

DbCell DbCell::ofInt(int64_t v) {
  DbCell c;
  c.kind = ckInt;
  c.i = v;
  return c;
}

DbCell DbCell::ofFloat(double v) {
  DbCell c;
  c.kind = ckFloat;
  c.f = v;
  return c;
}

DbCell DbCell::ofText(std::string v) {
  DbCell c;
  c.kind = ckText;
  c.s = std::move(v);
  return c;
}

Value fromCell(const DbCell& c) {
  switch (c.kind) {
    case ckNull: return Value();
    case ckBool: return boolV(c.b);
    case ckInt: return intV(c.i);
    case ckFloat: return numV(c.f);
    case ckText: return strV(c.s);
  }
  // Reached only when `kind` holds a number outside the enumeration; such a cell reads as nil,
  // like ckNull.
  return Value();
}

// Column names are folded once and reused as keys for every row. With columns id and nom, a row
// (7, NULL) becomes a table holding only ID = 7, so a script sees a NULL as a missing key.
Value rowsToValue(const QueryResult& r) {
  std::vector<Value> names;
  names.reserve(r.columns.size());
  for (const std::string& c : r.columns) names.push_back(strV(cle(c)));
  Ref<LTable> list = newLTable(int64_t(r.rows.size()));
  for (const auto& row : r.rows) {
    Ref<LTable> t = newLTable(0);
    for (size_t i = 0; i < row.size() && i < names.size(); ++i)
      if (row[i].kind != ckNull) hset(*t, names[i], fromCell(row[i]));
    list->arr.push_back(tableV(t));
  }
  return tableV(list);
}

// A NULL first cell also gives nil, so the caller cannot tell it from an empty result.
Value firstValue(const QueryResult& r) {
  if (r.rows.empty() || r.rows[0].empty()) return Value();
  return fromCell(r.rows[0][0]);
}

// ---------------------------------------------------------------------------
// State

ZoneState::ZoneState() = default;
ZoneState::~ZoneState() = default;

// Makes the state on first use. The shared pointer in `ext` owns it, while zoneStateCache is a
// bare pointer to the same object, so the entry must stay in `ext` as long as the cache is read.
// The cast relies on nothing but a ZoneState being stored under "zones".
ZoneState& zoneState(Interp& ctx) {
  auto it = ctx.ext.find("zones");
  if (it != ctx.ext.end()) return static_cast<ZoneState&>(*it->second);
  auto st = std::make_shared<ZoneState>();
  ctx.ext["zones"] = st;
  ctx.zoneStateCache = st.get();
  return *st;
}

ZoneState* findZoneState(Interp& ctx) { return static_cast<ZoneState*>(ctx.zoneStateCache); }

Zone* currentZone(Interp& ctx) {
  ZoneState* st = findZoneState(ctx);
  KB_ASSERT(!st || st->curIsCurrent());
  return st ? st->cur : nullptr;
}

Zone& requireZone(Interp& ctx) {
  Zone* z = currentZone(ctx);
  if (!z) zerr("aucune table ouverte dans la zone courante (instruction « utiliser »)");
  return *z;
}

// Looks through findZoneState, so a failed lookup does not create a state as a side effect.
Zone& zoneByAlias(Interp& ctx, const std::string& alias) {
  std::string up = cle(alias);
  if (ZoneState* st = findZoneState(ctx)) {
    auto it = st->zones.find(up);
    if (it != st->zones.end()) return *it->second;
  }
  zerr("alias inconnu : " + up);
}

// The address is compared as well as the alias: if z was closed and another area opened under its
// name, the map finds that other one and the answer is null. z itself must still be alive, since
// its alias is read.
ZoneRef zoneRef(Interp& ctx, const Zone& z) {
  ZoneState& st = zoneState(ctx);
  auto it = st.zones.find(z.alias);
  return it != st.zones.end() && it->second.get() == &z ? it->second : nullptr;
}

void selectZone(Interp& ctx, const std::string& alias) {
  std::string up = cle(alias);
  ZoneState& st = zoneState(ctx);
  // Tested before anything changes, so an unknown alias leaves the current area selected.
  if (!st.zones.count(up)) zerr("alias inconnu : " + up);
  st.setCurrent(up);
}

// "*" closes every area and "" the current one. Closing drops the map's reference; an area still
// held through a ZoneRef lives on until that is released.
void closeZone(Interp& ctx, const std::string& alias) {
  ZoneState& st = zoneState(ctx);
  if (alias == "*") {
    st.zones.clear();
    st.setCurrent("");
    return;
  }
  // A copy, because `alias` may refer to the closed area's own string, which erase can free before
  // the comparison below.
  std::string a = alias.empty() ? st.current : alias;
  st.zones.erase(a);
  if (st.current == a)
    st.setCurrent("");
  else
    st.refresh();
}

// With 10 keys, -1 gives pos 0 with bof set, 3 gives pos 3, and 15 gives pos 10, the end of file.
// With no keys, every target ends at pos 0, which is then also the end of file.
void moveTo(Zone& z, int64_t p) {
  z.deleted = false;
  z.bof = false;
  z.cached = false;
  if (p < 0) {
    z.pos = 0;
    z.bof = true;
  } else {
    z.pos = std::min(p, z.count());
  }
  z.checkInvariants();
}

std::string currentZoneInfo(Interp& ctx) {
  Zone* z = currentZone(ctx);
  if (!z) return "";
  return z->alias + " : " + z->table + ", enregistrement " + (eof(*z) ? "fin de fichier" : std::to_string(z->pos + 1)) +
         " / " + std::to_string(z->count());
}

// The name must already be upper-cased, as the map's keys are; an unknown name gives -1.
int64_t fieldIndex(const Zone& z, std::string_view upperName) {
  auto it = z.fieldMap.find(upperName);
  return it == z.fieldMap.end() ? -1 : it->second;
}

std::string realColumn(const Zone& z, const std::string& name) {
  int64_t i = fieldIndex(z, cle(name));
  if (i < 0) zerr("champ inconnu dans " + z.table + " : " + name);
  return z.columns[size_t(i)];
}

// ---------------------------------------------------------------------------
// Records: the current one is read once, then served from the cache until
// the position moves, the keys reload or an edit runs, whatever other
// statements do to the table meanwhile.

namespace {

// The caller must have ruled out the end of file, where there is no record to read. `cached` is
// set last, so a read that throws leaves it clear and the next access tries again.
const ValueList& cachedRecord(Interp& ctx, Zone& z) {
  if (!z.cached) {
    z.cache = zoneBackend().readRecord(ctx, z);
    // Pads with nil or trims, so that any index valid for `columns` is valid in the cache even if
    // the backend gave another number of values.
    z.cache.resize(z.columns.size());
    z.cached = true;
  }
  z.checkInvariants();
  return z.cache;
}

}  // namespace

ValueList record(Interp& ctx, Zone& z) {
  if (eof(z)) return ValueList(z.columns.size());
  return cachedRecord(ctx, z);
}

// An index of -1, as fieldIndex gives for an unknown name, yields nil instead of an error.
Value field(Interp& ctx, Zone& z, int64_t i) {
  if (eof(z) || i < 0 || i >= int64_t(z.columns.size())) return Value();
  return cachedRecord(ctx, z)[size_t(i)];
}

// ---------------------------------------------------------------------------
// The database side

void installZoneBackend(std::unique_ptr<ZoneBackend> impl) {
  // The first call uses up the flag even if it passes null, in which case the fallback stays for
  // good.
  std::call_once(gInstallOnce, [&] { gInstalled = std::move(impl); });
}

ZoneBackend& zoneBackend() {
  static NoZoneBackend none;
  return gInstalled ? *gInstalled : none;
}

void openZone(Interp& ctx, const std::string& table, const std::string& alias, const std::string& order,
              const std::string& filter) {
  zoneBackend().openZone(ctx, table, alias, order, filter);
}

void reload(Interp& ctx, Zone& z) {
  zoneBackend().reload(ctx, z);
  // The keys may have changed, so the same `pos` can now name another record.
  z.cached = false;
}

void appendRecord(Interp& ctx, Zone& z, const std::vector<std::string>& names, const ValueList& values) {
  zoneBackend().appendRecord(ctx, z, names, values);
  // Cleared after the backend call, which also drops anything cached while that call ran.
  z.cached = false;
}

void replaceRecord(Interp& ctx, Zone& z, const std::vector<std::string>& names, const ValueList& values) {
  zoneBackend().replaceRecord(ctx, z, names, values);
  z.cached = false;
}

void deleteRecord(Interp& ctx, Zone& z) {
  zoneBackend().deleteRecord(ctx, z);
  z.cached = false;
}

void seekRecord(Interp& ctx, Zone& z, const Value& key) {
  zoneBackend().seekRecord(ctx, z, key);
  // A search can leave the area on another record, so the values cached before it no longer apply.
  z.cached = false;
}

QueryResult query(Interp& ctx, const std::string& sql, const ValueList& params) {
  QueryResult r = zoneBackend().query(ctx, sql, params);
  KB_ASSERT(r.rowsMatchColumns());
  return r;
}

void openBase(Interp& ctx, const std::string& path) { zoneBackend().openBase(ctx, path); }

std::string basePath(Interp& ctx) { return zoneBackend().basePath(ctx); }

void closeBase(Interp& ctx) { zoneBackend().closeBase(ctx); }

}  // namespace varno
