// What the evaluator's modules share: the named limits, the ready-made
// metamethod keys, raw table lookups that copy no key, the argument buffer
// of one call, and the few operations that one module defines and the
// others call (the call of any value, the key pool, the slow path of the
// operators, the read chain after a miss).
//
// Internal to the interpreter (lang/interp*.cpp, operators, meta, eval,
// exec, compile, load): everything here runs with the interpreter lock
// held, on the thread whose call stack it touches. Nothing outside those
// modules includes it; the rest of the runtime uses lang/interp.h.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/kb_assert.h"
#include "lang/interp.h"

namespace varno::detail {

// ---------------------------------------------------------------------------
// Limits

// Values examined by one read or write chain through __INDEX / __NEWINDEX
// (the indexed value first), and links followed through __CALL: a cycle of
// metatables ends in an error instead of a hang or a stack overflow.
inline constexpr int kMetaChainLimit = 100;

// A call refused at the depth limit (Interp::maxDepth, counting every frame
// of the calling thread): a script function's call names the likely cause,
// a native call does not.
inline constexpr const char* kDepthMessage = "profondeur d'appel maximale atteinte (récursion infinie ?)";
inline constexpr const char* kNativeDepthMessage = "profondeur d'appel maximale atteinte";

// Whether the thread's stack is full: one more frame would pass maxDepth.
[[gnu::always_inline]] inline bool depthReached(const Interp& I, const ExecCtx& x) {
  // Signed: a limit of zero or less refuses every call.
  return int64_t(x.depth) >= I.maxDepth;
}

// ---------------------------------------------------------------------------
// Metamethod keys

// A metamethod name as two ready-made keys: the upper-case form scripts
// write and the lower-case form native code writes. Never freed, so that
// threads still running at process exit can use them.
struct MetaKey {
  Value up, low;
  std::string_view lowName() const { return low.str(); }
};

extern const MetaKey& kIndex;
extern const MetaKey& kNewIndex;
extern const MetaKey& kCall;
extern const MetaKey& kUnm;
extern const MetaKey& kLen;
extern const MetaKey& kToString;
extern const MetaKey& kEq;
extern const MetaKey& kLt;
extern const MetaKey& kLe;
// Metamethods of the arithmetic operators, indexed by BinOp (boAdd..boConcat).
extern const MetaKey* const kArith[boConcat + 1];

// Puts every metamethod key into a new interpreter's key pool, so that
// metatables written by scripts share the evaluator's key objects.
void seedKeyPool(LTable& pool);
// The pooled string object for the key text of s. A text that the built-in
// table already holds as a key takes that key object, so that calls of
// built-ins compare pointers too.
Value internKey(Interp& I, const Value& s);

// A number for Interp::procsGen never used before, in any interpreter.
uint64_t nextProcsGen();

// ---------------------------------------------------------------------------
// Raw lookups and metatables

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
      const Value& v = t.valAt(size_t(s));
      return v.isNil() ? nullptr : &v;
    }
    default: break;
  }
  int64_t s = t.findSlot(key);
  if (s < 0) return nullptr;
  const Value& v = t.valAt(size_t(s));
  return v.isNil() ? nullptr : &v;
}

// Raw lookup of a string key given as text (no key value at hand).
inline const Value* rawFindStr(const LTable& t, std::string_view key) {
  int64_t s = t.findStr(key);
  if (s < 0) return nullptr;
  const Value& v = t.valAt(size_t(s));
  return v.isNil() ? nullptr : &v;
}

inline LTable* metaOf(const Value& v) {
  if (v.kind == vkTable) return v.t->meta.get();
  if (v.kind == vkUser) return v.u->meta.get();
  return nullptr;
}

// The metamethod of v under k (upper case first), or null.
inline const Value* metaFind(const Value& v, const MetaKey& k) {
  LTable* m = metaOf(v);
  if (!m) return nullptr;
  if (const Value* r = rawFind(*m, k.up)) return r;
  return rawFind(*m, k.low);
}

inline bool isTableOrObject(const Value& v) { return v.kind == vkTable || v.kind == vkUser; }
inline double asDouble(const Value& num) { return num.kind == vkInt ? double(num.i) : num.n; }

