// Statement execution: the statement nodes (assignment, printing, the
// branches and loops, errors, table statements) and the hand-over of
// work-area and sql statements to lang/interp_zones.cpp.
//
// Invariant: a statement node gives esNormal, or the signal (esBreak,
// esContinue, esReturn) that ends the enclosing block; a loop's body runs
// in the loop's frame and the frame's line goes back to the loop's line
// after each pass, so errors raised by the test name the loop.
#include "lang/code.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/errors.h"
#include "lang/interp_zones.h"
#include "lang/number_text.h"
#include "lang/table_walk.h"

namespace varno {

using namespace detail;

namespace detail {

// Work-area commands and SQL run in lang/interp_zones.cpp, through the
// adapter defined after the compiler.
ExecSignal runZoneStmt(Interp& I, Frame& fr, const CodeStmt& s);

inline Value evalOpt(Interp& I, Frame& fr, const CodeExpr* e) { return e ? evalX(I, fr, *e) : Value(); }

// `retourner`: the frame's result takes the value. Inline into sReturn and
// the guard statements that end in a `retourner`.
[[gnu::always_inline]] inline ExecSignal returnValue(Interp& I, Frame& fr, const CodeStmt& s) {
  // `retourner n` of a local or a literal: copied from its slot, without
  // the node's call (and, for a number, without counting).
  const CodeExpr* e = s.x[0];
  if (e && e->leaf != LeafKind::None) {
    setValue(fr.result, e->leaf == LeafKind::Local ? fr.locals[e->slot] : e->k);
    return esReturn;
  }
  if (e && fr.result.kind < vkStr) {
    // The value is made straight into the frame's result, whose former
    // value (nil, a number) needs no release; nothing reads the result
    // while the expression runs.
    new (&fr.result) Value(evalX(I, fr, *e));
    return esReturn;
  }
  fr.result = evalOpt(I, fr, e);
  return esReturn;
}

ExecSignal sLocal(Interp& I, Frame& fr, const CodeStmt& s) {
  fr.locals[s.src->slots[0]] = evalOpt(I, fr, s.x[0]);
  return esNormal;
}

ExecSignal sAssignLocal(Interp& I, Frame& fr, const CodeStmt& s) {
  fr.locals[s.x[0]->slot] = evalX(I, fr, *s.x[1]);
  return esNormal;
}

namespace {
// The pieces of v = v + a + b ..., evaluated in order after v (in acc).
// Joining texts, numbers, booleans and nil runs no program code, so it can
// wait until all are known; a table or an object (whose metamethods may
// run) sends the rest of the chain the usual way, in the usual order: then
// acc holds the result and the answer is false.
bool appendPieces(Interp& I, Frame& fr, const CodeStmt& s, Value& acc, Value* pieces) {
  const size_t n = s.xs.size();
  for (size_t i = 0; i < n; ++i) {
    const CodeExpr& op = *s.xs[i];
    Value t;
    const Value& v = operand(I, fr, *op.b, t);
    if (v.kind > vkStr) {
      for (size_t j = 0; j < i; ++j) acc = concatRaw(acc, pieces[j]);
      acc = binop(I, BinOp(op.op), acc, v);
      for (size_t j = i + 1; j < n; ++j) {
        const CodeExpr& o = *s.xs[j];
        Value t2;
        acc = binop(I, BinOp(o.op), acc, operand(I, fr, *o.b, t2));
      }
      return false;
    }
    pieces[i] = v;
  }
  return true;
}

// Joins the pieces to text, in its own bytes while nothing else holds it.
void joinPieces(Value& text, const Value* pieces, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (ownedStr(text))
      appendRaw(text, pieces[i]);
    else
      text = concatRaw(text, pieces[i]);
  }
}
}  // namespace

ExecSignal sAppendLocal(Interp& I, Frame& fr, const CodeStmt& s) {
  const int64_t slot = s.x[0]->slot;
  Value acc = fr.locals[slot];  // the left operand, read first as `+` does
  if (acc.kind != vkStr) {
    fr.locals[slot] = evalX(I, fr, *s.x[1]);
    return esNormal;
  }
  Value pieces[kAppendPieces];
  if (!appendPieces(I, fr, s, acc, pieces)) {
    fr.locals[slot] = std::move(acc);
    return esNormal;
  }
  // When the variable is the text's only other holder, it lets go of it:
  // the assignment below replaces it anyway, so the text can grow in place.
  Value& var = fr.locals[slot];
  if (var.kind == vkStr && var.s == acc.s && acc.s->refs.load(std::memory_order_relaxed) == 2) var = Value();
  joinPieces(acc, pieces, s.xs.size());
  var = std::move(acc);
  return esNormal;
}

namespace {
// Whether a OP b is the sum, difference or product of two integers or of
// two floats, which numericArith makes as xBin does.
[[gnu::always_inline]] inline bool numericPair(const Value& x, const Value& y) {
  return (x.kind == vkInt || x.kind == vkNum) && x.kind == y.kind;
}

// dst = x OP y for a numeric pair; dst may be x or y. Written straight as
// an integer or a float: going through a Value would take the integer
// through a float register on the way, a delay on every pass of a sum.
template <int OP>
[[gnu::always_inline]] inline void numericArith(const Value& x, const Value& y, Value& dst) {
  if (x.kind == vkInt) {
    const int64_t r = OP == boAdd ? wrapAdd(x.i, y.i) : OP == boSub ? wrapSub(x.i, y.i) : wrapMul(x.i, y.i);
    dst.kind = vkInt;
    dst.i = r;
  } else {
    const double r = OP == boAdd ? x.n + y.n : OP == boSub ? x.n - y.n : x.n * y.n;
    dst.kind = vkNum;
    dst.n = r;
  }
}

// The right operand of an operator node on a local and a local or a
// literal (Shape::LocalLocal, Shape::LocalConst).
template <Shape SHAPE>
[[gnu::always_inline]] inline const Value& rightLeaf(Frame& fr, const CodeExpr& r) {
  if constexpr (SHAPE == Shape::LocalLocal)
    return fr.locals[r.slot2];
  else
    return r.k;
}
}  // namespace

// v = a OP b on a local v, a a local and b a local or a literal, OP one of
// + - *: two numbers of one kind give the result straight into v while v
// holds no counted value (reading locals and literals runs nothing, so
// the order of evaluation is kept). Anything else takes the statement the
// compiler would have chosen otherwise: the in-place append when the right
// side is v + ... (APPEND), the plain assignment else.
template <int OP, Shape SHAPE, bool APPEND>
[[gnu::always_inline]] inline ExecSignal sArithLocal(Interp& I, Frame& fr, const CodeStmt& s) {
  const CodeExpr& r = *s.x[1];
  Value& var = fr.locals[s.x[0]->slot];
  const Value& x = fr.locals[r.slot];
  const Value& y = rightLeaf<SHAPE>(fr, r);
  if (var.kind < vkStr && numericPair(x, y)) [[likely]] {
    numericArith<OP>(x, y, var);
    return esNormal;
  }
  return APPEND ? sAppendLocal(I, fr, s) : sAssignLocal(I, fr, s);
}

// g = g OP b on a global g (neither SESSION nor hidden by a work-area
// field), b a local or a literal: two numbers of one kind update g's slot
// in place; the rest goes the way of sAppendGlobal (APPEND) or sAssign.
template <int OP, bool APPEND>
ExecSignal sArithGlobal(Interp& I, Frame& fr, const CodeStmt& s) {
  const CodeExpr& target = *s.x[0];
  const CodeExpr& b = *s.x[1]->b;
  if (!(I.zoneStateCache && currentZone(I))) [[likely]] {
    if (const Value* g = hintedFind(*I.globals, target.k, target.hint)) {
      const Value& y = b.leaf == LeafKind::Local ? fr.locals[b.slot] : b.k;
      if (numericPair(*g, y)) {
        beforeChange(*I.globals);
        numericArith<OP>(*g, y, *const_cast<Value*>(g));
        return esNormal;
      }
    }
  }
  return APPEND ? sAppendGlobal(I, fr, s) : sAssign(I, fr, s);
}

namespace {
template <int OP>
constexpr SFn kArithLocal[2][2] = {
    {sArithLocal<OP, Shape::LocalConst, false>, sArithLocal<OP, Shape::LocalConst, true>},
    {sArithLocal<OP, Shape::LocalLocal, false>, sArithLocal<OP, Shape::LocalLocal, true>}};
template <int OP>
constexpr SFn kArithGlobal[2] = {sArithGlobal<OP, false>, sArithGlobal<OP, true>};
}  // namespace

SFn arithLocalFn(int op, Shape shape, bool append) {
  const size_t sh = shape == Shape::LocalLocal ? 1 : 0;
  switch (op) {
    case boAdd: return kArithLocal<boAdd>[sh][append];
    case boSub: return kArithLocal<boSub>[sh][append];
    case boMul: return kArithLocal<boMul>[sh][append];
    default: return nullptr;
  }
}

SFn arithGlobalFn(int op, bool append) {
  switch (op) {
    case boAdd: return kArithGlobal<boAdd>[append];
    case boSub: return kArithGlobal<boSub>[append];
    case boMul: return kArithGlobal<boMul>[append];
    default: return nullptr;
  }
}

// g = g + a + b ... on a global g: as on a local, when g is a set global
// text that neither SESSION nor a work-area field hides. The pieces may run
// code that sets g or grows the globals, so its slot is found again after
// them; the text grows there when the slot still holds it and nothing else
// does.
ExecSignal sAppendGlobal(Interp& I, Frame& fr, const CodeStmt& s) {
  const CodeExpr& target = *s.x[0];
  const Value* g = nullptr;
  if (target.k.kind == vkStr && target.src->text() != "SESSION" && !(I.zoneStateCache && currentZone(I)))
    g = hintedFind(*I.globals, target.k, target.hint);
  if (!g || g->kind != vkStr) return sAssign(I, fr, s);
  Value acc = *g;
  Value pieces[kAppendPieces];
  if (!appendPieces(I, fr, s, acc, pieces)) {
    assignTo(I, fr, target, acc);
    return esNormal;
  }
  g = hintedFind(*I.globals, target.k, target.hint);
  if (g && g->kind == vkStr && g->s == acc.s) {
    acc = Value();
    beforeChange(*I.globals);
    joinPieces(*const_cast<Value*>(g), pieces, s.xs.size());
    return esNormal;
  }
  joinPieces(acc, pieces, s.xs.size());
  assignTo(I, fr, target, acc);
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

namespace {
// text = text + v for a v that runs no code when joined (a text, a number,
// a boolean, nil): a text that nothing else holds grows in its own bytes,
// so a loop of appends stays linear. The bytes are those concatRaw gives.
void appendInPlace(Value& text, const Value& v) {
  if (ownedStr(text))
    appendRaw(text, v);
  else
    text = concatRaw(text, v);
}

// var += rhs (or -=) past two integers: a text grows in place, anything
// else takes the operator's own rules. rhs may be var itself (n += n).
template <bool MINUS>
[[gnu::noinline]] void compoundValue(Interp& I, Value& var, const Value& rhs) {
  if (!MINUS && var.kind == vkStr && rhs.kind <= vkStr && &rhs != &var)
    appendInPlace(var, rhs);
  else
    var = arith(I, MINUS ? boSub : boAdd, var, rhs);
}

template <bool MINUS>
[[gnu::noinline]] ExecSignal compoundLocalAny(Interp& I, Frame& fr, const CodeStmt& s) {
  // A literal or local right side is read in place. The local may be the
  // target itself (n += n): the sum is made before the store.
  Value tmp;
  const Value& rhs = operand(I, fr, *s.x[1], tmp);
  Value& var = fr.locals[s.x[0]->slot];
  if (var.kind == vkInt && rhs.kind == vkInt)
    var.i = MINUS ? wrapSub(var.i, rhs.i) : wrapAdd(var.i, rhs.i);
  else
    compoundValue<MINUS>(I, var, rhs);
  return esNormal;
}
}  // namespace

template <bool MINUS>
ExecSignal sCompoundLocalNode(Interp& I, Frame& fr, const CodeStmt& s) {
  const CodeExpr& r = *s.x[1];
  Value rhs = r.fn(I, fr, r);  // before the local is read, as any right side
  Value& var = fr.locals[s.x[0]->slot];
  if (var.kind == vkInt && rhs.kind == vkInt) [[likely]]
    var.i = MINUS ? wrapSub(var.i, rhs.i) : wrapAdd(var.i, rhs.i);
  else
    compoundValue<MINUS>(I, var, rhs);
  return esNormal;
}
template ExecSignal sCompoundLocalNode<false>(Interp&, Frame&, const CodeStmt&);
template ExecSignal sCompoundLocalNode<true>(Interp&, Frame&, const CodeStmt&);

namespace {
template <bool MINUS>
[[gnu::always_inline]] inline ExecSignal compoundLocal(Interp& I, Frame& fr, const CodeStmt& s) {
  // n += 1, n += i: an integer literal or local on an integer, without
  // the temporary (and its clean-up) that any other right side needs. The
  // local may be the target itself (n += n): it is read before the store.
  const CodeExpr& r = *s.x[1];
  const Value* rhs = r.leaf == LeafKind::Const ? &r.k : r.leaf == LeafKind::Local ? &fr.locals[r.slot] : nullptr;
  Value& var = fr.locals[s.x[0]->slot];
  if (rhs && rhs->kind == vkInt && var.kind == vkInt) {
    var.i = MINUS ? wrapSub(var.i, rhs->i) : wrapAdd(var.i, rhs->i);
    return esNormal;
  }
  return compoundLocalAny<MINUS>(I, fr, s);
}
}  // namespace

template <bool MINUS>
ExecSignal sCompoundLocal(Interp& I, Frame& fr, const CodeStmt& s) {
  return compoundLocal<MINUS>(I, fr, s);
}
template ExecSignal sCompoundLocal<false>(Interp&, Frame&, const CodeStmt&);
template ExecSignal sCompoundLocal<true>(Interp&, Frame&, const CodeStmt&);

namespace {
// g += v on a global text (a set global that neither SESSION nor a work-area
// field hides). The text is read first, as the general road reads it; if,
// once v is known, the global still holds that very text and nothing else
// does, the text grows in the global's slot.
ExecSignal appendGlobal(Interp& I, Frame& fr, const CodeExpr& target, const CodeExpr& right) {
  Value cur = *hintedFind(*I.globals, target.k, target.hint);
  Value tmp;
  const Value& rhs = operand(I, fr, right, tmp);
  if (rhs.kind > vkStr) {
    assignTo(I, fr, target, arith(I, boAdd, cur, rhs));
    return esNormal;
  }
  const Value* g = hintedFind(*I.globals, target.k, target.hint);
  if (g && g->kind == vkStr && g->s == cur.s) {
    cur = Value();
    beforeChange(*I.globals);
    appendInPlace(*const_cast<Value*>(g), rhs);
  } else {
    assignTo(I, fr, target, concatRaw(cur, rhs));
  }
  return esNormal;
}
}  // namespace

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
    case ekLocal: return s.src->minus ? sCompoundLocal<true>(I, fr, s) : sCompoundLocal<false>(I, fr, s);
    case ekName: {
      // A global number that neither SESSION nor a work-area field hides
      // (no work area is current): read and written in its slot. A right
      // side that is a local or a constant number runs no code (no
      // metamethod either), so the slot still holds the global afterwards;
      // after any other the slot is found again.
      if (target.k.kind != vkStr || target.src->text() == "SESSION" || (I.zoneStateCache && currentZone(I))) break;
      const Value* g = hintedFind(*I.globals, target.k, target.hint);
      if (g && g->kind == vkStr && !s.src->minus) return appendGlobal(I, fr, target, *s.x[1]);
      if (!g || !g->isNumber()) break;
      const Value cur = *g;
      const CodeExpr& right = *s.x[1];
      Value tmp;
      const Value& rhs = operand(I, fr, right, tmp);
      const bool pure = (right.leaf == LeafKind::Local || right.leaf == LeafKind::Const) && rhs.isNumber();
      const Value next = cur.kind == vkInt && rhs.kind == vkInt
                             ? intV(s.src->minus ? wrapSub(cur.i, rhs.i) : wrapAdd(cur.i, rhs.i))
                             : arith(I, op, cur, rhs);
      if (!pure) g = hintedFind(*I.globals, target.k, target.hint);
      if (g && !next.isNil()) {
        beforeChange(*I.globals);
        setValue(*const_cast<Value*>(g), next);
      } else {
        assignTo(I, fr, target, next);
      }
      return esNormal;
    }
    default: break;
  }
  // The general road: SESSION, fields, other values.
  Value cur = evalX(I, fr, target);
  Value rhs = evalX(I, fr, *s.x[1]);
  if (cur.kind == vkInt && rhs.kind == vkInt)
    assignTo(I, fr, target, intV(s.src->minus ? wrapSub(cur.i, rhs.i) : wrapAdd(cur.i, rhs.i)));
  else
    assignTo(I, fr, target, arith(I, op, cur, rhs));
  return esNormal;
}

