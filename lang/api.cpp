#include "lang/api.h"

#include <mutex>

#include "base/text.h"
#include "lang/interp.h"
#include "lang/number_text.h"

namespace varno {

// ---------------------------------------------------------------------------
// Closers

namespace {

// A closer with the resource it closes; a named type, so that dropCloser
// recognises ours in the interpreter's list among plain functions.
struct KeyedCloser {
  const void* resource;
  std::function<void()> close;
  void operator()() const { close(); }
};

}  // namespace

void addCloser(Interp& ctx, const void* resource, std::function<void()> close) {
  ctx.closers.push_back(KeyedCloser{resource, std::move(close)});
}

bool dropCloser(Interp& ctx, const void* resource) {
  // From the end: the resource closed is most often one opened last.
  auto& list = ctx.closers;
  for (size_t i = list.size(); i-- > 0;) {
    const KeyedCloser* c = list[i].target<KeyedCloser>();
    if (c && c->resource == resource) {
      list.erase(list.begin() + std::ptrdiff_t(i));
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Package registry

namespace {

// The process-wide registry. Filled by the module initialisers on the
// start-up thread before any interpreter exists, read-only afterwards, so
// readers on any thread take no lock.
std::vector<PackageDef>& registry() {
  static std::vector<PackageDef> defs;
  return defs;
}

const PackageDef* findPackage(std::string_view lowerName) {
  for (const PackageDef& def : registry())
    if (def.name == lowerName) return &def;
  return nullptr;
}

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The signature's head: the text before its first "(" or "{", without the
// blanks around it. Plain loops: every documented row of every package
// passes here when the documentation is first read (the studio's index
// reads it all at once), and find_first_of calls memchr once per
// character.
std::string_view signatureHead(std::string_view signature) {
  size_t end = 0;
  while (end < signature.size() && signature[end] != '(' && signature[end] != '{') ++end;
  size_t begin = 0;
  while (begin < end && isBlank(signature[begin])) ++begin;
  while (end > begin && isBlank(signature[end - 1])) --end;
  return signature.substr(begin, end - begin);
}

DocEntry docEntry(std::string_view package, std::string_view signature, std::string_view description) {
  DocEntry d;
  std::string_view head = signatureHead(signature);
  size_t cut = head.rfind(':');
  d.isMethod = cut != std::string_view::npos;
  if (!d.isMethod) cut = head.rfind('.');
  if (cut != std::string_view::npos) {
    d.owner = head.substr(0, cut);
    d.name = head.substr(cut + 1);
  } else {
    d.name = head;
  }
  d.signature = signature;
  d.description = description;
  d.package = package;
  return d;
}

// Last step of name lookup: any registered package but `base` (whose
// functions are built-ins, not a table reached by name) opens on first use.
// The result is not bound as a global; later uses are answered from
// ctx.loaded.
Value packageResolver(Interp& ctx, const std::string& name) {
  std::string lower = asciiLower(name);
  if (lower == "base" || !findPackage(lower)) return Value();
  return openPackage(ctx, lower);
}

}  // namespace

struct DocList::State {
  std::once_flag made;
  Builder build = nullptr;
  std::vector<DocEntry> entries;
};

DocList::DocList(std::vector<DocEntry> entries) : state_(std::make_shared<State>()) {
  state_->entries = std::move(entries);
  std::call_once(state_->made, [] {});
}

DocList::DocList(Builder build) : state_(std::make_shared<State>()) { state_->build = build; }

const std::vector<DocEntry>& DocList::entries() const {
  static const std::vector<DocEntry> kNone;
  if (!state_) return kNone;
  State& s = *state_;
  std::call_once(s.made, [&s] {
    if (s.build) s.entries = s.build();
  });
  return s.entries;
}

void registerPackage(PackageDef def) { registry().push_back(std::move(def)); }

std::vector<DocEntry> docs(std::string_view package, const char* const* strings, size_t count) {
  std::vector<DocEntry> out;
  out.reserve(count / 2);
  for (size_t i = 0; i + 1 < count; i += 2) out.push_back(docEntry(package, strings[i], strings[i + 1]));
  return out;
}

std::vector<DocEntry> docs(std::string_view package, std::span<const std::span<const NativeDef>> tables) {
  std::vector<DocEntry> out;
  size_t count = 0;
  for (std::span<const NativeDef> t : tables) count += t.size();
  out.reserve(count);
  for (std::span<const NativeDef> rows : tables)
    for (const NativeDef& row : rows)
      if (!row.signature.empty()) out.push_back(docEntry(package, row.signature, row.description));
  return out;
}

std::vector<DocEntry> docs(std::string_view package, std::initializer_list<std::span<const NativeDef>> tables) {
  return docs(package, std::span<const std::span<const NativeDef>>(tables.begin(), tables.size()));
}

const std::vector<PackageDef>& packages() { return registry(); }

std::vector<DocEntry> allDocs() {
  std::vector<DocEntry> out;
  size_t count = 0;
  for (const PackageDef& def : registry()) count += def.docs.size();
  out.reserve(count);
  for (const PackageDef& def : registry()) out.insert(out.end(), def.docs.begin(), def.docs.end());
  return out;
}

Value openPackage(Interp& ctx, std::string_view name) {
  std::string lower = asciiLower(name);
  Value cached = rawGetStr(*ctx.loaded, lower);
  if (!cached.isNil()) return cached;
  const PackageDef* def = findPackage(lower);
  if (!def) return Value();
  // Nothing is cached before the opener returns: an opener that raises is
  // called again on the next use.
  Value v = def->opener ? def->opener(ctx) : Value();
  if (v.isNil()) v = boolV(true);
  rawSet(*ctx.loaded, strV(lower), v);
  return v;
}

void openGlobals(Interp& ctx) {
  ctx.resolver = packageResolver;
  // An error raised by an opener ends the loop: later packages stay closed.
  for (const PackageDef& def : registry()) {
    if (!def.autoOpen) continue;
    Value v = openPackage(ctx, def.name);
    if (v.kind == vkTable && def.name != "base") rawSet(*ctx.globals, strV(cle(def.name)), v);
  }
}

// ---------------------------------------------------------------------------
// Tables of functions

Ref<LTable> newLib() { return newLTable(); }

// Function names are constant keys (constStrV): the compiler takes the
// same objects for the names it reads in the source, so calls and method
// lookups find them by address.
void fn(LTable& t, std::string_view name, NativeFn f) {
  hset(t, constStrV(cle(name)), fnV(std::string(name), std::move(f)));
}

void fn1(LTable& t, std::string_view name, NativeFn1 f) {
  Value v = fnV(std::string(name), [f](Interp& I, const ValueList& args) -> ValueList { return {f(I, args)}; });
  v.f->single = f;
  hset(t, constStrV(cle(name)), v);
}

void fns(LTable& t, std::span<const NativeDef> rows) {
  for (const NativeDef& row : rows) {
    if (row.fn)
      fn(t, row.name, row.fn);
    else if (row.single)
      fn1(t, row.name, row.single);
  }
}

void set(LTable& t, std::string_view name, const Value& v) { hset(t, strV(cle(name)), v); }

Value get(const LTable& t, std::string_view name) { return rawGetStr(t, cle(name)); }

Value field(const LTable* t, std::string_view name) { return t ? get(*t, name) : Value(); }

Value record(const std::vector<std::pair<std::string, Value>>& pairs) {
  auto t = newLTable();
  for (const auto& [name, v] : pairs) set(*t, name, v);
  return tableV(t);
}

Value toV(const std::vector<std::string>& items) {
  auto t = newLTable(int64_t(items.size()));
  int64_t k = 0;
  for (const std::string& s : items) rawSet(*t, intV(++k), strV(s));
  return tableV(t);
}

// ---------------------------------------------------------------------------
// Arguments

namespace {

std::string kindDetail(const char* expected, const Value& v) { return std::string(expected) + typeName(v) + " reçu"; }

}  // namespace

const Value kNoArgument;

int64_t checkIntSlow(Interp&, const ValueList& args, int64_t pos, std::string_view fname) {
  const Value& v = arg(args, pos);
  bool ok;
  int64_t r = toInteger(v, ok);
  if (ok) return r;
  // Only a float value is "not an integer"; the text 3.5 is the wrong kind.
  if (v.kind == vkNum) argError(pos, fname, "nombre entier attendu");
  argError(pos, fname, kindDetail("nombre attendu, ", v));
}

double checkNum(Interp&, const ValueList& args, int64_t pos, std::string_view fname) {
  const Value& v = arg(args, pos);
  bool ok;
  double r = toFloat(v, ok);
  if (ok) return r;
  argError(pos, fname, kindDetail("nombre attendu, ", v));
}

std::string checkStr(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname) {
  const Value& v = arg(args, pos);
  switch (v.kind) {
    case vkBool:
    case vkInt:
    case vkNum:
    case vkStr: return rawToString(v);
    case vkTable:
    case vkUser: return tostr(ctx, v);
    case vkNil:
    case vkFunc: break;
  }
  argError(pos, fname, kindDetail("chaîne attendue, ", v));
}

std::string checkPath(Interp&, const ValueList& args, int64_t pos, std::string_view fname) {
  const Value& v = arg(args, pos);
  if (v.kind == vkStr || v.kind == vkInt || v.kind == vkNum) return rawToString(v);
  argError(pos, fname, kindDetail("chaîne attendue, ", v));
}

LTable& checkTable(Interp&, const ValueList& args, int64_t pos, std::string_view fname) {
  const Value& v = arg(args, pos);
  if (v.kind == vkTable) return *v.t;
  argError(pos, fname, kindDetail("table attendue, ", v));
}

Value checkFunc(Interp&, const ValueList& args, int64_t pos, std::string_view fname) {
  const Value& v = arg(args, pos);
  if (callable(v)) return v;
  argError(pos, fname, kindDetail("procédure attendue (@NOM), ", v));
}

int64_t optInt(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname, int64_t def) {
  return arg(args, pos).isNil() ? def : checkInt(ctx, args, pos, fname);
}

double optNum(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname, double def) {
  return arg(args, pos).isNil() ? def : checkNum(ctx, args, pos, fname);
}

std::string optStr(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname, std::string def) {
  return arg(args, pos).isNil() ? def : checkStr(ctx, args, pos, fname);
}

std::string optPath(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname, std::string def) {
  return arg(args, pos).isNil() ? def : checkPath(ctx, args, pos, fname);
}

bool optBool(const ValueList& args, int64_t pos, bool def) {
  const Value& v = arg(args, pos);
  if (v.isNil()) return def;
  return v.kind == vkBool ? v.b : true;
}

std::string optField(const LTable* opts, std::string_view name, const std::string& def) {
  Value v = field(opts, name);
  switch (v.kind) {
    case vkBool:
    case vkInt:
    case vkNum:
    case vkStr: return rawToString(v);
    default: return def;
  }
}

std::string optField(const LTable* opts, std::string_view name, const char* def) {
  return optField(opts, name, std::string(def));
}

bool optField(const LTable* opts, std::string_view name, bool def) {
  Value v = field(opts, name);
  return v.isNil() ? def : truthy(v);
}

double optField(const LTable* opts, std::string_view name, double def) {
  bool ok;
  double r = toFloat(field(opts, name), ok);
  return ok ? r : def;
}

int64_t optField(const LTable* opts, std::string_view name, int64_t def) {
  bool ok;
  int64_t r = toInteger(field(opts, name), ok);
  return ok ? r : def;
}

int64_t optField(const LTable* opts, std::string_view name, int def) { return optField(opts, name, int64_t(def)); }

void argError(int64_t pos, std::string_view fname, std::string_view detail) {
  std::string msg = "argument n°";
  msg += std::to_string(pos);
  msg += " invalide pour « ";
  msg += fname;
  msg += " » (";
  msg += detail;
  msg += ")";
  rtError(msg);
}

ValueList fail(const std::string& message) { rtError(message); }

}  // namespace varno
