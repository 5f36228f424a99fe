// The interpreter: record and lock, errors, operators, indexing, the
// evaluator, statements and program loading.
#include "lang/interp.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <array>
#include <utility>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "lang/errors.h"
#include "lang/interp_zones.h"
#include "lang/tasks.h"
#include "lang/unicase.h"

namespace varno {

namespace fs = std::filesystem;

// ===========================================================================
// Interpreter record, lock and lifecycle


static void writeStream(FILE* f, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
}

static std::optional<std::string> readStdinLine(const std::string& prompt) {
  if (!prompt.empty()) {
    writeStream(stdout, prompt);
    std::fflush(stdout);
  }
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n = ::getline(&buf, &cap, stdin);
  if (n < 0) {
    std::free(buf);
    return std::nullopt;
  }
  std::string line(buf, size_t(n));
  std::free(buf);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

static void seedKeyPool(LTable& pool);
static uint64_t nextProcsGen();

Ref<Interp> newInterp() {
  auto I = makeRef<Interp>();
  I->globals = newLTable();
  I->loaded = newLTable();
  I->registry = newLTable();
  I->builtins = newLTable();
  I->procs = newLTable();
  I->procs->rebuildIndex(32);
  I->keyPool = newLTable();
  seedKeyPool(*I->keyPool);
  I->procsGen = nextProcsGen();
  I->maxDepth = 200;
  I->lock = newSem(1);
  I->ext.reserve(32);
  I->startTime = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  I->writeOut = [](const std::string& s) { writeStream(stdout, s); };
  I->writeErr = [](const std::string& s) { writeStream(stderr, s); };
  I->readLine = readStdinLine;
  I->logLine = [](const std::string& s) { writeStream(stderr, s + "\n"); };
  return I;
}

void enter(Interp& I) { I.lock->wait(); }
void leave(Interp& I) { I.lock->post(); }

void shutdown(Interp& I) {
  closeTasks(I);
  std::vector<std::function<void()>> closers = std::move(I.closers);
  I.closers.clear();
  for (auto& c : closers) {
    try {
      c();
    } catch (const std::exception&) {
      // A failing closer must not keep the others from running.
    }
  }
}

// ===========================================================================
// Execution context and errors

// Values per segment of the locals stack (a frame with more locals gets a
// segment of its own size).
static constexpr size_t kSegValues = 4096;

void ExecCtx::enterSegment(size_t i) {
  seg = i;
  base = segs[i].first.get();
  cap = segs[i].second;
}

// The reservation does not fit in the current segment: it starts the next
// one (made, or made larger, when needed). The rest of the current segment
// stays unused until the reservation ends.
Value* ExecCtx::reserveNewSegment(size_t n) {
  if (n == 0) return nullptr;
  size_t next = segs.empty() ? 0 : seg + 1;
  if (next == segs.size() || segs[next].second < n) {
    size_t size = std::max(kSegValues, n);
    auto fresh = std::make_pair(std::unique_ptr<Value[]>(new Value[size]), size);
    if (next == segs.size())
      segs.push_back(std::move(fresh));
    else
      segs[next] = std::move(fresh);  // above the top, so all nil
  }
  enterSegment(next);
  used = n;
  return base;
}

Frame& ExecCtx::push(size_t nlocals) {
  size_t markSeg, markUsed;
  Value* locals = reserve(nlocals, markSeg, markUsed);
  return pushReserved(locals, nlocals, markSeg, markUsed);
}

// A spare frame for the next push, owned by (and pointing back at) this
// context.
void ExecCtx::addFrame() {
  frames.push_back(std::make_unique<Frame>());
  frames.back()->owner = this;
}

void ExecCtx::cutTo(size_t n) {
  while (depth > n) pop();
}

// The owner keeps the context alive; the plain pointer is what the hot path
// reads (a trivially destructible thread_local needs no init guard).
static thread_local std::shared_ptr<ExecCtx> tlsCtxOwner;
static thread_local ExecCtx* tlsCtx = nullptr;

ExecCtx& ctx() {
  if (!tlsCtx) [[unlikely]] {
    tlsCtxOwner = std::make_shared<ExecCtx>();
    tlsCtx = tlsCtxOwner.get();
  }
  return *tlsCtx;
}

void setCtx(std::shared_ptr<ExecCtx> c) {
  tlsCtx = c.get();
  tlsCtxOwner = std::move(c);
}

// The context of a running frame: the one that holds it, else (a frame
// made by a caller of the public entry points) the thread's.
static inline ExecCtx& ctxOf(const Frame& fr) { return fr.owner ? *fr.owner : ctx(); }

// Pops the frame pushed by a call, also when an error leaves it.
namespace {
struct FramePop {
  ExecCtx& x;
  ~FramePop() { x.pop(); }
};
}  // namespace

VarnoError::VarnoError(const std::string& message, Value v, std::string f, int64_t l, std::string t)
    : std::runtime_error(message), message(message), value(std::move(v)), file(std::move(f)), line(l), trace(std::move(t)) {}

std::pair<std::string, int64_t> position() {
  ExecCtx& x = ctx();
  for (size_t i = x.depth; i-- > 0;) {
    const Frame& f = x.at(i);
    if (f.proto) return {f.proto->file, f.line};
  }
  return {"", 0};
}

std::string traceback(const ExecCtx* c) {
  const ExecCtx& x = c ? *c : ctx();
  std::string out = "pile d'appels :";
  int written = 0;
  for (size_t i = x.depth; i-- > 0;) {
    const Frame& f = x.at(i);
    if (f.proto) {
      out += "\n  " + f.proto->file + ":" + std::to_string(f.line) + " dans ";
      if (f.name.empty())
        out += f.proto->name;
      else
        out += f.name;
    } else {
      out += "\n  [intégrée] ";
      out += f.name;
    }
    // The dots follow the 31st line even when no frame is left.
    if (++written == 31) {
      out += "\n  ...";
      break;
    }
  }
  return out;
}

void raiseValue(const Value& v) {
  auto [file, line] = position();
  std::string msg = file.empty() ? std::string() : file + ":" + std::to_string(line) + ": ";
  msg += display(v);
  throw VarnoError(msg, v, std::move(file), line, traceback());
}

void rtError(const std::string& msg) { raiseValue(strV(msg)); }

void checkStop(const Interp& I) {
  if (stopRequested(I)) throw VarnoStop("exécution arrêtée");
}

// ===========================================================================
// Shared helpers of the evaluator

namespace {

// A metamethod name as two ready-made keys: the upper-case form scripts
// write and the lower-case form native code writes. Never freed, so that
// threads still running at process exit can use them.
struct MetaKey {
  Value up, low;
  std::string_view lowName() const { return low.str(); }
};

std::vector<const MetaKey*>& allMetaKeys() {
  static auto* keys = new std::vector<const MetaKey*>();
  return *keys;
}

const MetaKey& makeMetaKey(const char* upper) {
  auto* k = new MetaKey{strV(upper), strV(asciiLower(upper))};
  allMetaKeys().push_back(k);
  return *k;
}

const MetaKey& kIndex = makeMetaKey("__INDEX");
const MetaKey& kNewIndex = makeMetaKey("__NEWINDEX");
const MetaKey& kCall = makeMetaKey("__CALL");
const MetaKey& kUnm = makeMetaKey("__UNM");
const MetaKey& kLen = makeMetaKey("__LEN");
const MetaKey& kToString = makeMetaKey("__TOSTRING");
const MetaKey& kEq = makeMetaKey("__EQ");
const MetaKey& kLt = makeMetaKey("__LT");
const MetaKey& kLe = makeMetaKey("__LE");
// Metamethods of the arithmetic operators, indexed by BinOp (boAdd..boConcat).
const MetaKey* const kArith[] = {
    &makeMetaKey("__ADD"), &makeMetaKey("__SUB"), &makeMetaKey("__MUL"),    &makeMetaKey("__DIV"),
    &makeMetaKey("__MOD"), &makeMetaKey("__POW"), &makeMetaKey("__CONCAT"),
};

}  // namespace

// Metatables written by scripts then share the evaluator's key objects.
static void seedKeyPool(LTable& pool) {
  for (const MetaKey* k : allMetaKeys()) {
    hset(pool, k->up, boolV(true));
    hset(pool, k->low, boolV(true));
  }
}

namespace {

// The pooled string object for the key text of s. A text that the built-in
// table already holds as a key takes that key object, so that calls of
// built-ins compare pointers too.
Value internKey(Interp& I, const Value& s) {
  LTable& pool = *I.keyPool;
  int64_t slot = pool.findStrKey(s.s);
  if (slot >= 0) return pool.keys[size_t(slot)];
  Value canon = s;
  int64_t b = I.builtins->findStrKey(s.s);
  if (b >= 0) canon = I.builtins->keys[size_t(b)];
  hset(pool, canon, boolV(true));
  return canon;
}

// Raw lookup without copying the key; null when absent (or nil).
inline const Value* rawFind(const LTable& t, const Value& key) {
  switch (key.kind) {
    case vkNil: return nullptr;
    case vkInt:
      if (key.i >= 1 && uint64_t(key.i) <= t.arr.size()) {
        const Value& v = t.arr[size_t(key.i - 1)];
        return v.isNil() ? nullptr : &v;
      }
      break;
    case vkNum: {
      Value k = normKey(key);
      if (k.kind == vkInt) return rawFind(t, k);
      break;
    }
    case vkStr: {
      int64_t s = t.findStrKey(key.s);
      if (s < 0) return nullptr;
      const Value& v = t.vals[size_t(s)];
      return v.isNil() ? nullptr : &v;
    }
    default: break;
  }
  int64_t s = t.findSlot(key);
  if (s < 0) return nullptr;
  const Value& v = t.vals[size_t(s)];
  return v.isNil() ? nullptr : &v;
}

// Raw lookup of a string key given as text (no key value at hand).
const Value* rawFindStr(const LTable& t, std::string_view key) {
  int64_t s = t.findStr(key);
  if (s < 0) return nullptr;
  const Value& v = t.vals[size_t(s)];
  return v.isNil() ? nullptr : &v;
}

LTable* metaOf(const Value& v) {
  if (v.kind == vkTable) return v.t->meta.get();
  if (v.kind == vkUser) return v.u->meta.get();
  return nullptr;
}

// The metamethod of v under k (upper case first), or null.
const Value* metaFind(const Value& v, const MetaKey& k) {
  LTable* m = metaOf(v);
  if (!m) return nullptr;
  if (const Value* r = rawFind(*m, k.up)) return r;
  return rawFind(*m, k.low);
}

inline bool isTableOrObject(const Value& v) { return v.kind == vkTable || v.kind == vkUser; }
inline double asDouble(const Value& num) { return num.kind == vkInt ? double(num.i) : num.n; }

// A numeric value made an integer: floats are truncated, NaN gives 0 and
// values beyond the 64-bit range the nearest bound.
int64_t intOf(const Value& num) {
  if (num.kind == vkInt) return num.i;
  double d = num.n;
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(d);
}

// Arguments of one call, evaluated in the caller's frame: a few inline
// slots, a heap vector beyond them.
// Invariant: p[0..n) are constructed; `want` bounds the pushes.
struct ArgBuf {
  static constexpr size_t kInline = 6;
  alignas(Value) unsigned char raw[kInline * sizeof(Value)];
  std::vector<Value> big;
  Value* p;
  size_t n = 0;
  explicit ArgBuf(size_t want) {
    if (want > kInline) {
      big.resize(want);
      p = big.data();
    } else {
      p = reinterpret_cast<Value*>(raw);
    }
  }
  ArgBuf(const ArgBuf&) = delete;
  ArgBuf& operator=(const ArgBuf&) = delete;
  ~ArgBuf() {
    if (big.empty())
      for (size_t i = 0; i < n; ++i) p[i].~Value();
  }
  void push(Value v) {
    if (big.empty())
      new (p + n) Value(std::move(v));
    else
      p[n] = std::move(v);
    ++n;
  }
};

Value invoke(Interp& I, const Value& f, Value* args, size_t n, ValueList* all);
Value callScript(Interp& I, LFunc& fn, Value* args, size_t n, bool move, bool& returned);

// Calls a handler and gives its first result.
Value call1(Interp& I, const Value& h, std::initializer_list<Value> args) {
  ArgBuf ab(args.size());
  for (const Value& a : args) ab.push(a);
  return invoke(I, h, ab.p, ab.n, nullptr);
}

}  // namespace

// ===========================================================================
// Operators and conversions

Value toNumber(const Value& v, bool& ok) {
  ok = true;
  switch (v.kind) {
    case vkInt:
    case vkNum: return v;
    case vkBool: return intV(v.b ? 1 : 0);
    case vkStr: {
      auto [good, num] = str2number(v.str());
      if (good) return num;
      break;
    }
    default: break;
  }
  ok = false;
  return Value();
}

Value numArg(const char* op, const Value& v) {
  bool ok;
  Value r = toNumber(v, ok);
  if (ok) return r;
  std::string msg = std::string("opération « ") + op + " » : nombre attendu, " + typeName(v);
  if (v.kind == vkStr) {
    msg += " \"";
    msg += v.str();
    msg += "\"";
  }
  msg += " reçu";
  rtError(msg);
}

namespace {

// The raw text form of v as a view: strings and integers need no
// std::string (an integer is written into buf); other kinds go to `keep`.
std::string_view rawView(const Value& v, char (&buf)[24], std::string& keep) {
  switch (v.kind) {
    case vkNil: return {};
    case vkStr: return v.str();
    case vkInt: {
      auto r = std::to_chars(buf, buf + sizeof buf, v.i);
      return {buf, size_t(r.ptr - buf)};
    }
    default: keep = rawToString(v); return keep;
  }
}

Value concatRaw(const Value& a, const Value& b) {
  char ba[24], bb[24];
  std::string ka, kb;
  std::string_view x = rawView(a, ba, ka), y = rawView(b, bb, kb);
  if (y.empty() && a.kind == vkStr) return a;
  if (x.empty() && b.kind == vkStr) return b;
  return strV(x, y);  // written once, straight into the new string
}

[[noreturn]] void noMetaError(int op, const Value& a, const Value& b) {
  const Value& x = isTableOrObject(a) ? a : b;
  rtError(std::string("opération « ") + opText(op) + " » impossible sur une " + typeName(x) + " (métaméthode " +
          std::string(kArith[op]->lowName()) + " absente)");
}

// Two-operand metamethod with ready-made keys.
bool tryMetaK(Interp& I, const MetaKey& k, const Value& a, const Value& b, Value& r) {
  const Value* h = metaFind(a, k);
  if (!h) h = metaFind(b, k);
  if (!h) return false;
  Value handler = *h;
  r = call1(I, handler, {a, b});
  return true;
}

}  // namespace

Value arith(Interp& I, int op, const Value& a, const Value& b) {
  if (a.kind == vkInt && b.kind == vkInt) {
    if (op == boAdd) return intV(wrapAdd(a.i, b.i));
    if (op == boSub) return intV(wrapSub(a.i, b.i));
    if (op == boMul) return intV(wrapMul(a.i, b.i));
  }
  if (op < boAdd || op > boConcat) rtError(std::string("opérateur inconnu ") + opText(op));
  if (isTableOrObject(a) || isTableOrObject(b)) {
    Value r;
    if (tryMetaK(I, *kArith[op], a, b, r)) return r;
    if (op == boConcat && a.kind != vkTable && b.kind != vkTable &&
        (metaFind(a, kToString) || metaFind(b, kToString))) {
      std::string text = tostr(I, a);  // a's handler runs first
      return strV(text + tostr(I, b));
    }
    noMetaError(op, a, b);
  }
  if (op == boConcat || (op == boAdd && (a.kind == vkStr || b.kind == vkStr))) return concatRaw(a, b);
  const char* text = opText(op);
  Value x = numArg(text, a);
  Value y = numArg(text, b);
  if (x.kind == vkInt && y.kind == vkInt) {
    int64_t p = x.i, q = y.i;
    switch (op) {
      case boAdd: return intV(wrapAdd(p, q));
      case boSub: return intV(wrapSub(p, q));
      case boMul: return intV(wrapMul(p, q));
      case boDiv:
        if (q == 0) rtError("division par zéro");
        // The one quotient of two integers that has no integer form is
        // exactly 2^63, which a double holds.
        if (q == -1 && p == INT64_MIN) return numV(9223372036854775808.0);
        if (p % q == 0) return intV(p / q);
        return numV(double(p) / double(q));
      case boMod: {
        if (q == 0) rtError("modulo par zéro");
        if (q == -1) return intV(0);  // INT64_MIN % -1 would trap
        int64_t r = p % q;
        if (r != 0 && ((r < 0) != (q < 0))) r += q;
        return intV(r);
      }
      default: break;
    }
  }
  double p = asDouble(x), q = asDouble(y);
  switch (op) {
    case boAdd: return numV(p + q);
    case boSub: return numV(p - q);
    case boMul: return numV(p * q);
    case boDiv:
      if (q == 0.0) rtError("division par zéro");
      return numV(p / q);
    case boMod:
      if (q == 0.0) rtError("modulo par zéro");
      return numV(p - std::floor(p / q) * q);
    case boPow: return numV(std::pow(p, q));
    default: rtError(std::string("opérateur inconnu ") + text);
  }
}

Value negate(Interp& I, const Value& v) {
  if (isTableOrObject(v)) {
    const Value* h = metaFind(v, kUnm);
    if (!h) rtError("négation impossible d'une table (__unm absente)");
    Value handler = *h;
    return call1(I, handler, {v, v});
  }
  Value x = numArg("-", v);
  if (x.kind == vkInt) return intV(wrapSub(0, x.i));
  return numV(-x.n);
}

Value length(Interp& I, const Value& v) {
  if (v.kind == vkStr) return intV(int64_t(utf8Length(v.str())));
  if (isTableOrObject(v)) {
    if (const Value* h = metaFind(v, kLen)) {
      Value handler = *h;
      return call1(I, handler, {v});
    }
    if (v.kind == vkTable) return intV(rawLen(*v.t));
    rtError("« # » : table ou chaîne attendue, objet reçu");
  }
  rtError(std::string("« # » : table ou chaîne attendue, ") + typeName(v) + " reçu");
}

bool equals(Interp& I, const Value& a, const Value& b) {
  if (rawEquals(a, b)) return true;
  if (a.kind == b.kind && isTableOrObject(a)) {
    Value r;
    if (tryMetaK(I, kEq, a, b, r)) return truthy(r);
  }
  return false;
}

bool lessThan(Interp& I, bool orEqual, const char* op, const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    if (a.kind == vkInt && b.kind == vkInt) return orEqual ? a.i <= b.i : a.i < b.i;
    double x = asDouble(a), y = asDouble(b);
    return orEqual ? x <= y : x < y;
  }
  if (a.kind == vkStr && b.kind == vkStr) {
    int c = a.str().compare(b.str());
    return orEqual ? c <= 0 : c < 0;
  }
  Value r;
  if (tryMetaK(I, orEqual ? kLe : kLt, a, b, r)) return truthy(r);
  rtError(std::string("comparaison « ") + op + " » impossible entre " + typeName(a) + " et " + typeName(b));
}

std::string tostr(Interp& I, const Value& v) {
  if (isTableOrObject(v)) {
    if (const Value* h = metaFind(v, kToString)) {
      Value handler = *h;
      return rawToString(call1(I, handler, {v}));
    }
  }
  return rawToString(v);
}

// ===========================================================================
// Indexing and metatables

LTable* getMeta(const Value& v) { return metaOf(v); }

Value metaField(const Value& v, std::string_view name) {
  LTable* m = metaOf(v);
  if (!m) return Value();
  if (const Value* r = rawFindStr(*m, name)) return *r;
  if (const Value* r = rawFindStr(*m, asciiLower(name))) return *r;
  return Value();
}

bool tryMeta(Interp& I, std::string_view name, const Value& a, const Value& b, Value& r) {
  Value h = metaField(a, name);
  if (h.isNil()) h = metaField(b, name);
  if (h.isNil()) return false;
  r = call1(I, h, {a, b});
  return true;
}

std::string keyText(const Value& key) {
  if (key.kind == vkStr) return asciiLower(key.str());
  return display(key);
}

namespace {

// The read chain from `start`, the hop-th value examined (the indexed value
// being hop 0). `cur` points at the current link; no script code runs
// between two hops, so the tables it points into stay as they are.
Value indexFrom(Interp& I, const Value& start, const Value& key, int hop) {
  const Value* cur = &start;
  for (; hop < 100; ++hop) {
    switch (cur->kind) {
      case vkNil: rtError("indexation d'une valeur nulle (clef « " + keyText(key) + " »)");
      case vkTable: {
        if (const Value* v = rawFind(*cur->t, key)) return *v;
        if (!cur->t->meta) return Value();
        const Value* h = metaFind(*cur, kIndex);
        if (!h) return Value();
        if (h->kind == vkFunc) {
          Value handler = *h, self = *cur;
          return call1(I, handler, {self, key});
        }
        cur = h;
        break;
      }
      case vkUser: {
        const Value* h = metaFind(*cur, kIndex);
        if (!h)
          rtError("l'objet " + cur->u->typeName + " n'a pas de champ « " + keyText(key) + " »");
        if (h->kind == vkFunc) {
          Value handler = *h, self = *cur;
          return call1(I, handler, {self, key});
        }
        cur = h;
        break;
      }
      default:
        rtError(std::string("indexation impossible d'une valeur de type ") + typeName(*cur) + " (clef « " +
                keyText(key) + " »)");
    }
  }
  rtError("__index : chaîne de métatables trop longue (cycle ?)");
}

// The read chain after a raw miss in the table `t`, the hop-th value.
Value indexMiss(Interp& I, const Value& t, const Value& key, int hop) {
  const Value* h = metaFind(t, kIndex);
  if (!h) return Value();
  if (h->kind == vkFunc) {
    Value handler = *h;
    return call1(I, handler, {t, key});
  }
  if (hop + 1 >= 100) rtError("__index : chaîne de métatables trop longue (cycle ?)");
  Value next = *h;
  return indexFrom(I, next, key, hop + 1);
}

}  // namespace

Value index(Interp& I, const Value& obj, const Value& key) { return indexFrom(I, obj, key, 0); }

// A raw write whose table errors (bad key, table full) become run-time
// errors. String keys need no normalising and go straight to the hash part.
static void rawSetChecked(LTable& t, const Value& key, const Value& val) {
  if (key.kind == vkStr && !val.isNil()) {
    // Replacing a live entry changes no count and no index.
    int64_t s = t.findStrKey(key.s);
    if (s >= 0 && !t.vals[size_t(s)].isNil()) {
      t.vals[size_t(s)] = val;
      return;
    }
  }
  try {
    if (key.kind == vkStr)
      hset(t, key, val);
    else
      rawSet(t, key, val);
  } catch (const ValueError& e) {
    rtError(e.what());
  }
}

// Calls a __newindex handler with (object, key, value).
static void callNewIndex(Interp& I, Value handler, const Value& obj, const Value& key, const Value& val) {
  ArgBuf ab(3);
  ab.push(obj);
  ab.push(key);
  ab.push(val);
  invoke(I, handler, ab.p, ab.n, nullptr);
}

void setIndex(Interp& I, const Value& obj, const Value& key, const Value& val) {
  const Value* cur = &obj;
  for (int hop = 0; hop < 100; ++hop) {
    switch (cur->kind) {
      case vkUser: {
        const Value* h = metaFind(*cur, kNewIndex);
        if (!h)
          rtError("l'objet " + cur->u->typeName + " ne peut pas être modifié (champ « " + keyText(key) + " »)");
        if (h->kind == vkFunc) return callNewIndex(I, *h, *cur, key, val);
        cur = h;
        break;
      }
      case vkTable: {
        LTable& t = *cur->t;
        if (!t.meta || rawFind(t, key)) return rawSetChecked(t, key, val);
        const Value* h = metaFind(*cur, kNewIndex);
        if (!h) return rawSetChecked(t, key, val);
        if (h->kind == vkFunc) return callNewIndex(I, *h, *cur, key, val);
        cur = h;
        break;
      }
      default:
        rtError(std::string("affectation indexée sur une valeur de type ") + typeName(*cur) + " (table attendue)");
    }
  }
  rtError("__newindex : chaîne de métatables trop longue (cycle ?)");
}

// ===========================================================================
// Names

namespace {

// Global key lookup, by the interned key when the node has one.
inline const Value* findKey(const LTable& t, std::string_view name, const Value& kv) {
  return kv.kind == vkStr ? rawFind(t, kv) : rawFindStr(t, name);
}

const Value* findProc(Interp& I, std::string_view name, const Value& kv) { return findKey(*I.procs, name, kv); }

Value lookupNameK(Interp& I, std::string_view name, const Value& kv) {
  if (name == "SESSION") return tableV(I.globals);
  Value z;
  if (zoneFieldByName(I, name, z)) return z;
  if (const Value* g = findKey(*I.globals, name, kv)) return *g;
  if (const Value* p = findProc(I, name, kv)) return *p;
  if (I.resolver) return I.resolver(I, std::string(name));
  return Value();
}

Value procRefK(Interp& I, std::string_view name, const Value& kv) {
  if (const Value* p = findProc(I, name, kv)) return *p;
  if (const Value* b = findKey(*I.builtins, name, kv)) return *b;
  rtError("procédure inconnue : " + std::string(name));
}

Value callNameK(Interp& I, std::string_view name, const Value& kv, Value* args, size_t n, ValueList* all) {
  if (const Value* p = findProc(I, name, kv)) {
    // No copy needed: a procedure value that loading replaces is kept in
    // Interp::retired, so the function outlives the call.
    LFunc* f = p->f;
    if (p->kind == vkFunc && !f->native) {
      bool returned;
      Value r = callScript(I, *f, args, n, true, returned);
      if (all && returned) all->push_back(r);
      return r;
    }
    Value fv = *p;
    return invoke(I, fv, args, n, all);
  }
  if (const Value* g = findKey(*I.globals, name, kv); g && callable(*g)) {
    Value f = *g;
    return invoke(I, f, args, n, all);
  }
  if (const Value* b = findKey(*I.builtins, name, kv)) {
    Value f = *b;
    return invoke(I, f, args, n, all);
  }
  rtError("procédure ou fonction inconnue : " + asciiLower(name));
}

}  // namespace

Value lookupName(Interp& I, const std::string& name) { return lookupNameK(I, name, Value()); }

Value aliasField(Interp& I, const std::string& alias, const std::string& field) {
  // M names the memory variables, unless a work area is open under M.
  if (alias == "M" && !zoneAliasOpen(I, alias)) {
    if (field == "SESSION") return tableV(I.globals);
    const Value* g = rawFindStr(*I.globals, field);
    return g ? *g : Value();
  }
  return zoneAliasField(I, alias, field);  // lang/interp_zones.cpp
}

Value procRef(Interp& I, const std::string& name) { return procRefK(I, name, Value()); }

ValueList callName(Interp& I, const std::string& name, const ValueList& args) {
  ValueList copy = args;
  ValueList out;
  callNameK(I, name, Value(), copy.data(), copy.size(), &out);
  return out;
}

// ===========================================================================
// Operators of the evaluator

namespace {

bool contains(Interp& I, const Value& x, const Value& y) {
  if (x.kind == vkStr && y.kind == vkStr) return y.str().find(x.str()) != std::string_view::npos;
  std::string needle = tostr(I, x);  // x's __TOSTRING runs first
  return tostr(I, y).find(needle) != std::string::npos;
}

// Any two-operand operator (the slow path of the operator nodes).
Value binop(Interp& I, BinOp op, const Value& x, const Value& y) {
  switch (op) {
    case boAdd:
    case boSub:
    case boMul:
    case boDiv:
    case boMod:
    case boPow:
    case boConcat: return arith(I, op, x, y);
    case boEq: return boolV(equals(I, x, y));
    case boNe: return boolV(!equals(I, x, y));
    case boLt: return boolV(lessThan(I, false, "<", x, y));
    case boLe: return boolV(lessThan(I, true, "<=", x, y));
    case boGt: return boolV(lessThan(I, false, ">", y, x));
    case boGe: return boolV(lessThan(I, true, ">=", y, x));
    case boIn: return boolV(contains(I, x, y));
  }
  rtError(std::string("opérateur inconnu ") + opText(op));
}

}  // namespace

// ===========================================================================
// Compiled code
//
// A prototype runs from a compiled form made on its first call: one node
// per expression and statement, each holding the function that evaluates
// it, chosen for the node's shape when it is compiled (a field read with a
// constant key, a call by name, an operator...). Nodes point back to their
// syntax-tree node for names and messages, and hold caches that spare
// repeated lookups: the procedure a call by name found, and the slot where
// a constant string key sat in the table it was last looked up in. Caches
// are written during evaluation, under the interpreter lock.

namespace {

struct CodeExpr;
struct CodeStmt;
using XFn = Value (*)(Interp&, Frame&, const CodeExpr&);
using TFn = bool (*)(Interp&, Frame&, const CodeExpr&);
using SFn = ExecSignal (*)(Interp&, Frame&, const CodeStmt&);
using Block = std::vector<const CodeStmt*>;

// Leaves that a parent reads in place instead of evaluating them.
enum LeafKind : uint8_t { lkNone = 0, lkLocal = 1, lkConst = 2 };

struct CodeExpr {
  XFn fn = nullptr;
  TFn test = nullptr;  // the truth of the value (comparisons skip the value)
  const Expr* src = nullptr;
  LeafKind leaf = lkNone;
  uint8_t op = 0;
  int64_t slot = 0;   // lkLocal; operators on locals: the left operand's slot
  int64_t slot2 = 0;  // operators on two locals: the right operand's slot
  Value k;            // lkConst: the value; names, keys and methods: the key;
                      // operators on a local and a literal: the literal
  const CodeExpr* a = nullptr;
  const CodeExpr* b = nullptr;
  const CodeExpr* c = nullptr;
  std::vector<const CodeExpr*> list;  // call arguments, table item values
  std::vector<const CodeExpr*> keys;  // table item keys (null: positional)
  // Call by name: the script procedure found while procsGen was `gen`.
  mutable uint64_t gen = 0;
  mutable LFunc* callee = nullptr;
  mutable Code* calleeCode = nullptr;
  // Method call: the last function called and its code; the reference
  // keeps the function alive, and is only replaced while no call through
  // this node runs (busy == 0), so a running call never loses its function.
  mutable Value lastMethod;
  mutable Code* lastCode = nullptr;
  mutable uint32_t busy = 0;
  // Slot hints (see hintedFind): the key itself, then for methods the
  // metatable's __INDEX, then the key in that __INDEX table.
  mutable uint32_t hint = UINT32_MAX;
  mutable uint32_t hint2 = UINT32_MAX;
  mutable uint32_t hint3 = UINT32_MAX;
};

struct CodeStmt {
  SFn fn = nullptr;
  const Stmt* src = nullptr;
  int64_t line = 0;
  const CodeExpr* x[3] = {nullptr, nullptr, nullptr};
  std::vector<const CodeExpr*> xs;
  Value k;   // a ready-made key (globale, association de procédure)
  Value k2;
  Block body;
  std::vector<Block> blocks;
};

}  // namespace

// One compiled prototype (or a piece of tree compiled for a public entry
// point, without prototype). Nodes live in deques, so they never move.
struct Code {
  ProtoP proto;
  std::deque<CodeExpr> xnodes;
  std::deque<CodeStmt> snodes;
  Block body;
  // The most arguments a call can evaluate straight into the locals: one
  // per parameter slot, none when the body keeps its whole argument list.
  size_t inPlaceArgs = 0;
};

Interp::Interp() = default;
Interp::~Interp() = default;

// Numbers that procsGen takes, unique across interpreters (never 0, which
// call sites start with).
static uint64_t nextProcsGen() {
  static std::atomic<uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// The value of a child, read in place when it is a local or a literal.
[[gnu::always_inline]] inline const Value& operand(Interp& I, Frame& fr, const CodeExpr& n, Value& tmp) {
  if (n.leaf == lkLocal) return fr.locals[n.slot];
  if (n.leaf == lkConst) return n.k;
  new (&tmp) Value(n.fn(I, fr, n));  // tmp is nil: nothing to release
  return tmp;
}

[[gnu::always_inline]] inline Value evalX(Interp& I, Frame& fr, const CodeExpr& n) { return n.fn(I, fr, n); }

// dst = src, without reference counting when neither holds a counted
// payload (numbers, booleans, nil).
[[gnu::always_inline]] inline void setValue(Value& dst, const Value& src) {
  if (dst.kind < vkStr && src.kind < vkStr) {
    dst.kind = src.kind;
    dst.i = src.i;
  } else {
    dst = src;
  }
}

// Raw lookup of a string key that remembers where it found the key: when
// the table's key at the hinted slot is the very same string object, it is
// the entry (a hash part holds each key once), and no probe is needed.
inline const Value* hintedFind(const LTable& t, const Value& key, uint32_t& hint) {
  uint32_t h = hint;
  if (h < t.keys.size()) {
    const Value& k = t.keys[h];
    if (k.kind == vkStr && k.s == key.s) {
      const Value& v = t.vals[h];
      return v.isNil() ? nullptr : &v;
    }
  }
  int64_t s = t.findStrKey(key.s);
  if (s < 0) return nullptr;
  hint = uint32_t(s);
  const Value& v = t.vals[size_t(s)];
  return v.isNil() ? nullptr : &v;
}

void evalArgsInto(Interp& I, Frame& fr, const std::vector<const CodeExpr*>& list, ArgBuf& ab) {
  for (const CodeExpr* a : list) {
    if (a->leaf == lkLocal)
      ab.push(fr.locals[a->slot]);
    else if (a->leaf == lkConst)
      ab.push(a->k);
    else
      ab.push(a->fn(I, fr, *a));
  }
}

Code& codeOf(Interp& I, LFunc& fn);

// Runs compiled code in a new frame with n arguments (moved from when
// `move`); gives the value of its `retourner`, and whether one ran.
Value runCode(Interp& I, LFunc& fn, Code& code, Value* args, size_t n, bool move, bool& returned);

ExecSignal runBlock(Interp& I, Frame& fr, const Block& b);

// ---------------------------------------------------------------------------
// Expression nodes

Value xConst(Interp&, Frame&, const CodeExpr& n) { return n.k; }
Value xLocal(Interp&, Frame& fr, const CodeExpr& n) { return fr.locals[n.slot]; }
Value xName(Interp& I, Frame&, const CodeExpr& n) { return lookupNameK(I, n.src->gname, n.k); }
Value xProcRef(Interp& I, Frame&, const CodeExpr& n) { return procRefK(I, n.src->gname, n.k); }
Value xField(Interp& I, Frame&, const CodeExpr& n) { return aliasField(I, n.src->alias, n.src->fieldName); }

Value xIndex(Interp& I, Frame& fr, const CodeExpr& n) {
  Value t1, t2;
  const Value& o = operand(I, fr, *n.a, t1);
  const Value& k = operand(I, fr, *n.b, t2);
  return index(I, o, k);
}

// t.nom: a constant string key.
Value xIndexKey(Interp& I, Frame& fr, const CodeExpr& n) {
  Value t1;
  const Value& o = operand(I, fr, *n.a, t1);
  if (o.kind == vkTable) {
    if (const Value* v = hintedFind(*o.t, n.k, n.hint)) return *v;
    if (!o.t->meta) return Value();
    return indexMiss(I, o, n.k, 0);
  }
  return index(I, o, n.k);
}

// Operator nodes, specialised on the shape of their operands: any two
// nodes, a local and a literal, or two locals.
enum Shape { shAny, shLocalConst, shLocalLocal };

template <int SHAPE>
[[gnu::always_inline]] inline const Value& leftOf(Interp& I, Frame& fr, const CodeExpr& n, Value& tmp) {
  if constexpr (SHAPE == shAny)
    return operand(I, fr, *n.a, tmp);
  else
    return fr.locals[n.slot];
}

template <int SHAPE>
[[gnu::always_inline]] inline const Value& rightOf(Interp& I, Frame& fr, const CodeExpr& n, Value& tmp) {
  if constexpr (SHAPE == shAny)
    return operand(I, fr, *n.b, tmp);
  else if constexpr (SHAPE == shLocalConst)
    return n.k;
  else
    return fr.locals[n.slot2];
}

template <int OP, int SHAPE>
Value xBin(Interp& I, Frame& fr, const CodeExpr& n) {
  Value t1, t2;
  const Value& x = leftOf<SHAPE>(I, fr, n, t1);
  const Value& y = rightOf<SHAPE>(I, fr, n, t2);
  if (x.kind == vkInt && y.kind == vkInt) {
    switch (OP) {
      case boAdd: return intV(wrapAdd(x.i, y.i));
      case boSub: return intV(wrapSub(x.i, y.i));
      case boMul: return intV(wrapMul(x.i, y.i));
      case boEq: return boolV(x.i == y.i);
      case boNe: return boolV(x.i != y.i);
      case boLt: return boolV(x.i < y.i);
      case boLe: return boolV(x.i <= y.i);
      case boGt: return boolV(x.i > y.i);
      case boGe: return boolV(x.i >= y.i);
      default: break;
    }
  } else if (x.kind == vkNum && y.kind == vkNum) {
    switch (OP) {
      case boAdd: return numV(x.n + y.n);
      case boSub: return numV(x.n - y.n);
      case boMul: return numV(x.n * y.n);
      case boLt: return boolV(x.n < y.n);
      case boLe: return boolV(x.n <= y.n);
      case boGt: return boolV(x.n > y.n);
      case boGe: return boolV(x.n >= y.n);
      default: break;
    }
  }
  if constexpr (OP == boAdd || OP == boConcat) {
    // A text and anything but a table or an object: the concatenation
    // that arith reaches once it has ruled out metamethods.
    if ((x.kind == vkStr && y.kind <= vkStr) || (y.kind == vkStr && x.kind <= vkStr)) return concatRaw(x, y);
  }
  return binop(I, BinOp(OP), x, y);
}

// A comparison used as a condition gives its truth directly.
template <int OP, int SHAPE>
bool tCmp(Interp& I, Frame& fr, const CodeExpr& n) {
  Value t1, t2;
  const Value& x = leftOf<SHAPE>(I, fr, n, t1);
  const Value& y = rightOf<SHAPE>(I, fr, n, t2);
  if (x.kind == vkInt && y.kind == vkInt) {
    switch (OP) {
      case boEq: return x.i == y.i;
      case boNe: return x.i != y.i;
      case boLt: return x.i < y.i;
      case boLe: return x.i <= y.i;
      case boGt: return x.i > y.i;
      case boGe: return x.i >= y.i;
      default: break;
    }
  }
  return truthy(binop(I, BinOp(OP), x, y));
}

bool tValue(Interp& I, Frame& fr, const CodeExpr& n) {
  if (n.leaf == lkLocal) return truthy(fr.locals[n.slot]);
  if (n.leaf == lkConst) return truthy(n.k);
  return truthy(n.fn(I, fr, n));
}

template <int SHAPE, size_t... OPS>
constexpr std::array<XFn, sizeof...(OPS)> binTable(std::index_sequence<OPS...>) {
  return {xBin<int(OPS), SHAPE>...};
}
template <int SHAPE, size_t... OPS>
constexpr std::array<TFn, sizeof...(OPS)> cmpTable(std::index_sequence<OPS...>) {
  return {tCmp<int(OPS), SHAPE>...};
}
using AllOps = std::make_index_sequence<boIn + 1>;
const std::array<XFn, boIn + 1> binFns[3] = {binTable<shAny>(AllOps()), binTable<shLocalConst>(AllOps()),
                                             binTable<shLocalLocal>(AllOps())};
const std::array<TFn, boIn + 1> cmpFns[3] = {cmpTable<shAny>(AllOps()), cmpTable<shLocalConst>(AllOps()),
                                             cmpTable<shLocalLocal>(AllOps())};

Value xAnd(Interp& I, Frame& fr, const CodeExpr& n) {
  Value x = evalX(I, fr, *n.a);
  if (!truthy(x)) return x;
  return evalX(I, fr, *n.b);
}

Value xOr(Interp& I, Frame& fr, const CodeExpr& n) {
  Value x = evalX(I, fr, *n.a);
  if (truthy(x)) return x;
  return evalX(I, fr, *n.b);
}

Value xNot(Interp& I, Frame& fr, const CodeExpr& n) { return boolV(!n.a->test(I, fr, *n.a)); }

Value xNeg(Interp& I, Frame& fr, const CodeExpr& n) {
  Value t;
  const Value& v = operand(I, fr, *n.a, t);
  if (v.kind == vkInt) return intV(wrapSub(0, v.i));
  if (v.kind == vkNum) return numV(-v.n);
  return negate(I, v);
}

Value xLen(Interp& I, Frame& fr, const CodeExpr& n) {
  Value t;
  return length(I, operand(I, fr, *n.a, t));
}

Value xIif(Interp& I, Frame& fr, const CodeExpr& n) {
  return n.a->test(I, fr, *n.a) ? evalX(I, fr, *n.b) : evalX(I, fr, *n.c);
}

Value xTable(Interp& I, Frame& fr, const CodeExpr& n) {
  size_t npos = 0;
  for (const CodeExpr* k : n.keys)
    if (!k) ++npos;
  Ref<LTable> t = newLTable(int64_t(npos));
  int64_t counter = 1;
  for (size_t i = 0; i < n.list.size(); ++i) {
    if (const CodeExpr* kn = n.keys[i]) {
      Value tk;
      const Value& k = operand(I, fr, *kn, tk);
      if (k.isNil()) rtError("clef de table nulle");
      Value v = evalX(I, fr, *n.list[i]);
      rawSetChecked(*t, k, v);
    } else {
      Value v = evalX(I, fr, *n.list[i]);
      if (!v.isNil()) rawSet(*t, intV(counter), v);
      ++counter;
    }
  }
  return tableV(t);
}

// f(...) where f is a global name: the procedure found is cached until
// procs changes; everything else goes through callNameK.
// Locals reserved for a callee whose frame is not pushed yet; released
// unless the frame takes them over (locals set to null).
struct Reservation {
  ExecCtx& x;
  Value* locals;
  size_t n, markSeg, markUsed;
  ~Reservation() {
    if (locals) x.release(locals, n, markSeg, markUsed);
  }
};

// Whether a call of `code` with n arguments can evaluate them straight into
// the callee's locals: each argument has a parameter slot, and the callee
// does not keep its whole argument list.
inline bool inPlace(const Code& code, size_t n) { return n <= code.inPlaceArgs; }

// Reserves the callee's locals and evaluates into them `self` (when given)
// followed by the argument nodes. Inlined, with runInPlace, into the call
// nodes: calls are the evaluator's hottest path.
[[gnu::always_inline]] inline Value* argsInPlace(Interp& I, Frame& fr, ExecCtx& x, const Code& code, Value* self,
                                                 const std::vector<const CodeExpr*>& args, size_t& markSeg,
                                                 size_t& markUsed) {
  size_t nl = size_t(code.proto->nlocals);
  Value* L = x.reserve(nl, markSeg, markUsed);
  Reservation r{x, L, nl, markSeg, markUsed};
  size_t i = 0;
  if (self) new (&L[i++]) Value(std::move(*self));  // L holds nils: nothing to release
  for (const CodeExpr* a : args) {
    if (a->leaf == lkLocal)
      new (&L[i]) Value(fr.locals[a->slot]);
    else if (a->leaf == lkConst)
      new (&L[i]) Value(a->k);
    else
      new (&L[i]) Value(a->fn(I, fr, *a));
    ++i;
  }
  r.locals = nullptr;
  return L;
}

// Runs compiled code over locals already reserved and filled.
[[gnu::always_inline]] inline Value runInPlace(Interp& I, ExecCtx& x, LFunc& fn, const Code& code, Value* L,
                                               size_t markSeg, size_t markUsed, bool& returned) {
  const Proto& p = *code.proto;
  size_t nl = size_t(p.nlocals);
  if (x.depth >= size_t(std::max<int64_t>(I.maxDepth, 0))) {
    x.release(L, nl, markSeg, markUsed);
    rtError("profondeur d'appel maximale atteinte (récursion infinie ?)");
  }
  Frame& f = x.pushReserved(L, nl, markSeg, markUsed);
  FramePop guard{x};
  f.proto = &p;
  f.name = fn.name;
  f.line = p.line;
  ExecSignal sig = runBlock(I, f, code.body);
  returned = sig == esReturn;
  return returned ? std::move(f.result) : Value();
}

// Inlined into the call node itself, so that a call costs no extra hop.
[[gnu::always_inline]] inline Value callByName(Interp& I, Frame& fr, const CodeExpr& n, ValueList* all) {
  bool returned;
  if (n.gen == I.procsGen && inPlace(*n.calleeCode, n.list.size())) {
    ExecCtx& x = ctxOf(fr);
    size_t ms, mu;
    Value* L = argsInPlace(I, fr, x, *n.calleeCode, nullptr, n.list, ms, mu);
    if (n.gen == I.procsGen) {
      Value r = runInPlace(I, x, *n.callee, *n.calleeCode, L, ms, mu, returned);
      if (all && returned) all->push_back(r);
      return r;
    }
    // The arguments changed the procedures: look the name up again.
    ArgBuf ab(n.list.size());
    for (size_t i = 0; i < n.list.size(); ++i) ab.push(std::move(L[i]));
    x.release(L, size_t(n.calleeCode->proto->nlocals), ms, mu);
    return callNameK(I, n.src->fn->gname, n.k, ab.p, ab.n, all);
  }
  ArgBuf ab(n.list.size());
  evalArgsInto(I, fr, n.list, ab);
  if (n.gen != I.procsGen) {
    const Value* p = findProc(I, n.src->fn->gname, n.k);
    if (!p || p->kind != vkFunc || p->f->native || !p->f->proto)
      return callNameK(I, n.src->fn->gname, n.k, ab.p, ab.n, all);
    n.callee = p->f;
    n.calleeCode = &codeOf(I, *p->f);
    n.gen = I.procsGen;
  }
  Value r = runCode(I, *n.callee, *n.calleeCode, ab.p, ab.n, true, returned);
  if (all && returned) all->push_back(r);
  return r;
}

// f(...) where f is a local: its value when callable, else the procedure or
// built-in of the local's name (k holds the upper-cased name).
Value callByLocal(Interp& I, Frame& fr, const CodeExpr& n, ValueList* all) {
  const Value& v = fr.locals[n.slot];  // only this frame assigns it
  ArgBuf ab(n.list.size());
  if (callable(v)) {
    evalArgsInto(I, fr, n.list, ab);
    return invoke(I, v, ab.p, ab.n, all);
  }
  evalArgsInto(I, fr, n.list, ab);
  return callNameK(I, n.k.str(), n.k, ab.p, ab.n, all);
}

Value callByValue(Interp& I, Frame& fr, const CodeExpr& n, ValueList* all) {
  Value f = evalX(I, fr, *n.a);
  ArgBuf ab(n.list.size());
  evalArgsInto(I, fr, n.list, ab);
  return invoke(I, f, ab.p, ab.n, all);
}

// The method of o named n.k: o's own key first, then the usual chain,
// with the common case (a table whose metatable's __INDEX is a table of
// methods) answered from slot hints. Points into a table (valid until
// script code runs) or at tmp.
const Value* methodOf(Interp& I, const Value& o, const CodeExpr& n, Value& tmp) {
  static const Value nil;
  if (o.kind != vkTable) {
    tmp = index(I, o, n.k);
    return &tmp;
  }
  const LTable& t = *o.t;
  if (const Value* v = hintedFind(t, n.k, n.hint)) return v;
  LTable* m = t.meta.get();
  if (!m) return &nil;
  const Value* h = hintedFind(*m, kIndex.up, n.hint2);
  if (!h) h = rawFind(*m, kIndex.low);
  if (h && h->kind == vkTable) {
    if (const Value* v = hintedFind(*h->t, n.k, n.hint3)) return v;
    if (!h->t->meta) return &nil;
    tmp = indexMiss(I, *h, n.k, 1);
  } else {
    tmp = indexMiss(I, o, n.k, 0);
  }
  return &tmp;
}

struct BusyGuard {
  uint32_t& busy;
  explicit BusyGuard(uint32_t& b) : busy(b) { ++busy; }
  ~BusyGuard() { --busy; }
};

Value callMethod(Interp& I, Frame& fr, const CodeExpr& n, ValueList* all) {
  Value o = evalX(I, fr, *n.a);
  Value tmp;
  const Value* mp = methodOf(I, o, n, tmp);
  if (mp->isNil()) rtError("méthode inconnue : " + asciiLower(n.src->mname));
  bool returned;
  if (mp->kind == vkFunc && !mp->f->native && mp->f->proto) {
    if ((n.lastMethod.kind != vkFunc || n.lastMethod.f != mp->f)) {
      if (n.busy == 0) {
        n.lastCode = &codeOf(I, *mp->f);
        n.lastMethod = *mp;
      } else {
        // Another method through a node whose cached one is running.
        Value m = *mp;
        ArgBuf ab(n.list.size() + 1);
        ab.push(std::move(o));
        evalArgsInto(I, fr, n.list, ab);
        return invoke(I, m, ab.p, ab.n, all);
      }
    }
    LFunc& fn = *n.lastMethod.f;
    BusyGuard busy(n.busy);
    if (inPlace(*n.lastCode, n.list.size() + 1)) {
      ExecCtx& x = ctxOf(fr);
      size_t ms, mu;
      Value* L = argsInPlace(I, fr, x, *n.lastCode, &o, n.list, ms, mu);
      if (!all) return runInPlace(I, x, fn, *n.lastCode, L, ms, mu, returned);
      Value r = runInPlace(I, x, fn, *n.lastCode, L, ms, mu, returned);
      if (returned) all->push_back(r);
      return r;
    }
    ArgBuf ab(n.list.size() + 1);
    ab.push(std::move(o));
    evalArgsInto(I, fr, n.list, ab);
    Value r = runCode(I, fn, *n.lastCode, ab.p, ab.n, true, returned);
    if (all && returned) all->push_back(r);
    return r;
  }
  Value m = *mp;
  ArgBuf ab(n.list.size() + 1);
  ab.push(std::move(o));
  evalArgsInto(I, fr, n.list, ab);
  return invoke(I, m, ab.p, ab.n, all);
}

Value xCallName(Interp& I, Frame& fr, const CodeExpr& n) { return callByName(I, fr, n, nullptr); }
Value xCallLocal(Interp& I, Frame& fr, const CodeExpr& n) { return callByLocal(I, fr, n, nullptr); }
Value xCallValue(Interp& I, Frame& fr, const CodeExpr& n) { return callByValue(I, fr, n, nullptr); }
Value xMethod(Interp& I, Frame& fr, const CodeExpr& n) { return callMethod(I, fr, n, nullptr); }

// All results of a call node.
ValueList callAll(Interp& I, Frame& fr, const CodeExpr& n) {
  ValueList out;
  if (n.fn == xCallName)
    callByName(I, fr, n, &out);
  else if (n.fn == xCallLocal)
    callByLocal(I, fr, n, &out);
  else if (n.fn == xCallValue)
    callByValue(I, fr, n, &out);
  else if (n.fn == xMethod)
    callMethod(I, fr, n, &out);
  else
    out.push_back(evalX(I, fr, n));
  return out;
}

// ---------------------------------------------------------------------------
// Assignment targets

// t[k] = v with a remembered slot: replacing a live entry of a table needs
// neither the metatable nor a probe.
void storeIndexed(Interp& I, const Value& o, const Value& key, const Value& val, uint32_t& hint) {
  if (o.kind == vkTable && key.kind == vkInt && !val.isNil()) {
    // t[i] = v in the array part: an entry that is there is replaced (the
    // key is present, so __NEWINDEX does not apply); the next position is
    // appended as rawSet does when there is no metatable to ask and no
    // hash part to move entries from.
    LTable& t = *o.t;
    uint64_t pos = uint64_t(key.i) - 1;  // key 0 and below wrap past any size
    if (pos < t.arr.size() && !t.arr[pos].isNil()) {
      setValue(t.arr[pos], val);
      return;
    }
    if (pos == t.arr.size() && !t.meta && t.live == 0) {
      t.arr.push_back(val);
      return;
    }
  }
  if (o.kind == vkTable && key.kind == vkStr && !val.isNil()) {
    LTable& t = *o.t;
    uint32_t h = hint;
    if (h < t.keys.size() && t.keys[h].kind == vkStr && t.keys[h].s == key.s && !t.vals[h].isNil()) {
      setValue(t.vals[h], val);
      return;
    }
    int64_t s = t.findStrKey(key.s);
    if (s >= 0 && !t.vals[size_t(s)].isNil()) {
      hint = uint32_t(s);
      t.vals[size_t(s)] = val;
      return;
    }
  }
  setIndex(I, o, key, val);
}

void assignTo(Interp& I, Frame& fr, const CodeExpr& t, const Value& val) {
  switch (t.src->kind) {
    case ekIndex: {
      Value t1, t2;
      const Value& o = operand(I, fr, *t.a, t1);
      const Value& k = t.b ? operand(I, fr, *t.b, t2) : t.k;
      storeIndexed(I, o, k, val, t.hint);
      return;
    }
    case ekName:
      if (t.src->gname == "SESSION") rtError("la table SESSION ne peut pas être remplacée");
      rawSetChecked(*I.globals, t.k, val);
      return;
    case ekLocal: fr.locals[t.slot] = val; return;
    default: rtError("cible d'affectation invalide");
  }
}

// ---------------------------------------------------------------------------
// Statement nodes

[[noreturn]] void stopNow() { throw VarnoStop("exécution arrêtée"); }

// Work-area commands and SQL run in lang/interp_zones.cpp, through the
// adapter defined after the compiler.
ExecSignal runZoneStmt(Interp& I, Frame& fr, const CodeStmt& s);

inline Value evalOpt(Interp& I, Frame& fr, const CodeExpr* e) { return e ? evalX(I, fr, *e) : Value(); }

ExecSignal sLocal(Interp& I, Frame& fr, const CodeStmt& s) {
  fr.locals[s.src->slots[0]] = evalOpt(I, fr, s.x[0]);
  return esNormal;
}

ExecSignal sAssignLocal(Interp& I, Frame& fr, const CodeStmt& s) {
  fr.locals[s.x[0]->slot] = evalX(I, fr, *s.x[1]);
  return esNormal;
}

// t.nom = v (a constant key).
ExecSignal sAssignField(Interp& I, Frame& fr, const CodeStmt& s) {
  Value v = evalX(I, fr, *s.x[1]);
  const CodeExpr& t = *s.x[0];
  Value tmp;
  storeIndexed(I, operand(I, fr, *t.a, tmp), t.k, v, t.hint);
  return esNormal;
}

// t[k] = v (a computed key), in assignTo's order: the value, the table,
// then the key.
ExecSignal sAssignIndex(Interp& I, Frame& fr, const CodeStmt& s) {
  Value v = evalX(I, fr, *s.x[1]);
  const CodeExpr& t = *s.x[0];
  Value t1, t2;
  const Value& o = operand(I, fr, *t.a, t1);
  const Value& k = operand(I, fr, *t.b, t2);
  storeIndexed(I, o, k, v, t.hint);
  return esNormal;
}

ExecSignal sAssign(Interp& I, Frame& fr, const CodeStmt& s) {
  Value v = evalX(I, fr, *s.x[1]);
  assignTo(I, fr, *s.x[0], v);
  return esNormal;
}

ExecSignal sStore(Interp& I, Frame& fr, const CodeStmt& s) {
  Value v = evalX(I, fr, *s.x[0]);
  for (const CodeExpr* t : s.xs) assignTo(I, fr, *t, v);
  return esNormal;
}

ExecSignal sCompound(Interp& I, Frame& fr, const CodeStmt& s) {
  int op = s.src->minus ? boSub : boAdd;
  const CodeExpr& target = *s.x[0];
  switch (target.src->kind) {
    case ekIndex: {
      Value t1, t2;
      const Value& o = operand(I, fr, *target.a, t1);
      const Value& k = target.b ? operand(I, fr, *target.b, t2) : target.k;
      // t.champ += n on a live entry of a plain table: read through the
      // remembered slot, as t.champ does.
      const Value* live = nullptr;
      if (o.kind == vkTable && k.kind == vkStr) live = hintedFind(*o.t, k, target.hint);
      Value cur = live ? *live : index(I, o, k);
      Value rhs = evalX(I, fr, *s.x[1]);
      if (cur.kind == vkInt && rhs.kind == vkInt)
        storeIndexed(I, o, k, intV(s.src->minus ? wrapSub(cur.i, rhs.i) : wrapAdd(cur.i, rhs.i)), target.hint);
      else
        storeIndexed(I, o, k, arith(I, op, cur, rhs), target.hint);
      return esNormal;
    }
    case ekLocal: {
      Value rhs = evalX(I, fr, *s.x[1]);
      Value& var = fr.locals[target.slot];
      if (var.kind == vkInt && rhs.kind == vkInt)
        var = intV(s.src->minus ? wrapSub(var.i, rhs.i) : wrapAdd(var.i, rhs.i));
      else
        var = arith(I, op, var, rhs);
      return esNormal;
    }
    default: {
      Value cur = evalX(I, fr, target);
      Value rhs = evalX(I, fr, *s.x[1]);
      assignTo(I, fr, target, arith(I, op, cur, rhs));
      return esNormal;
    }
  }
}

ExecSignal sCall(Interp& I, Frame& fr, const CodeStmt& s) {
  evalX(I, fr, *s.x[0]);
  return esNormal;
}

// The two common call statements, without going through the node's
// function.
ExecSignal sCallMethod(Interp& I, Frame& fr, const CodeStmt& s) {
  callMethod(I, fr, *s.x[0], nullptr);
  return esNormal;
}

ExecSignal sCallName(Interp& I, Frame& fr, const CodeStmt& s) {
  callByName(I, fr, *s.x[0], nullptr);
  return esNormal;
}

ExecSignal sPrint(Interp& I, Frame& fr, const CodeStmt& s) {
  std::string out;
  bool firstItem = true;
  for (const CodeExpr* e : s.xs) {
    if (!firstItem) out += ' ';
    firstItem = false;
    Value t;
    const Value& v = operand(I, fr, *e, t);
    if (v.kind == vkStr)
      out.append(v.str());
    else
      out += tostr(I, v);
  }
  if (s.src->newline) out += '\n';
  I.writeOut(out);
  return esNormal;
}

ExecSignal sIf(Interp& I, Frame& fr, const CodeStmt& s) {
  size_t n = s.xs.size();
  for (size_t i = 0; i < n; ++i) {
    const CodeExpr& c = *s.xs[i];
    if (c.test(I, fr, c)) return runBlock(I, fr, s.blocks[i]);
  }
  if (s.blocks.size() > n) return runBlock(I, fr, s.blocks[n]);
  return esNormal;
}

// The common `si` without `sinon si` nor `sinon`.
ExecSignal sIfOnly(Interp& I, Frame& fr, const CodeStmt& s) {
  const CodeExpr& c = *s.x[0];
  return c.test(I, fr, c) ? runBlock(I, fr, s.blocks[0]) : esNormal;
}

ExecSignal sWhile(Interp& I, Frame& fr, const CodeStmt& s) {
  const CodeExpr& c = *s.x[0];
  // A loop without statements never reaches the per-statement stop test;
  // it polls the flag itself so that a stopped program can still end.
  const bool empty = s.body.empty();
  for (;;) {
    if (empty) checkStop(I);
    if (!c.test(I, fr, c)) return esNormal;
    ExecSignal sig = runBlock(I, fr, s.body);
    if (sig == esReturn) return esReturn;
    if (sig == esBreak) return esNormal;
    fr.line = s.line;
  }
}

// One pass of a loop body, as loopStep.
inline bool step(Interp& I, Frame& fr, const Block& body, bool& stop) {
  switch (runBlock(I, fr, body)) {
    case esBreak: stop = true; return false;
    case esReturn: stop = true; return true;
    default: return false;
  }
}

ExecSignal sFor(Interp& I, Frame& fr, const CodeStmt& s) {
  Value start = numArg("pour", evalX(I, fr, *s.x[0]));
  Value limitV = numArg("pour", evalX(I, fr, *s.x[1]));
  Value stepV = s.x[2] ? numArg("pour", evalX(I, fr, *s.x[2])) : intV(1);
  bool intMode = start.kind == vkInt && stepV.kind == vkInt;
  double limit = asDouble(limitV);
  double stepD = asDouble(stepV);
  if (intMode ? stepV.i == 0 : stepD == 0.0) rtError("pas nul dans « pour »");
  if (!intMode) start = numV(asDouble(start));
  bool up = stepD > 0;
  Value& var = fr.locals[s.src->slots[0]];
  var = start;
  for (;;) {
    bool stop = false;
    if (intMode && var.kind == vkInt) {
      // The common case: an integer variable the body left alone.
      double c = double(var.i);
      if (up ? c > limit : c < limit) return esNormal;
      bool returned = step(I, fr, s.body, stop);
      if (stop) return returned ? esReturn : esNormal;
      fr.line = s.line;
      if (var.kind == vkInt) {
        int64_t next;
        if (__builtin_add_overflow(var.i, stepV.i, &next)) {
          // Past the largest (or smallest) integer the loop has certainly
          // passed its limit; wrapping around would start it over forever.
          var = numV(double(var.i) + double(stepV.i));
          return esNormal;
        }
        var.i = next;
        continue;
      }
    } else {
      bool ok = true;
      Value cur = var.isNumber() ? var : toNumber(var, ok);
      if (!ok) rtError("la variable de « pour » doit rester un nombre");
      double c = asDouble(cur);
      if (up ? c > limit : c < limit) return esNormal;
      bool returned = step(I, fr, s.body, stop);
      if (stop) return returned ? esReturn : esNormal;
      fr.line = s.line;
    }
    bool ok = true;
    Value cur = var.isNumber() ? var : toNumber(var, ok);
    if (!ok) rtError("la variable de « pour » doit rester un nombre");
    if (intMode && cur.kind == vkInt) {
      int64_t next;
      if (__builtin_add_overflow(cur.i, stepV.i, &next)) {
        var = numV(double(cur.i) + double(stepV.i));
        return esNormal;
      }
      var = intV(next);
    } else {
      var = numV(asDouble(cur) + stepD);
    }
  }
}

ExecSignal sForEach(Interp& I, Frame& fr, const CodeStmt& s) {
  const std::vector<int64_t>& slots = s.src->slots;
  Value coll = evalX(I, fr, *s.x[0]);
  if (coll.isNil()) return esNormal;
  if (coll.kind == vkFunc || coll.kind == vkUser) {
    for (;;) {
      ValueList res;
      invoke(I, coll, nullptr, 0, &res);
      if (res.empty() || res[0].isNil()) return esNormal;
      fr.locals[slots[0]] = res[0];
      if (slots.size() >= 2) fr.locals[slots[1]] = res.size() > 1 ? res[1] : Value();
      bool stop = false;
      bool returned = step(I, fr, s.body, stop);
      if (stop) return returned ? esReturn : esNormal;
      fr.line = s.line;
    }
  }
  if (coll.kind != vkTable) rtError(std::string("« pour chaque » : table attendue, ") + typeName(coll) + " reçu");
  auto pairs = snapshotPairs(*coll.t);
  for (auto& [k, v] : pairs) {
    if (slots.size() >= 2) {
      fr.locals[slots[0]] = std::move(k);
      fr.locals[slots[1]] = std::move(v);
    } else {
      fr.locals[slots[0]] = std::move(v);
    }
    bool stop = false;
    bool returned = step(I, fr, s.body, stop);
    if (stop) return returned ? esReturn : esNormal;
    fr.line = s.line;
  }
  return esNormal;
}

ExecSignal sBreak(Interp&, Frame&, const CodeStmt&) { return esBreak; }
ExecSignal sContinue(Interp&, Frame&, const CodeStmt&) { return esContinue; }

ExecSignal sReturn(Interp& I, Frame& fr, const CodeStmt& s) {
  fr.result = evalOpt(I, fr, s.x[0]);
  return esReturn;
}

ExecSignal sTry(Interp& I, Frame& fr, const CodeStmt& s) {
  ExecCtx& x = ctx();
  size_t noted = x.depth;
  Value caught;
  try {
    return runBlock(I, fr, s.blocks[0]);
  } catch (const VarnoStop&) {
    throw;
  } catch (const VarnoError& e) {
    x.cutTo(noted);
    caught = e.value.isNil() ? strV(e.message) : e.value;
  } catch (const std::exception& e) {
    // Also an allocation the program asked for that failed: it becomes the
    // catchable "mémoire insuffisante".
    x.cutTo(noted);
    caught = strV(errorText(e));
  }
  if (s.blocks.size() < 2) return esNormal;
  int64_t slot = s.src->slots.empty() ? -1 : s.src->slots[0];
  if (slot >= 0) fr.locals[slot] = std::move(caught);
  return runBlock(I, fr, s.blocks[1]);
}

ExecSignal sRaise(Interp& I, Frame& fr, const CodeStmt& s) {
  Value v = evalOpt(I, fr, s.x[0]);
  if (isTableOrObject(v)) raiseValue(v);
  raiseValue(strV(tostr(I, v)));
}

ExecSignal sParams(Interp&, Frame& fr, const CodeStmt& s) {
  const std::vector<int64_t>& slots = s.src->slots;
  for (size_t i = 0; i < slots.size(); ++i) fr.locals[slots[i]] = i < fr.varargs.size() ? fr.varargs[i] : Value();
  return esNormal;
}

ExecSignal sGlobal(Interp& I, Frame& fr, const CodeStmt& s) {
  if (s.x[0]) rawSetChecked(*I.globals, s.k, evalX(I, fr, *s.x[0]));
  return esNormal;
}

ExecSignal sFree(Interp& I, Frame& fr, const CodeStmt& s) {
  for (const CodeExpr* t : s.xs) {
    if (t->src->kind == ekName && t->src->gname == "SESSION") rtError("la table SESSION ne peut pas être supprimée");
    assignTo(I, fr, *t, Value());
  }
  return esNormal;
}

ExecSignal sNewTable(Interp& I, Frame& fr, const CodeStmt& s) {
  Value v;
  if (s.x[1]) {
    v = evalX(I, fr, *s.x[1]);
    if (v.kind != vkTable) rtError("« nouvelle table » : la valeur initiale doit être une table");
  } else {
    v = tableV(newLTable());
  }
  assignTo(I, fr, *s.x[0], v);
  return esNormal;
}

LTable& tableOperand(const Value& v, const char* stmtName) {
  if (v.kind != vkTable) rtError(std::string("« ") + stmtName + " » : table attendue, " + typeName(v) + " reçu");
  return *v.t;
}

ExecSignal sInsert(Interp& I, Frame& fr, const CodeStmt& s) {
  Value v = evalX(I, fr, *s.x[0]);
  Value tv = evalX(I, fr, *s.x[1]);
  LTable& t = tableOperand(tv, "inserer");
  const std::string& word = s.src->word;
  if (word == "position") {
    int64_t pos = intOf(numArg("position", evalX(I, fr, *s.x[2])));
    try {
      insertAt(t, pos, v);
    } catch (const ValueError& e) {
      rtError(e.what());
    }
  } else if (word == "clef") {
    Value k = evalX(I, fr, *s.x[2]);
    setIndex(I, tv, k, v);
  } else if (!v.isNil()) {
    rawSetChecked(t, intV(rawLen(t) + 1), v);
  }
  return esNormal;
}

[[noreturn]] void removeRangeError(int64_t pos) {
  rtError("position de retrait hors limites : " + std::to_string(pos));
}

ExecSignal sRemove(Interp& I, Frame& fr, const CodeStmt& s) {
  Value tv = evalX(I, fr, *s.x[0]);
  LTable& t = tableOperand(tv, "retirer");
  const std::string& word = s.src->word;
  Value removed;
  if (word == "position") {
    int64_t pos = intOf(numArg("position", evalX(I, fr, *s.x[1])));
    // An empty array part has no element to remove at any position.
    if (pos < 1 || pos > rawLen(t)) removeRangeError(pos);
    removed = removeAt(t, pos);
  } else if (word == "clef") {
    Value k = evalX(I, fr, *s.x[1]);
    if (const Value* cur = rawFind(t, k)) removed = *cur;
    if (!k.isNil()) rawSetChecked(t, k, Value());
  } else {
    int64_t n = rawLen(t);
    if (n == 0) removeRangeError(0);
    removed = removeAt(t, n);
  }
  if (s.x[2]) assignTo(I, fr, *s.x[2], removed);
  return esNormal;
}

ExecSignal sBindProc(Interp& I, Frame& fr, const CodeStmt& s) {
  Value t = evalX(I, fr, *s.x[0]);
  if (t.kind != vkTable) rtError(std::string("association de procédure : table attendue, ") + typeName(t) + " reçu");
  const Value* p = findProc(I, s.src->word, s.k);
  if (!p) rtError("procédure inconnue : " + s.src->word);
  rawSetChecked(*t.t, s.k2, *p);
  return esNormal;
}

ExecSignal sSetMeta(Interp& I, Frame& fr, const CodeStmt& s) {
  Value t = evalX(I, fr, *s.x[0]);
  if (t.kind != vkTable) rtError("fixermetatable : table attendue");
  Value m = evalOpt(I, fr, s.x[1]);
  if (m.isNil())
    t.t->meta = Ref<LTable>();
  else if (m.kind == vkTable)
    t.t->meta = Ref<LTable>(m.t);
  else
    rtError("fixermetatable : la métatable doit être une table ou nul");
  return esNormal;
}

ExecSignal sSql(Interp& I, Frame& fr, const CodeStmt& s) { return runZoneStmt(I, fr, s); }
ExecSignal sZone(Interp& I, Frame& fr, const CodeStmt& s) { return runZoneStmt(I, fr, s); }

ExecSignal runBlock(Interp& I, Frame& fr, const Block& b) {
  for (const CodeStmt* s : b) {
    fr.line = s->line;
    if (I.debugger) [[unlikely]]
      debugLine(I, fr, *s->src);
    if (stopRequested(I)) [[unlikely]]
      stopNow();
    ExecSignal sig = s->fn(I, fr, *s);
    if (sig != esNormal) return sig;
  }
  return esNormal;
}

// ---------------------------------------------------------------------------
// Compiler

class Compiler {
 public:
  Compiler(Interp& I, Code& code) : I_(I), code_(code) {}

  const CodeExpr* expr(const Expr& e);
  const CodeExpr* opt(const ExprP& e) { return e ? expr(*e) : nullptr; }
  const CodeExpr* at(const Stmt& s, size_t i) { return i < s.exprs.size() ? opt(s.exprs[i]) : nullptr; }
  Block block(const StmtList& stmts) {
    Block b;
    b.reserve(stmts.size());
    for (const StmtP& s : stmts) b.push_back(stmt(*s));
    return b;
  }
  const CodeStmt* stmt(const Stmt& s);

 private:
  CodeExpr& x(XFn fn, const Expr& e) {
    CodeExpr& n = code_.xnodes.emplace_back();
    n.fn = fn;
    n.test = tValue;
    n.src = &e;
    return n;
  }
  CodeStmt& st(SFn fn, const Stmt& s) {
    CodeStmt& n = code_.snodes.emplace_back();
    n.fn = fn;
    n.src = &s;
    n.line = s.line;
    return n;
  }
  // The pooled key for a node's text (the parser's ready-made one when set).
  Value key(const Value& kv, const std::string& text) { return internKey(I_, kv.kind == vkStr ? kv : strV(text)); }
  std::vector<const CodeExpr*> list(const std::vector<ExprP>& es) {
    std::vector<const CodeExpr*> out;
    out.reserve(es.size());
    for (const ExprP& e : es) out.push_back(expr(*e));
    return out;
  }

  Interp& I_;
  Code& code_;
};

const CodeExpr* Compiler::expr(const Expr& e) {
  switch (e.kind) {
    case ekNil:
    case ekTrue:
    case ekFalse:
    case ekInt:
    case ekNum:
    case ekStr: {
      CodeExpr& n = x(xConst, e);
      n.leaf = lkConst;
      if (e.kind == ekTrue || e.kind == ekFalse) n.k = boolV(e.kind == ekTrue);
      if (e.kind == ekInt) n.k = intV(e.ival);
      if (e.kind == ekNum) n.k = numV(e.nval);
      if (e.kind == ekStr) n.k = key(e.kv, e.sval);
      return &n;
    }
    case ekLocal: {
      CodeExpr& n = x(xLocal, e);
      n.leaf = lkLocal;
      n.slot = e.slot;
      return &n;
    }
    case ekName: {
      CodeExpr& n = x(xName, e);
      n.k = key(e.kv, e.gname);
      return &n;
    }
    case ekProcRef: {
      CodeExpr& n = x(xProcRef, e);
      n.k = key(e.kv, e.gname);
      return &n;
    }
    case ekField: return &x(xField, e);
    case ekIndex: {
      const CodeExpr* obj = expr(*e.obj);
      if (e.key->kind == ekStr) {
        CodeExpr& n = x(xIndexKey, e);
        n.a = obj;
        n.k = key(e.key->kv, e.key->sval);
        return &n;
      }
      CodeExpr& n = x(xIndex, e);
      n.a = obj;
      n.b = expr(*e.key);
      return &n;
    }
    case ekCall: {
      const Expr& f = *e.fn;
      CodeExpr* n;
      if (f.kind == ekName) {
        n = &x(xCallName, e);
        n->k = key(f.kv, f.gname);
      } else if (f.kind == ekLocal) {
        n = &x(xCallLocal, e);
        n->slot = f.slot;
        n->k = internKey(I_, strV(cle(f.vname)));
      } else {
        const CodeExpr* fn = expr(f);
        n = &x(xCallValue, e);
        n->a = fn;
      }
      n->list = list(e.args);
      return n;
    }
    case ekMethod: {
      const CodeExpr* recv = expr(*e.recv);
      std::vector<const CodeExpr*> args = list(e.margs);
      CodeExpr& n = x(xMethod, e);
      n.a = recv;
      n.k = key(e.kv, e.mname);
      n.list = std::move(args);
      return &n;
    }
    case ekBin: {
      const CodeExpr* l = expr(*e.lhs);
      const CodeExpr* r = expr(*e.rhs);
      if (e.op > boIn) rtError("opérateur inconnu");
      int shape = shAny;
      if (l->leaf == lkLocal && r->leaf == lkConst) shape = shLocalConst;
      if (l->leaf == lkLocal && r->leaf == lkLocal) shape = shLocalLocal;
      CodeExpr& n = x(binFns[shape][e.op], e);
      if (e.op >= boEq && e.op <= boGe) n.test = cmpFns[shape][e.op];
      n.op = e.op;
      n.a = l;
      n.b = r;
      n.slot = l->slot;
      n.slot2 = r->slot;
      n.k = r->k;
      return &n;
    }
    case ekAnd:
    case ekOr: {
      const CodeExpr* l = expr(*e.a);
      const CodeExpr* r = expr(*e.b);
      CodeExpr& n = x(e.kind == ekAnd ? xAnd : xOr, e);
      n.a = l;
      n.b = r;
      return &n;
    }
    case ekNot:
    case ekNeg:
    case ekLen: {
      const CodeExpr* v = expr(*e.e);
      CodeExpr& n = x(e.kind == ekNot ? xNot : e.kind == ekNeg ? xNeg : xLen, e);
      n.a = v;
      return &n;
    }
    case ekParen: return expr(*e.e);
    case ekTable: {
      std::vector<const CodeExpr*> keys, values;
      for (const TableItem& it : e.items) {
        keys.push_back(it.kind == tiKeyed ? expr(*it.key) : nullptr);
        values.push_back(expr(*it.value));
      }
      CodeExpr& n = x(xTable, e);
      n.keys = std::move(keys);
      n.list = std::move(values);
      return &n;
    }
    case ekIif: {
      const CodeExpr* c = expr(*e.cond);
      const CodeExpr* y = expr(*e.yes);
      const CodeExpr* no = expr(*e.no);
      CodeExpr& n = x(xIif, e);
      n.a = c;
      n.b = y;
      n.c = no;
      return &n;
    }
  }
  rtError("expression invalide");
}

const CodeStmt* Compiler::stmt(const Stmt& s) {
  static const SFn kinds[] = {
      sLocal, sAssign,   sStore, sCompound, sCall,   sPrint,     sIf,    sWhile,    sFor,
      sForEach, sBreak,  sContinue, sReturn, sTry,   sRaise,     sParams, sGlobal,  sFree,
      sNewTable, sInsert, sRemove, sBindProc, sSetMeta, sSql,     sZone,
  };
  if (s.kind > skZone) rtError("instruction invalide");
  CodeStmt& n = st(kinds[s.kind], s);
  switch (s.kind) {
    case skAssign:
      n.x[0] = expr(*s.exprs[0]);
      n.x[1] = expr(*s.exprs[1]);
      if (s.exprs[0]->kind == ekLocal) n.fn = sAssignLocal;
      if (s.exprs[0]->kind == ekIndex) n.fn = n.x[0]->b ? sAssignIndex : sAssignField;
      break;
    case skStore:
      n.x[0] = expr(*s.exprs[0]);
      for (size_t i = 1; i < s.exprs.size(); ++i) n.xs.push_back(expr(*s.exprs[i]));
      break;
    case skIf:
      n.xs = list(s.exprs);
      if (n.xs.size() == 1 && s.blocks.size() == 1) {
        n.fn = sIfOnly;
        n.x[0] = n.xs[0];
      }
      break;
    case skPrint:
    case skFree: n.xs = list(s.exprs); break;
    case skGlobal:
      n.x[0] = at(s, 0);
      n.k = internKey(I_, strV(s.word));
      break;
    case skBindProc:
      n.x[0] = at(s, 0);
      n.k = internKey(I_, strV(s.word));
      n.k2 = internKey(I_, strV(s.bindKey));
      break;
    case skCall:
      n.x[0] = expr(*s.exprs[0]);
      if (n.x[0]->fn == xMethod) n.fn = sCallMethod;
      if (n.x[0]->fn == xCallName) n.fn = sCallName;
      break;
    case skSql:
    case skZone:  // exprs may hold nulls; run by runZoneStmt
      for (const ExprP& e : s.exprs) n.xs.push_back(opt(e));
      break;
    default:
      for (size_t i = 0; i < 3; ++i) n.x[i] = at(s, i);
      break;
  }
  n.body = block(s.body);
  for (const StmtList& b : s.blocks) n.blocks.push_back(block(b));
  return &n;
}

Code& codeOf(Interp& I, LFunc& fn) {
  auto it = I.codes.find(fn.proto.get());
  if (it != I.codes.end()) return *it->second;
  auto code = std::make_unique<Code>();
  code->proto = fn.proto;
  const Proto& p = *fn.proto;
  code->inPlaceArgs = p.vararg ? 0 : size_t(std::max<int64_t>(0, std::min(p.nparams, p.nlocals)));
  Compiler c(I, *code);
  code->body = c.block(fn.proto->body);
  Code& ref = *code;
  I.codes.emplace(fn.proto.get(), std::move(code));
  return ref;
}

Value runCode(Interp& I, LFunc& fn, Code& code, Value* args, size_t n, bool move, bool& returned) {
  ExecCtx& x = ctx();
  if (x.depth >= size_t(std::max<int64_t>(I.maxDepth, 0)))
    rtError("profondeur d'appel maximale atteinte (récursion infinie ?)");
  const Proto& p = *code.proto;
  Frame& fr = x.push(size_t(p.nlocals));
  FramePop guard{x};
  fr.proto = &p;
  fr.name = fn.name;
  fr.line = p.line;
  if (p.vararg) fr.varargs.assign(args, args + n);
  // A parameter list that repeats a name has fewer slots than parameters.
  size_t np = std::min({size_t(p.nparams), size_t(p.nlocals), n});
  for (size_t i = 0; i < np; ++i) {
    if (move)
      fr.locals[i] = std::move(args[i]);
    else
      fr.locals[i] = args[i];
  }
  ExecSignal s = runBlock(I, fr, code.body);
  returned = s == esReturn;
  return returned ? std::move(fr.result) : Value();
}

Value callScript(Interp& I, LFunc& fn, Value* args, size_t n, bool move, bool& returned) {
  return runCode(I, fn, codeOf(I, fn), args, n, move, returned);
}

// Hands a work-area or sql statement its compiled expressions and body. A
// condition kept by another statement (continuer) is compiled on first use
// and kept for the rest of this statement.
struct CompiledZoneEval final : ZoneEval {
  Interp& I;
  Frame& fr;
  const CodeStmt& s;
  std::unique_ptr<Code> kept;
  const Expr* keptSrc = nullptr;
  const CodeExpr* keptNode = nullptr;

  CompiledZoneEval(Interp& i, Frame& f, const CodeStmt& st) : I(i), fr(f), s(st) {}
  Value value(size_t i) override { return i < s.xs.size() && s.xs[i] ? evalX(I, fr, *s.xs[i]) : Value(); }
  bool holds(size_t i) override { return i < s.xs.size() && s.xs[i] && s.xs[i]->test(I, fr, *s.xs[i]); }
  void store(size_t i, const Value& v) override { assignTo(I, fr, *s.xs[i], v); }
  ExecSignal body() override { return runBlock(I, fr, s.body); }
  bool holdsKept(const Expr& cond) override {
    if (keptSrc != &cond) {
      kept = std::make_unique<Code>();
      keptNode = Compiler(I, *kept).expr(cond);
      keptSrc = &cond;
    }
    return keptNode->test(I, fr, *keptNode);
  }
};

ExecSignal runZoneStmt(Interp& I, Frame& fr, const CodeStmt& s) {
  CompiledZoneEval ev(I, fr, s);
  return s.src->kind == skSql ? execSql(I, fr, *s.src, ev) : execZone(I, fr, *s.src, ev);
}

}  // namespace

// ===========================================================================
// Calls and the public entry points over syntax trees

bool callable(const Value& v) {
  if (v.kind == vkFunc) return true;
  return isTableOrObject(v) && metaFind(v, kCall) != nullptr;
}

namespace {

Value callNative(Interp& I, LFunc& fn, Value* args, size_t n, ValueList* all) {
  ExecCtx& x = ctx();
  if (x.depth >= size_t(std::max<int64_t>(I.maxDepth, 0))) rtError("profondeur d'appel maximale atteinte");
  ValueList list(std::make_move_iterator(args), std::make_move_iterator(args + n));
  x.push();
  FramePop guard{x};
  x.top().name = fn.name;
  ValueList res = fn.nfn(I, list);
  Value r = res.empty() ? Value() : res[0];
  if (all) *all = std::move(res);
  return r;
}

Value invoke(Interp& I, const Value& f, Value* args, size_t n, ValueList* all) {
  if (f.kind == vkFunc) {
    LFunc& fn = *f.f;
    if (fn.native) return callNative(I, fn, args, n, all);
    bool returned;
    Value r = callScript(I, fn, args, n, true, returned);
    if (all && returned) all->push_back(r);
    return r;
  }
  // Tables and objects through __CALL, the called value first. A chain of
  // handlers that are themselves callable tables is followed for at most
  // 100 links, so that a table that is its own __CALL fails instead of
  // exhausting the stack.
  std::vector<Value> list(std::make_move_iterator(args), std::make_move_iterator(args + n));
  Value cur = f;
  for (int hop = 0; hop < 100; ++hop) {
    const Value* h = isTableOrObject(cur) ? metaFind(cur, kCall) : nullptr;
    if (!h) rtError(std::string("appel impossible d'une valeur de type ") + typeName(cur));
    Value handler = *h;
    list.insert(list.begin(), std::move(cur));
    if (handler.kind == vkFunc) return invoke(I, handler, list.data(), list.size(), all);
    cur = std::move(handler);
  }
  rtError("__call : chaîne de métatables trop longue (cycle ?)");
}

}  // namespace

ValueList call(Interp& I, const Value& f, const ValueList& args) {
  ValueList out;
  if (f.kind == vkFunc && !f.f->native) {
    bool returned;
    Value r = callScript(I, *f.f, const_cast<Value*>(args.data()), args.size(), false, returned);
    if (returned) out.push_back(std::move(r));
    return out;
  }
  ValueList copy = args;
  invoke(I, f, copy.data(), copy.size(), &out);
  return out;
}

ValueList callVarno(Interp& I, LFunc& fn, const ValueList& args) {
  ValueList out;
  bool returned;
  Value r = callScript(I, fn, const_cast<Value*>(args.data()), args.size(), false, returned);
  if (returned) out.push_back(std::move(r));
  return out;
}

// The entry points below take syntax trees that belong to no compiled
// prototype: each compiles what it is given and runs it once.

Value eval(Interp& I, Frame& fr, const Expr& e) {
  Code code;
  const CodeExpr* n = Compiler(I, code).expr(e);
  return n->fn(I, fr, *n);
}

ValueList callExpr(Interp& I, Frame& fr, const Expr& e) {
  Code code;
  const CodeExpr* n = Compiler(I, code).expr(e);
  return callAll(I, fr, *n);
}

ValueList evalArgs(Interp& I, Frame& fr, const std::vector<ExprP>& exprs) {
  ValueList out;
  out.reserve(exprs.size());
  for (const ExprP& a : exprs) out.push_back(eval(I, fr, *a));
  return out;
}

void assign(Interp& I, Frame& fr, const Expr& target, const Value& val) {
  Code code;
  const CodeExpr* n = Compiler(I, code).expr(target);
  assignTo(I, fr, *n, val);
}

ExecSignal execBlock(Interp& I, Frame& fr, const StmtList& stmts) {
  Code code;
  Block b = Compiler(I, code).block(stmts);
  return runBlock(I, fr, b);
}

ExecSignal execStmt(Interp& I, Frame& fr, const Stmt& stmt) {
  Code code;
  Block b{Compiler(I, code).stmt(stmt)};
  return runBlock(I, fr, b);
}

bool loopStep(Interp& I, Frame& fr, const StmtList& body, bool& stop) {
  switch (execBlock(I, fr, body)) {
    case esBreak: stop = true; return false;
    case esReturn: stop = true; return true;
    default: return false;
  }
}

void setLocal(Frame& fr, int64_t slot, Value v) { fr.locals[slot] = std::move(v); }
Value getLocal(const Frame& fr, int64_t slot) { return fr.locals[slot]; }

// ===========================================================================
// Program loading and running

namespace {

std::mutex embeddedMu;
std::vector<std::pair<std::string, std::string>> embeddedList;

std::string absNorm(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  std::string s = p.lexically_normal().string();
  // "dir/" and "dir" name the same folder.
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string ioReason(int err) {
  switch (err) {
    case ENOENT: return "fichier introuvable";
    case EACCES: return "accès refusé";
    case EISDIR: return "c'est un dossier";
    default: return std::strerror(err);
  }
}

}  // namespace

void addEmbeddedSource(std::string path, std::string content) {
  std::lock_guard<std::mutex> lk(embeddedMu);
  embeddedList.emplace_back(std::move(path), std::move(content));
}

std::optional<std::string> embeddedSource(const std::string& path) {
  std::lock_guard<std::mutex> lk(embeddedMu);
  if (embeddedList.empty()) return std::nullopt;
  std::string want = absNorm(path);
  for (const auto& [name, content] : embeddedList)
    if (name == want) return content;
  return std::nullopt;
}

std::string readSource(Interp& I, const std::string& path) {
  if (I.sourceHook)
    if (auto s = I.sourceHook(path)) return *s;
  if (auto s = embeddedSource(path)) return *s;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("impossible de lire « " + path + " » : " + ioReason(errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) throw std::runtime_error("impossible de lire « " + path + " » : " + ioReason(errno));
  return buf.str();
}

std::vector<std::string> projectFiles(const std::string& mainPath) {
  std::string dir = fs::path(mainPath).parent_path().string();
  if (dir.empty()) dir = ".";
  std::string mainAbs = absNorm(mainPath);
  std::vector<std::string> out;

  if (embeddedSource(mainPath)) {
    std::string prefix = absNorm(dir);
    if (prefix.back() != '/') prefix += '/';
    std::lock_guard<std::mutex> lk(embeddedMu);
    for (const auto& entry : embeddedList) {
      const std::string& name = entry.first;
      if (name.compare(0, prefix.size(), prefix) == 0 && name != mainAbs) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::string rel = entry.path().lexically_relative(dir).generic_string();
    // Backslashes count as separators for the hidden-name test only; the
    // file itself is named by its real relative path.
    std::string relSlash = rel;
    std::replace(relSlash.begin(), relSlash.end(), '\\', '/');
    bool hidden = relSlash.empty() || relSlash[0] == '.' || relSlash.find("/.") != std::string::npos;
    std::error_code sec;
    if (entry.is_symlink(sec)) continue;  // links are neither entered nor taken
    if (entry.is_directory(sec)) {
      if (hidden) it.disable_recursion_pending();
      continue;
    }
    if (hidden || !entry.is_regular_file(sec)) continue;
    std::string full = (fs::path(dir) / rel).string();
    std::string lower = asciiLower(full);
    if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".prg") != 0) continue;
    if (absNorm(full) == mainAbs) continue;
    out.push_back(full);
  }
  std::sort(out.begin(), out.end());
  return out;
}

static Value scriptFunction(const std::string& name, const ProtoP& proto) {
  auto* f = new LFunc();
  f->name = name;
  f->native = false;
  f->proto = proto;
  return funcV(f);
}

Value registerProgram(Interp& I, bool isMain, const Chunk& chunk) {
  for (const ProtoP& p : chunk.procs) {
    Value key = internKey(I, strV(p->name));
    Value old = rawGet(*I.procs, key);
    if (old.kind == vkFunc && !old.f->native && old.f->proto && old.f->proto->file != p->file) {
      const Proto& first = *old.f->proto;
      synErr(p->file, p->line,
             "procédure " + p->name + " définie deux fois (" + first.file + ":" + std::to_string(first.line) + ")");
    }
    if (!old.isNil()) I.retired.push_back(std::move(old));
    rawSet(*I.procs, key, scriptFunction(p->name, p));
    I.procsGen = nextProcsGen();
  }
  if (!isMain && !chunk.main->body.empty())
    synErr(chunk.main->file, chunk.main->body.front()->line,
           "instruction hors procédure : seul le fichier principal peut contenir des instructions en tête");
  return scriptFunction("programme principal", chunk.main);
}

Value load(Interp& I, const std::string& src, const std::string& file) {
  Chunk chunk = parseChunk(src, file);
  return registerProgram(I, true, chunk);
}

Value loadProgram(Interp& I, const std::string& path) {
  Value main = load(I, readSource(I, path), path);
  for (const std::string& other : projectFiles(path)) {
    Chunk chunk = parseChunk(readSource(I, other), other);
    registerProgram(I, false, chunk);
  }
  return main;
}

ValueList runMain(Interp& I, const ValueList& args, const Value& main) {
  if (main.kind != vkFunc || main.f->native || !main.f->proto) rtError("programme principal invalide");
  const Proto& p = *main.f->proto;
  if (!p.body.empty()) return call(I, main, args);
  if (const Value* principal = findProc(I, "PRINCIPAL", Value())) {
    Value f = *principal;
    return call(I, f, args);
  }
  throw VarnoError(
      p.file + ":1: rien à exécuter : écrivez des instructions en tête du fichier principal, ou une procédure PRINCIPAL",
      Value(), p.file, 1, traceback());
}

ValueList runFile(Interp& I, const std::string& path, const ValueList& args) {
  Value main = loadProgram(I, path);
  return runMain(I, args, main);
}

}  // namespace varno
