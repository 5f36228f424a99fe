// Evaluation of expressions and calls: name lookup, the expression nodes,
// the call of any value (script functions in a new frame over locals the
// arguments were evaluated into, natives under a frame of their own,
// tables and objects through __CALL), the call statements, and the
// assignment to a target node.
//
// Invariant: every call pushes exactly one frame and pops it on every way
// out (FramePop); a cache that a call site keeps (the procedure found by
// name while procsGen was unchanged, the last method called) never lets a
// running call lose its function.
#include "lang/code.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/unicase.h"
#include "lang/interp_zones.h"
#include "lang/number_text.h"
#include "lang/table_walk.h"

namespace varno {

using namespace detail;

// ===========================================================================
// Names

namespace detail {

Value lookupNameK(Interp& I, std::string_view name, const Value& kv, uint32_t* hint) {
  if (name == "SESSION") return tableV(I.globals);
  Value z;
  if (zoneFieldByName(I, name, z)) return z;
  if (hint && kv.kind == vkStr) {
    if (const Value* g = hintedFind(*I.globals, kv, *hint)) return *g;
  } else if (const Value* g = findKey(*I.globals, name, kv)) {
    return *g;
  }
  if (const Value* p = findProc(I, name, kv)) return *p;
  if (I.resolver) return I.resolver(I, std::string(name));
  return Value();
}

Value procRefK(Interp& I, std::string_view name, const Value& kv) {
  if (const Value* p = findProc(I, name, kv)) return *p;
  if (const Value* b = findKey(*I.builtins, name, kv)) return *b;
  rtError("procédure inconnue : " + std::string(name));
}

// The call of a name that is no procedure: a callable global of that name,
// else the built-in (found through the call site's slot hint when given).
Value callNotProc(Interp& I, std::string_view name, const Value& kv, Value* args, size_t n, ValueList* all,
                  uint32_t* builtinHint);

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
  return callNotProc(I, name, kv, args, n, all, nullptr);
}

Value callNotProc(Interp& I, std::string_view name, const Value& kv, Value* args, size_t n, ValueList* all,
                  uint32_t* builtinHint) {
  if (const Value* g = findKey(*I.globals, name, kv); g && callable(*g)) {
    Value f = *g;
    return invoke(I, f, args, n, all);
  }
  const Value* b =
      builtinHint && kv.kind == vkStr ? hintedFind(*I.builtins, kv, *builtinHint) : findKey(*I.builtins, name, kv);
  if (b) {
    Value f = *b;
    return invoke(I, f, args, n, all);
  }
  rtError("procédure ou fonction inconnue : " + asciiLower(name));
}

}  // namespace detail

Value aliasField(Interp& I, const std::string& alias, const std::string& field) {
  // M names the memory variables, unless a work area is open under M.
  if (alias == "M" && !zoneAliasOpen(I, alias)) {
    if (field == "SESSION") return tableV(I.globals);
    const Value* g = rawFindStr(*I.globals, field);
    return g ? *g : Value();
  }
  return zoneAliasField(I, alias, field);  // lang/interp_zones.cpp
}