// A numeric value made an integer: floats are truncated, NaN gives 0 and
// values beyond the 64-bit range the nearest bound.
inline int64_t intOf(const Value& num) {
  if (num.kind == vkInt) return num.i;
  double d = num.n;
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(d);
}

// ---------------------------------------------------------------------------
// Calls

// Arguments of one call, evaluated in the caller's frame: a few inline
// slots, a heap vector beyond them.
// Invariant: p[0..n) are constructed; `want` bounds the pushes.
struct ArgBuf {
  static constexpr size_t kInline = 6;
  alignas(Value) unsigned char raw[kInline * sizeof(Value)];
  std::vector<Value> big;
  Value* p;
  size_t n = 0;
  static void forget(Value& v) {
    v.kind = vkNil;
    v.i = 0;
  }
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
    KB_ASSERT(n < (big.empty() ? kInline : big.size()));  // within the room `want` made
    if (big.empty())
      new (p + n) Value(std::move(v));
    else
      p[n] = std::move(v);
    ++n;
  }
};

Value invoke(Interp& I, const Value& f, Value* args, size_t n, ValueList* all);
// A native function's call with its own frame on the stack x, which must be
// the calling thread's.
Value callNativeOn(Interp& I, ExecCtx& x, LFunc& fn, Value* args, size_t n, ValueList* all);
Value callScript(Interp& I, LFunc& fn, Value* args, size_t n, bool move, bool& returned);

// Calls a handler and gives its first result.
inline Value call1(Interp& I, const Value& h, std::initializer_list<Value> args) {
  ArgBuf ab(args.size());
  for (const Value& a : args) ab.push(a);
  return invoke(I, h, ab.p, ab.n, nullptr);
}

// The context of a running frame: the one that holds it, else (a frame
// made by a caller of the public entry points) the thread's.
inline ExecCtx& ctxOf(const Frame& fr) { return fr.owner ? *fr.owner : ctx(); }

// Pops the frame pushed by a call, also when an error leaves it.
// Inline: every call passes here, and an out-of-line destructor costs a
// call of its own on each.
struct FramePop {
  ExecCtx& x;
  [[gnu::always_inline]] ~FramePop() { x.pop(); }
};
// The same for a script frame whose locals were reserved in place
// (runInPlace in lang/eval.cpp), which holds no argument list.
struct ScriptFramePop {
  ExecCtx& x;
  Frame& f;
  [[gnu::always_inline]] ~ScriptFramePop() { x.popScript(f); }
};
// The same for a frame of ExecCtx::pushBare.
struct BareFramePop {
  ExecCtx& x;
  Frame& f;
  [[gnu::always_inline]] ~BareFramePop() { x.popBare(f); }
};

[[noreturn]] inline void stopNow() { throw VarnoStop("exécution arrêtée"); }

// ---------------------------------------------------------------------------
// Operations of one module that the others call

// rawToString(a) + rawToString(b), sharing a string operand when the other
// adds nothing (lang/operators.cpp).
Value concatRaw(const Value& a, const Value& b);
// a = concatRaw(a, b) in a's own bytes: a is a text with a single
// reference (the caller's), b anything concatRaw takes.
void appendRaw(Value& a, const Value& b);
// True when v is a text that only its holder references, so that
// appending to it in place is invisible.
inline bool ownedStr(const Value& v) { return v.kind == vkStr && v.s->refs.load(std::memory_order_relaxed) == 1; }
// Calls a's (else b's) metamethod k with (a, b); false when neither has one.
bool tryMetaK(Interp& I, const MetaKey& k, const Value& a, const Value& b, Value& r);
// Any two-operand operator (the slow path of the operator nodes).
Value binop(Interp& I, BinOp op, const Value& x, const Value& y);
// The read chain after a raw miss in the table t, t being the hop-th value
// examined (lang/meta.cpp).
Value indexMiss(Interp& I, const Value& t, const Value& key, int hop);
// A raw write whose table errors (bad key, table full) become run-time
// errors.
void rawSetChecked(LTable& t, const Value& key, const Value& val);

// Global key lookup, by the interned key when the node has one.
inline const Value* findKey(const LTable& t, std::string_view name, const Value& kv) {
  return kv.kind == vkStr ? rawFind(t, kv) : rawFindStr(t, name);
}
inline const Value* findProc(Interp& I, std::string_view name, const Value& kv) { return findKey(*I.procs, name, kv); }

}  // namespace varno::detail