ExecSignal sCompoundIndexed(Interp& I, Frame& fr, const CodeStmt& s) {
  // t.champ += n where t, the key and n are locals or literals and the
  // entry and n are integers: nothing runs between the read and the write
  // (no metamethod, no code that could move the entry), so the sum goes
  // straight into the entry. Everything else takes sCompound's road.
  const CodeExpr& target = *s.x[0];
  const CodeExpr& r = *s.x[1];
  const CodeExpr* kn = target.b;
  if (target.a->leaf != LeafKind::None && r.leaf != LeafKind::None && (!kn || kn->leaf != LeafKind::None)) {
    const Value& o = target.a->leaf == LeafKind::Local ? fr.locals[target.a->slot] : target.a->k;
    const Value& k = !kn ? target.k : kn->leaf == LeafKind::Local ? fr.locals[kn->slot] : kn->k;
    const Value& rhs = r.leaf == LeafKind::Local ? fr.locals[r.slot] : r.k;
    if (o.kind == vkTable && k.kind == vkStr && rhs.kind == vkInt) {
      const Value* live = hintedFind(*o.t, k, target.hint);
      if (live && live->kind == vkInt) {
        beforeChange(*o.t);
        Value& entry = *const_cast<Value*>(live);
        entry.i = s.src->minus ? wrapSub(entry.i, rhs.i) : wrapAdd(entry.i, rhs.i);
        return esNormal;
      }
    }
  }
  return sCompound(I, fr, s);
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

// The block of an sIfReturn whose condition held: its one statement, run
// as runBlock runs it.
[[gnu::always_inline]] inline ExecSignal ifReturnBlock(Interp& I, Frame& fr, const CodeStmt& s) {
  const CodeStmt& r = *s.blocks[0][0];
  enterStmt(I, fr, r);
  return returnValue(I, fr, r);
}

ExecSignal sIfReturn(Interp& I, Frame& fr, const CodeStmt& s) {
  const CodeExpr& c = *s.x[0];
  if (!c.test(I, fr, c)) return esNormal;
  return ifReturnBlock(I, fr, s);
}

// The slow ways of sIfReturnInt, out of line so that its common path keeps
// a small frame: a local that holds no integer (the operator's own rules),
// and a block run under the debugger or a stop request.
[[gnu::noinline]] ExecSignal ifReturnTested(Interp& I, Frame& fr, const CodeStmt& s) {
  const CodeExpr& c = *s.x[0];
  if (!c.test(I, fr, c)) return esNormal;
  return ifReturnBlock(I, fr, s);
}
[[gnu::noinline]] ExecSignal ifReturnWatched(Interp& I, Frame& fr, const CodeStmt& s) {
  return ifReturnBlock(I, fr, s);
}

template <int OP>
ExecSignal sIfReturnInt(Interp& I, Frame& fr, const CodeStmt& s) {
  const CodeExpr& c = *s.x[0];
  const Value& v = fr.locals[c.slot];
  if (v.kind != vkInt) [[unlikely]]
    return ifReturnTested(I, fr, s);
  const int64_t a = v.i, b = c.k.i;
  bool holds;
  switch (OP) {
    case boEq: holds = a == b; break;
    case boNe: holds = a != b; break;
    case boLt: holds = a < b; break;
    case boLe: holds = a <= b; break;
    case boGt: holds = a > b; break;
    default: holds = a >= b; break;
  }
  if (!holds) return esNormal;
  if (I.debugger || stopRequested(I)) [[unlikely]]
    return ifReturnWatched(I, fr, s);
  const CodeStmt& r = *s.blocks[0][0];
  fr.line = r.line;
  // `retourner n` of a number or nil over a result that holds none: bits
  // copied; anything else is sReturn's (a tail call).
  const CodeExpr* e = r.x[0];
  if (e && e->leaf != LeafKind::None && fr.result.kind < vkStr) {
    const Value& src = e->leaf == LeafKind::Local ? fr.locals[e->slot] : e->k;
    if (src.kind < vkStr) {
      fr.result.kind = src.kind;
      fr.result.i = src.i;
      return esReturn;
    }
  }
  return sReturn(I, fr, r);
}

template <size_t... OPS>
constexpr std::array<SFn, sizeof...(OPS)> ifReturnIntTable(std::index_sequence<OPS...>) {
  return {(OPS >= boEq && OPS <= boGe ? sIfReturnInt<int(OPS)> : nullptr)...};
}
const std::array<SFn, boIn + 1> ifReturnIntFns = ifReturnIntTable(std::make_index_sequence<boIn + 1>());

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

namespace {
// The passes of an integer loop `pour` whose limit is an exact integer
// and whose body is the one statement b (its function BODY when the
// compiler knows it): true when the loop is over, with the signal it
// ends with in sig; false when the body left something else than an
// integer in the variable, for the general loop to go on from there.
template <SFn BODY, bool UP>
[[gnu::always_inline]] inline bool countPasses(Interp& I, Frame& fr, const CodeStmt& s, const CodeStmt& b, Value& var,
                                               int64_t limit, int64_t step, ExecSignal& sig) {
  const int64_t bodyLine = b.line, loopLine = s.line;
  for (;;) {
    if (UP ? var.i > limit : var.i < limit) break;
    enterStmt(I, fr, bodyLine, *b.src);
    ExecSignal r;
    if constexpr (BODY != nullptr)
      r = BODY(I, fr, b);
    else
      r = b.fn(I, fr, b);
    if (r == esBreak || r == esReturn) [[unlikely]] {
      sig = r == esReturn ? esReturn : esNormal;
      return true;
    }
    fr.line = loopLine;
    if (var.kind != vkInt) [[unlikely]]
      return false;
    int64_t next;
    if (__builtin_add_overflow(var.i, step, &next)) [[unlikely]] {
      // Past the largest (or smallest) integer the loop has certainly
      // passed its limit; wrapping around would start it over forever.
      var = numV(double(var.i) + double(step));
      break;
    }
    var.i = next;
  }
  sig = esNormal;
  return true;
}

// Steps the loop variable after a pass that may have changed it: an
// integer of an integer loop steps as an integer, anything else as a
// float. False when the integer step would wrap: the loop has then passed
// its limit (wrapping around would start it over forever).
static bool advanceLoopVar(Value& var, bool intMode, const Value& stepV, double stepD) {
  bool ok = true;
  Value cur = var.isNumber() ? var : toNumber(var, ok);
  if (!ok) rtError("la variable de « pour » doit rester un nombre");
  if (intMode && cur.kind == vkInt) {
    int64_t next;
    if (__builtin_add_overflow(cur.i, stepV.i, &next)) {
      var = numV(double(cur.i) + double(stepV.i));
      return false;
    }
    var = intV(next);
  } else {
    var = numV(asDouble(cur) + stepD);
  }
  return true;
}

// The loop `pour`. BODY: the function of the body's one statement when the
// compiler knows it (see forLoopFn), called straight, so that a counting
// loop over one sum makes no indirect call per pass; null: the body's own.
template <SFn BODY>
ExecSignal forLoop(Interp& I, Frame& fr, const CodeStmt& s) {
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
  // An integer loop tests its variable against the limit as floats. Below
  // 2^53 in magnitude every integer is exact as a float, so that test is
  // the integer one against the limit rounded inwards (and past 2^53 both
  // say the same: beyond the limit upwards, not yet downwards); the loop
  // then needs no conversion per pass. A limit of 2^53 or more, or NaN,
  // keeps the float test.
  const bool exact = intMode && std::fabs(limit) < 9007199254740992.0;
  const int64_t intLimit = exact ? int64_t(up ? std::floor(limit) : std::ceil(limit)) : 0;
  if (exact && s.body.size() == 1) {
    // One statement in the body, the usual counting loop: the same passes
    // as below, the block's walk spared.
    const CodeStmt& b = *s.body[0];
    ExecSignal sig;
    const bool done = up ? countPasses<BODY, true>(I, fr, s, b, var, intLimit, stepV.i, sig)
                         : countPasses<BODY, false>(I, fr, s, b, var, intLimit, stepV.i, sig);
    if (done) return sig;
    // The body made the variable something else than an integer: the
    // general loop below goes on from there, as it would have.
    if (!advanceLoopVar(var, intMode, stepV, stepD)) return esNormal;
  }
  for (;;) {
    bool stop = false;
    if (intMode && var.kind == vkInt) {
      // The common case: an integer variable the body left alone.
      if (exact ? (up ? var.i > intLimit : var.i < intLimit) : (up ? double(var.i) > limit : double(var.i) < limit))
        return esNormal;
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
    if (!advanceLoopVar(var, intMode, stepV, stepD)) return esNormal;
  }
}

// The statements a one-statement loop body calls straight: the function
// a body's node holds, and the one inlined into its loop (the same but for
// the compound assignments, whose node function wraps the inlined one).
struct StraightBody {
  SFn node;
  SFn inlined;
};
constexpr StraightBody kStraightBodies[] = {
    {sArithLocal<boAdd, Shape::LocalLocal, true>, sArithLocal<boAdd, Shape::LocalLocal, true>},
    {sArithLocal<boAdd, Shape::LocalLocal, false>, sArithLocal<boAdd, Shape::LocalLocal, false>},
    {sArithLocal<boAdd, Shape::LocalConst, true>, sArithLocal<boAdd, Shape::LocalConst, true>},
    {sArithLocal<boAdd, Shape::LocalConst, false>, sArithLocal<boAdd, Shape::LocalConst, false>},
    {sArithLocal<boSub, Shape::LocalLocal, false>, sArithLocal<boSub, Shape::LocalLocal, false>},
    {sArithLocal<boSub, Shape::LocalConst, false>, sArithLocal<boSub, Shape::LocalConst, false>},
    {sArithLocal<boMul, Shape::LocalLocal, false>, sArithLocal<boMul, Shape::LocalLocal, false>},
    {sArithLocal<boMul, Shape::LocalConst, false>, sArithLocal<boMul, Shape::LocalConst, false>},
    {sCompoundLocal<false>, compoundLocal<false>},
    {sCompoundLocal<true>, compoundLocal<true>},
};

template <size_t... I>
constexpr std::array<SFn, sizeof...(I)> straightLoops(std::index_sequence<I...>) {
  return {forLoop<kStraightBodies[I].inlined>...};
}
constexpr auto kStraightLoops = straightLoops(std::make_index_sequence<std::size(kStraightBodies)>());
}  // namespace

ExecSignal sFor(Interp& I, Frame& fr, const CodeStmt& s) { return forLoop<nullptr>(I, fr, s); }

SFn forLoopFn(const Block& body) {
  if (body.size() == 1)
    for (size_t i = 0; i < std::size(kStraightBodies); ++i)
      if (body[0]->fn == kStraightBodies[i].node) return kStraightLoops[i];
  return sFor;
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
  LTable& t = *coll.t;
  if (t.refs.load(std::memory_order_acquire) == 1) {
    // Nothing but this loop holds the table (a list that the loop's own
    // expression made, such as decouper's): nothing the body runs can reach
    // it, so it is walked in place instead of copied, and its values are
    // taken rather than shared.
    const bool both = slots.size() >= 2;
    for (size_t i = 0; i < t.arr.size(); ++i) {
      if (t.arr[i].isNil()) continue;
      if (both) {
        fr.locals[slots[0]] = intV(int64_t(i + 1));
        fr.locals[slots[1]] = std::move(t.arr[i]);
      } else {
        fr.locals[slots[0]] = std::move(t.arr[i]);
      }
      bool stop = false;
      bool returned = step(I, fr, s.body, stop);
      if (stop) return returned ? esReturn : esNormal;
      fr.line = s.line;
    }
    for (size_t i = 0; i < t.slotCount(); ++i) {
      if (t.valAt(i).isNil()) continue;
      if (both) {
        fr.locals[slots[0]] = t.keyAt(i);
        fr.locals[slots[1]] = std::move(t.valAt(i));
      } else {
        fr.locals[slots[0]] = std::move(t.valAt(i));
      }
      bool stop = false;
      bool returned = step(I, fr, s.body, stop);
      if (stop) return returned ? esReturn : esNormal;
      fr.line = s.line;
    }
    return esNormal;
  }
  // A shared table is read live; should the body (or anything it calls)
  // change it, the walk is handed the pairs it has still to see first, so
  // the passes are those of the table as it was before the loop. `coll`
  // keeps the table alive as long as the walk.
  TableWalk walk(t);
  const bool both = slots.size() >= 2;
  while (walk.next(both ? &fr.locals[slots[0]] : nullptr, fr.locals[slots[both ? 1 : 0]])) {
    bool stop = false;
    bool returned = step(I, fr, s.body, stop);
    if (stop) return returned ? esReturn : esNormal;
    fr.line = s.line;
  }
  return esNormal;
}

ExecSignal sBreak(Interp&, Frame&, const CodeStmt&) { return esBreak; }
ExecSignal sContinue(Interp&, Frame&, const CodeStmt&) { return esContinue; }

// The other `retourner`s, out of line so that sReturn's common path (an
// expression made straight into a result that holds no count) keeps no
// registers.
[[gnu::noinline]] ExecSignal returnOther(Interp& I, Frame& fr, const CodeStmt& s) { return returnValue(I, fr, s); }

ExecSignal sReturn(Interp& I, Frame& fr, const CodeStmt& s) {
  const CodeExpr* e = s.x[0];
  if (e && e->leaf == LeafKind::None && fr.result.kind < vkStr) {
    new (&fr.result) Value(e->fn(I, fr, *e));
    return esReturn;
  }
  return returnOther(I, fr, s);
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
  if (s.x[0]) rawSetChecked(*I.globals, s.keys->k, evalX(I, fr, *s.x[0]));
  return esNormal;
}

ExecSignal sFree(Interp& I, Frame& fr, const CodeStmt& s) {
  for (const CodeExpr* t : s.xs) {
    if (t->src->kind == ekName && t->src->text() == "SESSION") rtError("la table SESSION ne peut pas être supprimée");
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
  const std::string& word = s.src->word();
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
  const std::string& word = s.src->word();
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
  const Value* p = findProc(I, s.src->word(), s.keys->k);
  if (!p) rtError("procédure inconnue : " + s.src->word());
  rawSetChecked(*t.t, s.keys->k2, *p);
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

}  // namespace detail

}  // namespace varno