namespace detail {

// Inline: every call evaluates its arguments here.
[[gnu::always_inline]] inline void evalArgsInto(Interp& I, Frame& fr, const std::vector<const CodeExpr*>& list,
                                                ArgBuf& ab) {
  for (const CodeExpr* a : list) {
    if (a->leaf == LeafKind::Local)
      ab.push(fr.locals[a->slot]);
    else if (a->leaf == LeafKind::Const)
      ab.push(a->k);
    else
      ab.push(a->fn(I, fr, *a));
  }
}

// ---------------------------------------------------------------------------
// Expression nodes

Value xConst(Interp&, Frame&, const CodeExpr& n) { return n.k; }
Value xLocal(Interp&, Frame& fr, const CodeExpr& n) { return fr.locals[n.slot]; }
// A global name: the same lookup order as any name, the global found
// through the node's slot hint.
Value xName(Interp& I, Frame&, const CodeExpr& n) { return lookupNameK(I, n.src->text(), n.k, &n.hint); }
Value xProcRef(Interp& I, Frame&, const CodeExpr& n) { return procRefK(I, n.src->text(), n.k); }
Value xField(Interp& I, Frame&, const CodeExpr& n) {
  return aliasField(I, std::string(n.src->a->text()), std::string(n.src->text()));
}

Value xIndex(Interp& I, Frame& fr, const CodeExpr& n) {
  Value t1, t2;
  const Value& o = operand(I, fr, *n.a, t1);
  const Value& k = operand(I, fr, *n.b, t2);
  return index(I, o, k);
}

// The __INDEX handler of the host object o when it is a native that
// describes its lookup (LFunc::indexFn), else null; hinted by the node.
inline const Value* userIndexHandler(const Value& o, const CodeExpr& n) {
  LTable* m = o.u->meta.get();
  if (!m) return nullptr;
  const Value* h = hintedFind(*m, kIndex.up, n.side->hint2);
  if (!h) h = rawFind(*m, kIndex.low);
  return h && h->kind == vkFunc && h->f->indexFn ? h : nullptr;
}

// Whether the property reader the node n cached serves the host object o:
// its metatable is the one the reader was found for, and the tables read
// to find it are unchanged and alive (the watched tables' epoch).
[[gnu::always_inline]] inline bool hostPropertyCached(const Value& o, const CodeExpr& n) {
  return n.side->propEpoch == watchedEpoch() && o.u->meta.get() == n.side->propMeta;
}

// o.k on a host object through the property getter the node cached: the
// getter's frame is the one indexDirect gives the handler.
[[gnu::noinline]] Value readCachedProperty(Interp& I, Frame& fr, const CodeExpr& n, const Value& o) {
  ExecCtx& x = ctxOf(fr);
  if (depthReached(I, x)) rtError(kNativeDepthMessage);
  Frame& f = x.pushBare();
  BareFramePop guard{x, f};
  f.name = n.side->propHandler->name;
  return (*n.side->propGetter)(I, *o.u);
}

// o.k on a host object whose class handler describes its lookup. A
// property's getter, found when the class's method table lacks the key,
// is cached with the object's metatable: while the tables read to find it
// (the metatable, the method table, the property index) are unchanged and
// alive, as the watched tables' epoch tells, objects of that metatable
// reach it without the lookups. The metatable and the handler it holds
// stay the same objects meanwhile, so the node keeps neither.
// o is a local of the caller's frame or its temporary: held.
[[gnu::always_inline]] inline Value readHostField(Interp& I, Frame& fr, const CodeExpr& n, const Value& o,
                                                  const Value& h) {
  LFunc& handler = *h.f;
  if (!indexMethodOf(handler, n.k, n.side->hint3) && handler.indexMethods) {
    LTable* index = nullptr;
    PlainGetter plain = nullptr;
    if (const PropertyGetter* g = addressedGetter(handler, n.k, index, plain)) {
      LTable* m = o.u->meta.get();
      m->watch();
      handler.indexMethods->watch();
      index->watch();
      n.side->propMeta = m;
      if (plain) {
        n.side->propHandler = nullptr;
        n.side->propPlain = plain;
      } else {
        n.side->propHandler = &handler;
        n.side->propGetter = g;
      }
      n.side->propEpoch = watchedEpoch();
    }
  }
  return indexDirect(I, handler, o, n.k, n.side->hint3, true, &ctxOf(fr));
}

// o.nom for the value o (held by the caller).
[[gnu::noinline]] Value indexKeyOf(Interp& I, Frame& fr, const CodeExpr& n, const Value& o) {
  if (o.kind == vkTable) {
    if (const Value* v = hintedFind(*o.t, n.k, n.hint)) return *v;
    if (!o.t->meta) return Value();
    return indexMiss(I, o, n.k, 0);
  }
  if (o.kind == vkUser) {
    if (hostPropertyCached(o, n)) {
      if (!n.side->propHandler) return n.side->propPlain(*o.u);
      return readCachedProperty(I, fr, n, o);
    }
    if (const Value* h = userIndexHandler(o, n)) return readHostField(I, fr, n, o, *h);
  }
  return index(I, o, n.k);
}

// t.nom: a constant string key. A local's table found by the slot hint
// and a local's object whose plain getter the site cached are read here;
// the rest is indexKeyOf's, so that this keeps a small frame.
Value xIndexKey(Interp& I, Frame& fr, const CodeExpr& n) {
  if (n.a->leaf == LeafKind::Local) {
    const Value& o = fr.locals[n.a->slot];
    if (o.kind == vkTable) {
      const HashPart* p = o.t->hp;
      if (p && n.hint < p->used) {
        const HashEntry& e = p->entries()[n.hint];
        if (e.key.kind == vkStr && e.key.s == n.k.s && !e.val.isNil()) return e.val;
      }
    } else if (o.kind == vkUser && hostPropertyCached(o, n) && !n.side->propHandler) {
      return n.side->propPlain(*o.u);
    }
    return indexKeyOf(I, fr, n, o);
  }
  Value t1;
  return indexKeyOf(I, fr, n, operand(I, fr, *n.a, t1));
}

template <Shape SHAPE>
[[gnu::always_inline]] inline const Value& leftOf(Interp& I, Frame& fr, const CodeExpr& n, Value& tmp) {
  if constexpr (SHAPE == Shape::Any) {
    return operand(I, fr, *n.a, tmp);
  } else if constexpr (SHAPE == Shape::NodeNode) {
    new (&tmp) Value(n.a->fn(I, fr, *n.a));  // tmp is nil: nothing to release
    return tmp;
  } else {
    return fr.locals[n.slot];
  }
}

template <Shape SHAPE>
[[gnu::always_inline]] inline const Value& rightOf(Interp& I, Frame& fr, const CodeExpr& n, Value& tmp) {
  if constexpr (SHAPE == Shape::Any) {
    return operand(I, fr, *n.b, tmp);
  } else if constexpr (SHAPE == Shape::NodeNode) {
    new (&tmp) Value(n.b->fn(I, fr, *n.b));
    return tmp;
  } else if constexpr (SHAPE == Shape::LocalConst)
    return n.k;
  else
    return fr.locals[n.slot2];
}

template <int OP, Shape SHAPE>
Value xBin(Interp& I, Frame& fr, const CodeExpr& n) {
  Value t1, t2;
  const Value& x = leftOf<SHAPE>(I, fr, n, t1);
  const Value& y = rightOf<SHAPE>(I, fr, n, t2);
  if (x.kind == vkInt && y.kind == vkInt) {
    switch (OP) {
      case boAdd: return intV(wrapAdd(x.i, y.i));
      case boSub: return intV(wrapSub(x.i, y.i));
      case boMul: return intV(wrapMul(x.i, y.i));
      case boMod:
        // The floored remainder, as arith gives it; a zero or -1 divisor
        // (an error, or the one remainder that would trap) goes there.
        if (y.i > 0) {
          int64_t r = x.i % y.i;
          return intV(r < 0 ? r + y.i : r);
        }
        break;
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
    if ((x.kind == vkStr && y.kind <= vkStr) || (y.kind == vkStr && x.kind <= vkStr)) {
      // A left operand that is a fresh text of our own (the result of the
      // previous `+` of a chain) takes the right one in place.
      if (&x == &t1 && ownedStr(t1)) {
        appendRaw(t1, y);
        return t1;
      }
      return concatRaw(x, y);
    }
  }
  return binop(I, BinOp(OP), x, y);
}

// A comparison used as a condition gives its truth directly.
template <int OP, Shape SHAPE>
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
  if constexpr (OP == boEq || OP == boNe) {
    // Values of different kinds, one of them nil, are never equal and ask
    // no metamethod (__EQ only joins two tables or two objects).
    if (x.kind != y.kind && (x.kind == vkNil || y.kind == vkNil)) return OP == boNe;
  }
  return truthy(binop(I, BinOp(OP), x, y));
}

template <bool NE>
bool tNil(Interp& I, Frame& fr, const CodeExpr& n) {
  Value t;
  return (operand(I, fr, *n.a, t).kind == vkNil) != NE;
}
template bool tNil<false>(Interp&, Frame&, const CodeExpr&);
template bool tNil<true>(Interp&, Frame&, const CodeExpr&);

bool tValue(Interp& I, Frame& fr, const CodeExpr& n) {
  if (n.leaf == LeafKind::Local) return truthy(fr.locals[n.slot]);
  if (n.leaf == LeafKind::Const) return truthy(n.k);
  return truthy(n.fn(I, fr, n));
}

template <Shape SHAPE, size_t... OPS>
constexpr std::array<XFn, sizeof...(OPS)> binTable(std::index_sequence<OPS...>) {
  return {xBin<int(OPS), SHAPE>...};
}
template <Shape SHAPE, size_t... OPS>
constexpr std::array<TFn, sizeof...(OPS)> cmpTable(std::index_sequence<OPS...>) {
  return {tCmp<int(OPS), SHAPE>...};
}
using AllOps = std::make_index_sequence<boIn + 1>;
const std::array<XFn, boIn + 1> binFns[4] = {binTable<Shape::Any>(AllOps()), binTable<Shape::LocalConst>(AllOps()),
                                             binTable<Shape::LocalLocal>(AllOps()),
                                             binTable<Shape::NodeNode>(AllOps())};
const std::array<TFn, boIn + 1> cmpFns[4] = {cmpTable<Shape::Any>(AllOps()), cmpTable<Shape::LocalConst>(AllOps()),
                                             cmpTable<Shape::LocalLocal>(AllOps()),
                                             cmpTable<Shape::NodeNode>(AllOps())};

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
  for (const CodeExpr* k : *n.keys)
    if (!k) ++npos;
  // The keyed items are known here: size the hash part once for them
  // instead of regrowing it item by item.
  Ref<LTable> t = newLTableWithKeys(int64_t(npos), n.keys->size() - npos);
  int64_t counter = 1;
  for (size_t i = 0; i < n.list.size(); ++i) {
    if (const CodeExpr* kn = (*n.keys)[i]) {
      Value tk;
      const Value& k = operand(I, fr, *kn, tk);
      if (k.isNil()) rtError("clef de table nulle");
      Value v = evalX(I, fr, *n.list[i]);
      // A text key met for the first time (the usual record) takes the
      // next slot, its value moved in; the rest goes through the checks.
      if (k.kind == vkStr && !v.isNil() && t->findStrKey(k.s) < 0) {
        t->appendSlot(k, std::move(v));
        ++t->live;
      } else {
        rawSetChecked(*t, k, v);
      }
    } else {
      Value v = evalX(I, fr, *n.list[i]);
      if (!v.isNil()) rawSet(*t, intV(counter), v);
      ++counter;
    }
  }
  return tableV(std::move(t));
}

// f(...) where f is a global name: the procedure found is cached until
// procs changes; everything else goes through callNameK.

// Whether a call of `code` with n arguments can evaluate them straight into
// the callee's locals: each argument has a parameter slot, and the callee
// does not keep its whole argument list.
inline bool inPlace(const Code& code, size_t n) { return n <= code.inPlaceArgs; }

// Reserves the callee's locals and evaluates into them `self` (when given)
// followed by the argument nodes. LENT: the first slot is left nil for the
// caller to lend its receiver (see callMethodLent), the arguments go after
// it. Inlined, with runInPlace, into the call nodes: calls are the
// evaluator's hottest path.
template <bool LENT = false>
[[gnu::always_inline]] inline Value* argsInPlace(Interp& I, Frame& fr, ExecCtx& x, const Code& code, Value* self,
                                                 const std::vector<const CodeExpr*>& args, size_t& markSeg,
                                                 size_t& markUsed) {
  size_t nl = size_t(code.proto->nlocals);
  Value* L = x.reserve(nl, markSeg, markUsed);
  size_t i = LENT ? 1 : 0;
  if (self) new (&L[i++]) Value(std::move(*self));  // L holds nils: nothing to release
  for (const CodeExpr* a : args) {
    if (a->leaf == LeafKind::Local) {
      new (&L[i]) Value(fr.locals[a->slot]);
    } else if (a->leaf == LeafKind::Const) {
      new (&L[i]) Value(a->k);
    } else if (a->localStep && fr.locals[a->slot].kind == vkInt) {
      new (&L[i]) Value(intV(wrapAdd(fr.locals[a->slot].i, a->step)));
    } else {
      // Only a node can fail. A handler rather than a guard object: the
      // call that succeeds pays nothing for it.
      try {
        new (&L[i]) Value(a->fn(I, fr, *a));
      } catch (...) {
        x.release(L, nl, markSeg, markUsed);
        throw;
      }
    }
    ++i;
  }
  return L;
}

// Pops a frame whose first LENT locals hold lent values (a receiver, a
// comparator's pair): their bits are dropped unreleased (the body never
// wrote those slots), then the frame is popped as any script frame.
template <int LENT>
struct LentFramePop {
  ExecCtx& x;
  Frame& f;
  [[gnu::always_inline]] ~LentFramePop() {
    for (int i = 0; i < LENT; ++i) ArgBuf::forget(f.locals[i]);
    x.popScript(f);
  }
};

// Runs compiled code over locals already reserved and filled (LENT: the
// first so many of them lent, see callMethodLent and Caller2).
template <int LENT = 0>
[[gnu::always_inline]] inline Value runInPlace(Interp& I, ExecCtx& x, LFunc& fn, const Code& code, Value* L,
                                               size_t markSeg, size_t markUsed, bool& returned) {
  const Proto& p = *code.proto;
  size_t nl = size_t(p.nlocals);
  if (depthReached(I, x)) {
    for (int i = 0; i < LENT; ++i) ArgBuf::forget(L[i]);
    x.release(L, nl, markSeg, markUsed);
    rtError(kDepthMessage);
  }
  Frame& f = x.pushReserved(L, nl, markSeg, markUsed);
  std::conditional_t<LENT != 0, LentFramePop<LENT>, ScriptFramePop> guard{x, f};
  f.proto = &p;
  f.name = fn.name;
  f.line = p.line;
  ExecSignal sig = runBlock(I, f, code.body);
  returned = sig == esReturn;
  return returned ? std::move(f.result) : Value();
}

// The rest of callByName: a name looked up again, a built-in, a global, or
// arguments that do not go in place. Out of line, so that the common call
// below keeps a small frame.
[[gnu::noinline]] Value callByNameSlow(Interp& I, Frame& fr, const CodeExpr& n, ValueList* all);
// The arguments, evaluated into the callee's locals L, changed the
// procedures: the name is looked up again and called with them.
[[gnu::noinline]] Value callByNameAgain(Interp& I, ExecCtx& x, const CodeExpr& n, Value* L, size_t ms, size_t mu,
                                        ValueList* all);

// Inlined into the call node itself, so that a call costs no extra hop.
[[gnu::always_inline]] inline Value callByName(Interp& I, Frame& fr, const CodeExpr& n, ValueList* all) {
  bool returned;
  if (n.gen == I.procsGen && n.calleeInPlace) {
    ExecCtx& x = ctxOf(fr);
    size_t ms, mu;
    Value* L = argsInPlace(I, fr, x, *n.calleeCode, nullptr, n.list, ms, mu);
    if (n.gen == I.procsGen) {
      Value r = runInPlace(I, x, *n.callee, *n.calleeCode, L, ms, mu, returned);
      if (all && returned) all->push_back(r);
      return r;
    }
    return callByNameAgain(I, x, n, L, ms, mu, all);
  }
  return callByNameSlow(I, fr, n, all);
}

Value callByNameAgain(Interp& I, ExecCtx& x, const CodeExpr& n, Value* L, size_t ms, size_t mu, ValueList* all) {
  ArgBuf ab(n.list.size());
  for (size_t i = 0; i < n.list.size(); ++i) ab.push(std::move(L[i]));
  x.release(L, size_t(n.calleeCode->proto->nlocals), ms, mu);
  return callNameK(I, n.src->a->text(), n.k, ab.p, ab.n, all);
}

Value callByNameSlow(Interp& I, Frame& fr, const CodeExpr& n, ValueList* all) {
  bool returned;
  ArgBuf ab(n.list.size());
  evalArgsInto(I, fr, n.list, ab);
  if (n.gen != I.procsGen) {
    const Value* p = findProc(I, n.src->a->text(), n.k);
    if (p && (p->kind != vkFunc || p->f->native || !p->f->proto))
      return callNameK(I, n.src->a->text(), n.k, ab.p, ab.n, all);
    n.callee = p ? p->f : nullptr;
    n.calleeCode = p ? &codeOf(I, *p->f) : nullptr;
    n.calleeInPlace = p && inPlace(*n.calleeCode, n.list.size());
    n.gen = I.procsGen;
  }
  // No procedure of this name while procs is unchanged: a global or a
  // built-in, without looking the procedures up again.
  if (!n.callee) return callNotProc(I, n.src->a->text(), n.k, ab.p, ab.n, all, &n.hint);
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

// The method of the host object o named n.k when its class's __INDEX
// handler describes its lookup and its method table holds the name, found
// through the node's slot hints; else null (methodOf then decides).
[[gnu::always_inline]] inline const Value* userMethodHinted(const Value& o, const CodeExpr& n) {
  LTable* m = o.u->meta.get();
  if (!m) return nullptr;
  const Value* h = hintedFind(*m, kIndex.up, n.side->hint2);
  if (!h || h->kind != vkFunc || !h->f->indexFn || !h->f->indexMethods) return nullptr;
  // A method call expects a hit: the slot hint straight away, without
  // indexMethodOf's test for a property's miss first.
  return hintedFind(*h->f->indexMethods, n.k, n.side->hint3);
}

// Notes that objects of recv's metatable find n.side->lastMethod through the
// metatable's __INDEX handler and its method table (userMethodHinted just
// found it there): both are watched from now on.
[[gnu::noinline]] void noteHostMethod(const Value& recv, const CodeExpr& n) {
  LTable* m = recv.u->meta.get();
  const Value* h = hintedFind(*m, kIndex.up, n.side->hint2);
  m->watch();
  h->f->indexMethods->watch();
  n.side->methMeta = m;
  n.side->methEpoch = watchedEpoch();
}

// The method of o named n.k: o's own key first, then the usual chain,
// with the common case (a table whose metatable's __INDEX is a table of
// methods) answered from slot hints. Points into a table (valid until
// script code runs) or at tmp.
const Value* methodOf(Interp& I, const Value& o, const CodeExpr& n, Value& tmp) {
  static const Value nil;
  if (o.kind == vkUser) {
    if (const Value* h = userIndexHandler(o, n)) {
      if (const Value* v = indexMethodOf(*h->f, n.k, n.side->hint3)) return v;
      tmp = indexDirect(I, *h->f, o, n.k, n.side->hint3, true, nullptr);  // o: the caller's own copy
      return &tmp;
    }
  }
  if (o.kind != vkTable) {
    tmp = index(I, o, n.k);
    return &tmp;
  }
  const LTable& t = *o.t;
  if (!surelyAbsent(t, n.k.s))
    if (const Value* v = hintedFind(t, n.k, n.hint)) return v;
  LTable* m = t.meta.get();
  if (!m) return &nil;
  const Value* h = hintedFind(*m, kIndex.up, n.side->hint2);
  if (!h) h = rawFind(*m, kIndex.low);
  if (h && h->kind == vkTable) {
    if (const Value* v = hintedFind(*h->t, n.k, n.side->hint3)) return v;
    if (!h->t->meta) return &nil;
    tmp = indexMiss(I, *h, n.k, 1);
  } else {
    tmp = indexMiss(I, o, n.k, 0);
  }
  return &tmp;
}

// A native method on a receiver that the calling frame holds (so it is
// passed as a bit copy without a reference of its own). Defined with the
// native calls below.
Value callNativeMethod(Interp& I, Frame& fr, ExecCtx& x, const CodeExpr& n, LFunc& fn, const Value& recv,
                       ValueList* all);

struct BusyGuard {
  uint32_t& busy;
  explicit BusyGuard(uint32_t& b) : busy(b) { ++busy; }
  ~BusyGuard() { --busy; }
};

// The call of the method *mp (pointing into a table or at tmp) found for
// the receiver o.
Value callMethodOf(Interp& I, Frame& fr, const CodeExpr& n, ValueList* all, Value o, const Value* mp);

// A method call on an object in a local of this frame, the usual receiver:
// only this frame's statements write its locals, and none runs before the
// call returns, so a native method gets the object without a reference of
// its own (two atomic operations less per call).
Value callUserMethod(Interp& I, Frame& fr, const CodeExpr& n, ValueList* all, const Value& recv, const Value* mp);

// The script method this node called last (and compiled), on a receiver
// in a local of the calling frame, when the method's body never writes its
// receiver's slot (Code::firstKept): the receiver's bits go into that slot
// without a reference of their own and leave it unreleased, as a native
// method gets its receiver (two atomic operations less per call). Only the
// calling frame's statements write its locals, and none runs before the
// call returns, so the caller's reference outlives the call.
[[gnu::noinline]] Value callMethodLent(Interp& I, Frame& fr, const CodeExpr& n, ValueList* all, const Value& recv) {
  LFunc& fn = *n.side->lastMethod.f;  // kept alive by the node (see callMethodOf)
  BusyGuard busy(n.side->busy);
  ExecCtx& x = ctxOf(fr);
  size_t ms, mu;
  Value* L = argsInPlace<true>(I, fr, x, *n.side->lastCode, nullptr, n.list, ms, mu);
  // After the arguments: a failed one releases the locals, this one nil.
  L[0].kind = recv.kind;
  L[0].i = recv.i;
  bool returned;
  Value r = runInPlace<1>(I, x, fn, *n.side->lastCode, L, ms, mu, returned);
  if (all && returned) all->push_back(r);
  return r;
}

// Whether the host object recv's metatable finds the native method the
// call node n called last, while the tables read to find it are unchanged
// and alive (the watched tables' epoch): that method is then called with
// no lookup at all (the node's cached value keeps it alive for the call).
[[gnu::always_inline]] inline bool hostMethodCached(const Value& recv, const CodeExpr& n) {
  return n.side->methEpoch == watchedEpoch() && recv.u->meta.get() == n.side->methMeta;
}

// The receiver of the method call n when it is a host object in a local
// of this frame for which hostMethodCached holds, else null.
[[gnu::always_inline]] inline const Value* cachedHostReceiver(Frame& fr, const CodeExpr& n) {
  if (n.a->leaf != LeafKind::Local) return nullptr;
  const Value& recv = fr.locals[n.a->slot];
  return recv.kind == vkUser && hostMethodCached(recv, n) ? &recv : nullptr;
}

// Inline into its three callers (the method call expression first).
[[gnu::always_inline]] inline Value callMethod(Interp& I, Frame& fr, const CodeExpr& n, ValueList* all) {
  if (n.a->leaf == LeafKind::Local && fr.locals[n.a->slot].kind == vkUser) {
    const Value& recv = fr.locals[n.a->slot];
    if (hostMethodCached(recv, n)) {
      BusyGuard busy(n.side->busy);
      return callNativeMethod(I, fr, ctxOf(fr), n, *n.side->lastMethod.f, recv, all);
    }
    const Value* mp = userMethodHinted(recv, n);
    // The same method found again by the slot hints.
    if (mp && mp->kind == vkFunc && n.side->lastMethod.kind == vkFunc && n.side->lastMethod.f == mp->f &&
        mp->f->native) {
      noteHostMethod(recv, n);
      BusyGuard busy(n.side->busy);
      return callNativeMethod(I, fr, ctxOf(fr), n, *mp->f, recv, all);
    }
    return callUserMethod(I, fr, n, all, recv, mp);
  }
  // A table in a local (the usual receiver of a script method): read in
  // its slot, lent to the method this node called last when that method
  // allows it, else copied.
  if (n.a->leaf == LeafKind::Local) {
    const Value& o = fr.locals[n.a->slot];
    Value tmp;
    const Value* mp = methodOf(I, o, n, tmp);
    if (mp->kind == vkFunc && n.side->lastMethod.kind == vkFunc && n.side->lastMethod.f == mp->f && n.side->lastCode &&
        n.side->lastCode->firstKept && inPlace(*n.side->lastCode, n.list.size() + 1))
      return callMethodLent(I, fr, n, all, o);
    return callMethodOf(I, fr, n, all, o, mp);
  }
  Value o = evalX(I, fr, *n.a);
  Value tmp;
  const Value* mp = methodOf(I, o, n, tmp);
  return callMethodOf(I, fr, n, all, std::move(o), mp);
}

Value callUserMethod(Interp& I, Frame& fr, const CodeExpr& n, ValueList* all, const Value& recv, const Value* mp) {
  Value tmp;
  if (!mp) mp = methodOf(I, recv, n, tmp);
  if (mp->kind == vkFunc && mp->f->native) {
    // The node's cached method keeps the function alive for the call (it
    // is replaced only while no call through the node runs); a copy does
    // when another one runs here meanwhile.
    LFunc& fn = *mp->f;
    Value keep;
    if (n.side->lastMethod.kind != vkFunc || n.side->lastMethod.f != &fn) {
      if (n.side->busy == 0) {
        n.side->lastMethod = *mp;
        n.side->lastCode = nullptr;
        n.side->methEpoch = 0;
      } else {
        keep = *mp;
      }
    }
    BusyGuard busy(n.side->busy);
    return callNativeMethod(I, fr, ctxOf(fr), n, fn, recv, all);
  }
  if (mp == &tmp) {
    Value found = std::move(tmp);
    return callMethodOf(I, fr, n, all, recv, &found);
  }
  return callMethodOf(I, fr, n, all, recv, mp);
}

Value callMethodOf(Interp& I, Frame& fr, const CodeExpr& n, ValueList* all, Value o, const Value* mp) {
  if (mp->isNil()) rtError("méthode inconnue : " + asciiLower(std::string(n.src->text())));
  bool returned;
  if (mp->kind == vkFunc && !mp->f->native && mp->f->proto) {
    if ((n.side->lastMethod.kind != vkFunc || n.side->lastMethod.f != mp->f)) {
      if (n.side->busy == 0) {
        n.side->lastCode = &codeOf(I, *mp->f);
        n.side->lastMethod = *mp;
        n.side->methEpoch = 0;
      } else {
        // Another method through a node whose cached one is running.
        Value m = *mp;
        ArgBuf ab(n.list.size() + 1);
        ab.push(std::move(o));
        evalArgsInto(I, fr, n.list, ab);
        return invoke(I, m, ab.p, ab.n, all);
      }
    }
    LFunc& fn = *n.side->lastMethod.f;
    BusyGuard busy(n.side->busy);
    if (inPlace(*n.side->lastCode, n.list.size() + 1)) {
      ExecCtx& x = ctxOf(fr);
      size_t ms, mu;
      Value* L = argsInPlace(I, fr, x, *n.side->lastCode, &o, n.list, ms, mu);
      if (!all) return runInPlace(I, x, fn, *n.side->lastCode, L, ms, mu, returned);
      Value r = runInPlace(I, x, fn, *n.side->lastCode, L, ms, mu, returned);
      if (returned) all->push_back(r);
      return r;
    }
    ArgBuf ab(n.list.size() + 1);
    ab.push(std::move(o));
    evalArgsInto(I, fr, n.list, ab);
    Value r = runCode(I, fn, *n.side->lastCode, ab.p, ab.n, true, returned);
    if (all && returned) all->push_back(r);
    return r;
  }
  Value m = *mp;
  ArgBuf ab(n.list.size() + 1);
  ab.push(std::move(o));
  evalArgsInto(I, fr, n.list, ab);
  // A native method (the usual one of an object) on this frame's stack,
  // without the thread-local lookup.
  if (m.kind == vkFunc && m.f->native) return callNativeOn(I, ctxOf(fr), *m.f, ab.p, ab.n, all);
  return invoke(I, m, ab.p, ab.n, all);
}

Value xCallName(Interp& I, Frame& fr, const CodeExpr& n) { return callByName(I, fr, n, nullptr); }
Value xCallLocal(Interp& I, Frame& fr, const CodeExpr& n) { return callByLocal(I, fr, n, nullptr); }
Value xCallValue(Interp& I, Frame& fr, const CodeExpr& n) { return callByValue(I, fr, n, nullptr); }
Value xMethod(Interp& I, Frame& fr, const CodeExpr& n) { return callMethod(I, fr, n, nullptr); }

// o:m(...) = nul (NE: <> nul), the test of a loop over an object's items:
// the call made here rather than through the method node's own function.
template <bool NE>
bool tMethodNil(Interp& I, Frame& fr, const CodeExpr& n) {
  const CodeExpr& call = *n.a;
  // The cached native inline; any other call through the node's own
  // function, so that this one keeps a small frame.
  if (const Value* recv = cachedHostReceiver(fr, call)) {
    BusyGuard busy(call.side->busy);
    return (callNativeMethod(I, fr, ctxOf(fr), call, *call.side->lastMethod.f, *recv, nullptr).kind == vkNil) != NE;
  }
  return (xMethod(I, fr, call).kind == vkNil) != NE;
}
template bool tMethodNil<false>(Interp&, Frame&, const CodeExpr&);
template bool tMethodNil<true>(Interp&, Frame&, const CodeExpr&);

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
      beforeChange(t);
      setValue(t.arr[pos], val);
      return;
    }
    if (pos == t.arr.size() && !t.meta && t.live == 0) {
      beforeChange(t);
      t.arr.push_back(val);
      return;
    }
  }
  if (o.kind == vkTable && key.kind == vkStr && !val.isNil()) {
    LTable& t = *o.t;
    uint32_t h = hint;
    if (h < t.slotCount() && t.keyAt(h).kind == vkStr && t.keyAt(h).s == key.s && !t.valAt(h).isNil()) {
      beforeChange(t);
      setValue(t.valAt(h), val);
      return;
    }
    int64_t s = t.findStrKey(key.s);
    if (s >= 0 && !t.valAt(size_t(s)).isNil()) {
      hint = uint32_t(s);
      beforeChange(t);
      t.valAt(size_t(s)) = val;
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
      if (t.src->text() == "SESSION") rtError("la table SESSION ne peut pas être remplacée");
      // A global that is set already takes the new value in its slot (a
      // nil value goes the usual way, which keeps the table's count).
      if (t.k.kind == vkStr && !val.isNil()) {
        if (const Value* g = hintedFind(*I.globals, t.k, t.hint)) {
          beforeChange(*I.globals);
          *const_cast<Value*>(g) = val;
          return;
        }
      }
      rawSetChecked(*I.globals, t.k, val);
      return;
    case ekLocal: fr.locals[t.slot] = val; return;
    default: rtError("cible d'affectation invalide");
  }
}

// ---------------------------------------------------------------------------
// Call statements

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

// ---------------------------------------------------------------------------
// Running compiled code

Value runCode(Interp& I, LFunc& fn, Code& code, Value* args, size_t n, bool move, bool& returned) {
  ExecCtx& x = ctx();
  if (depthReached(I, x)) rtError(kDepthMessage);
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

}  // namespace detail

// ===========================================================================
// Calls of any value

bool callable(const Value& v) {
  if (v.kind == vkFunc) return true;
  return isTableOrObject(v) && metaFind(v, kCall) != nullptr;
}

namespace detail {

namespace {
// Drops the bits of a borrowed first argument (a receiver the calling frame
// holds, copied without a reference) from a native frame's list before the
// frame lets its values go.
struct ForgetBorrowed {
  ValueList& args;
  ~ForgetBorrowed() {
    if (!args.empty()) {
      args[0].kind = vkNil;
      args[0].i = 0;
    }
  }
};
}  // namespace

// The call of the native fn in its frame f, the stack's top, whose argument
// list is filled.
[[gnu::always_inline]] inline Value runNativeIn(Interp& I, Frame& f, LFunc& fn, ValueList* all) {
  if (fn.single) {
    Value r = fn.single(I, f.varargs);
    if (all) {
      all->clear();
      all->push_back(r);
    }
    return r;
  }
  ValueList res = fn.nfn(I, f.varargs);
  if (res.empty()) return Value();
  if (!all) return std::move(res[0]);
  Value r = res[0];
  *all = std::move(res);
  return r;
}

// A native call on the stack x (the calling thread's).
Value callNativeOn(Interp& I, ExecCtx& x, LFunc& fn, Value* args, size_t n, ValueList* all) {
  if (depthReached(I, x)) rtError(kNativeDepthMessage);
  Frame& f = x.push();
  FramePop guard{x};
  f.name = fn.name;
  // The arguments go into the frame's own list, whose room a frame kept for
  // reuse still has: a native call then allocates no argument list.
  f.varargs.assign(std::make_move_iterator(args), std::make_move_iterator(args + n));
  return runNativeIn(I, f, fn, all);
}

namespace {
// Pops a native method's frame (no locals, no result): its argument list
// is emptied in place, keeping its room, the receiver's borrowed bits
// first dropped without a release.
struct NativeMethodFramePop {
  ExecCtx& x;
  Frame& f;
  [[gnu::always_inline]] ~NativeMethodFramePop() {
    --x.depth;
    ValueList& list = f.varargs;
    if (list.empty()) return;
    list[0].kind = vkNil;
    list[0].i = 0;
    do list.pop_back();
    while (!list.empty());
  }
};

// A native method call while another one runs through the same node (a
// recursion, a task): the receiver and the arguments go straight into the
// list the native's frame will hold (lent by that frame, see
// ExecCtx::takeSpareArgs): no buffer filled, then moved. The receiver's
// bits are dropped from the list, without a release, on every way out.
[[gnu::noinline]] Value callNativeMethodLent(Interp& I, Frame& fr, ExecCtx& x, const CodeExpr& n, LFunc& fn,
                                             const Value& recv, ValueList* all) {
  ValueList list;
  x.takeSpareArgs(list);  // empty: every pop clears its frame's list
  ForgetBorrowed forgetOwn{list};
  list.emplace_back();
  list[0].kind = recv.kind;
  list[0].i = recv.i;
  // emplace_back: inlined here, where push_back of a copy is a call.
  for (const CodeExpr* a : n.list) {
    if (a->leaf == LeafKind::Local)
      list.emplace_back(fr.locals[a->slot]);
    else if (a->leaf == LeafKind::Const)
      list.emplace_back(a->k);
    else
      list.emplace_back(a->fn(I, fr, *a));
  }
  if (depthReached(I, x)) rtError(kNativeDepthMessage);
  Frame& f = x.pushBare();
  NativeMethodFramePop guard{x, f};
  f.name = fn.name;
  f.varargs.swap(list);  // list now holds the frame's former, empty one
  return runNativeIn(I, f, fn, all);
}

// Leaves the node's argument list holding no counted value once the
// native has returned or failed: the receiver's borrowed bits dropped
// without a release, the counted ones of the `filled` arguments after it
// released. Nils, booleans and numbers stay: they hold nothing, and the
// next call writes over them.
struct NodeArgsClear {
  Value* v;
  size_t filled = 1;
  [[gnu::always_inline]] ~NodeArgsClear() {
    v[0].kind = vkNil;
    v[0].i = 0;
    for (size_t i = 1; i < filled; ++i)
      if (v[i].kind >= vkStr) [[unlikely]] {
        Value dropped(std::move(v[i]));  // leaves nil behind
      }
  }
};
}  // namespace

// A native method on a receiver that the calling frame holds: the receiver
// (its bits, without a reference of their own) and the arguments are
// written in place into the node's own list, which the native reads; its
// frame has no locals and no list of its own. The caller counts this call
// in n.side->busy.
Value callNativeMethod(Interp& I, Frame& fr, ExecCtx& x, const CodeExpr& n, LFunc& fn, const Value& recv,
                       ValueList* all) {
  if (n.side->busy != 1) [[unlikely]]
    return callNativeMethodLent(I, fr, x, n, fn, recv, all);
  ValueList& list = n.side->nativeArgs;
  // Sized by the node's first call, and never again: only this writes it.
  if (list.empty()) [[unlikely]]
    list.resize(n.list.size() + 1);
  NodeArgsClear clear{list.data()};
  Value* v = clear.v;
  v[0].kind = recv.kind;
  v[0].i = recv.i;
  // Each slot holds no counted value: a value is constructed over it. A
  // call among the arguments that comes back through this node finds it
  // busy.
  for (const CodeExpr* a : n.list) {
    Value* slot = v + clear.filled;
    if (a->leaf == LeafKind::Local)
      new (slot) Value(fr.locals[a->slot]);
    else if (a->leaf == LeafKind::Const)
      new (slot) Value(a->k);
    else
      new (slot) Value(a->fn(I, fr, *a));
    ++clear.filled;
  }
  if (depthReached(I, x)) rtError(kNativeDepthMessage);
  Frame& f = x.pushBare();
  BareFramePop guard{x, f};
  f.name = fn.name;
  if (fn.single) {
    if (!all) return fn.single(I, list);  // made in the caller's result
    Value r = fn.single(I, list);
    all->clear();
    all->push_back(r);
    return r;
  }
  ValueList res = fn.nfn(I, list);
  if (res.empty()) return Value();
  if (!all) return std::move(res[0]);
  Value r = res[0];
  *all = std::move(res);
  return r;
}

Value callNative(Interp& I, LFunc& fn, Value* args, size_t n, ValueList* all) {
  return callNativeOn(I, ctx(), fn, args, n, all);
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
  // kMetaChainLimit links, so that a table that is its own __CALL fails instead of
  // exhausting the stack.
  std::vector<Value> list(std::make_move_iterator(args), std::make_move_iterator(args + n));
  Value cur = f;
  for (int hop = 0; hop < kMetaChainLimit; ++hop) {
    const Value* h = isTableOrObject(cur) ? metaFind(cur, kCall) : nullptr;
    if (!h) rtError(std::string("appel impossible d'une valeur de type ") + typeName(cur));
    Value handler = *h;
    list.insert(list.begin(), std::move(cur));
    if (handler.kind == vkFunc) return invoke(I, handler, list.data(), list.size(), all);
    cur = std::move(handler);
  }
  rtError("__call : chaîne de métatables trop longue (cycle ?)");
}

}  // namespace detail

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

namespace {
// a and b into the first two slots of a frame's locals, lent: their bits
// without references of their own (the caller holds the values).
inline void lendPair(Value* L, const Value& a, const Value& b) {
  L[0].kind = a.kind;
  L[0].i = a.i;
  L[1].kind = b.kind;
  L[1].i = b.i;
}
}  // namespace

Caller2::Caller2(Interp& ctx, const Value& f) : ctx_(ctx), f_(f) {
  if (f.kind == vkFunc && !f.f->native) {
    code_ = &detail::codeOf(ctx, *f.f);
    x_ = &varno::ctx();
    if (code_->pairKept && code_->body.size() == 1 && code_->body[0]->fn == detail::sReturn && code_->body[0]->x[0])
      ret_ = code_->body[0];
  }
}

bool Caller2::before(const Value& a, const Value& b) const {
  if (!ret_) return truthy((*this)(a, b));
  // A procedure that is one `retourner e` (the usual comparator): its
  // statement runs as runBlock would run it, hook and stop test included,
  // and only the truth of e is asked of its node, as a condition asks it;
  // the value itself is never made. a and b are lent, as below.
  const detail::CodeStmt& s = *ret_;
  const detail::CodeExpr& e = *s.x[0];
  const Proto& p = *code_->proto;
  const size_t nl = size_t(p.nlocals);
  size_t ms, mu;
  Value* L = x_->reserve(nl, ms, mu);
  lendPair(L, a, b);
  if (depthReached(ctx_, *x_)) {
    ArgBuf::forget(L[0]);
    ArgBuf::forget(L[1]);
    x_->release(L, nl, ms, mu);
    rtError(kDepthMessage);
  }
  Frame& f = x_->pushReserved(L, nl, ms, mu);
  detail::LentFramePop<2> guard{*x_, f};
  f.proto = &p;
  f.name = f_.f->name;
  detail::enterStmt(ctx_, f, s);
  return e.test(ctx_, f, e);
}

Value Caller2::operator()(const Value& a, const Value& b) const {
  if (!code_) return first(call(ctx_, f_, {a, b}));
  bool returned;
  if (code_->pairKept) {
    // The caller holds a and b for the whole call (trier's own list), and
    // the procedure never writes its two parameters' slots: their bits go
    // there without references of their own, as a method's receiver does
    // (see callMethodLent); four atomic operations less per comparison.
    size_t ms, mu;
    Value* L = x_->reserve(size_t(code_->proto->nlocals), ms, mu);
    lendPair(L, a, b);
    return detail::runInPlace<2>(ctx_, *x_, *f_.f, *code_, L, ms, mu, returned);
  }
  Value args[2] = {a, b};
  Value r = detail::runCode(ctx_, *f_.f, *code_, args, 2, true, returned);
  return returned ? r : Value();
}

ValueList callVarno(Interp& I, LFunc& fn, const ValueList& args) {
  ValueList out;
  bool returned;
  Value r = callScript(I, fn, const_cast<Value*>(args.data()), args.size(), false, returned);
  if (returned) out.push_back(std::move(r));
  return out;
}

}  // namespace varno
