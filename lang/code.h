// The compiled form of a prototype and what the evaluator's node
// functions share.
//
// A prototype runs from a compiled form made on its first call: one node
// per expression and statement, each holding the function that evaluates
// it, chosen for the node's shape when it is compiled (a field read with a
// constant key, a call by name, an operator...). Nodes point back to their
// syntax-tree node for names and messages, and hold caches that spare
// repeated lookups: the procedure a call by name found, and the slot where
// a constant string key sat in the table it was last looked up in. Caches
// are written during evaluation, under the interpreter lock.
//
// Invariants: a Code is made once per prototype and interpreter (by codeOf,
// lang/compile.cpp) and lives as long as its interpreter; its nodes live in
// deques and never move, so nodes point at each other and call sites cache
// pointers into them. A node's `fn` is chosen when it is compiled and never
// changes; only the `mutable` caches do.
//
// Internal to the interpreter: the node functions live in lang/eval.cpp
// (expressions, calls, assignment) and lang/exec.cpp (statements), the
// compiler that picks them in lang/compile.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <array>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "lang/eval_support.h"
#include "lang/interp.h"
#include "lang/native_class.h"
#include "lang/parser.h"

namespace varno {
namespace detail {

struct CodeExpr;
struct CodeStmt;
using XFn = Value (*)(Interp&, Frame&, const CodeExpr&);
using TFn = bool (*)(Interp&, Frame&, const CodeExpr&);
using SFn = ExecSignal (*)(Interp&, Frame&, const CodeStmt&);
using Block = std::vector<const CodeStmt*>;

// Leaves that a parent reads in place instead of evaluating them.
enum class LeafKind : uint8_t { None = 0, Local = 1, Const = 2 };

// The caches of a method call or of a field read with a constant key, kept
// out of the node: most nodes are neither, and a node holds only the
// pointer to its record (see CodeExpr::side).
struct NodeCache {
  // Method call: the last function called and its code; the reference
  // keeps the function alive, and is only replaced while no call through
  // this node runs (busy == 0), so a running call never loses its function.
  Value lastMethod;
  Code* lastCode = nullptr;
  uint32_t busy = 0;
  // Slot hints (see hintedFind) for methods and host fields: the
  // metatable's __INDEX, then the key in that __INDEX table.
  uint32_t hint2 = UINT32_MAX;
  uint32_t hint3 = UINT32_MAX;
  // Method call on host objects (see callMethod): lastMethod is the
  // method objects of the metatable methMeta find while the watched
  // tables' epoch is methEpoch (0: not known).
  const LTable* methMeta = nullptr;
  uint64_t methEpoch = 0;
  // Method call: the argument list a native method reads (the receiver,
  // then the arguments), kept by the node so that a call fills it in place;
  // between calls it holds no counted value (nils and numbers may stay).
  // Only a call through the node while no other one runs there (busy == 1)
  // uses it.
  ValueList nativeArgs;
  // Field read on host objects (see xIndexKey): the property getter found
  // for objects of the metatable propMeta while the watched tables'
  // epoch was propEpoch (0: none), and the handler whose name its frame
  // takes; no handler for a plain getter, which runs without a frame.
  const LTable* propMeta = nullptr;
  uint64_t propEpoch = 0;
  const LFunc* propHandler = nullptr;
  union {
    const PropertyGetter* propGetter = nullptr;
    PlainGetter propPlain;
  };
};

// One node per expression, the fields its evaluation reads first. Leaves
// (literals, locals, global names) are shared by the equal leaves of a
// Code (see Compiler::expr), so that nothing a leaf's node holds may tell
// one occurrence from another.
struct CodeExpr {
  XFn fn = nullptr;
  TFn test = nullptr;  // the truth of the value (comparisons skip the value)
  const Expr* src = nullptr;
  LeafKind leaf = LeafKind::None;
  uint8_t op = 0;
  // A local plus or minus an integer literal (n - 1): `step` is added to
  // the local when it holds an integer (wrapping, as `+` and `-` do), so
  // that a call's argument like it is made without the node's call.
  bool localStep = false;
  // The callee takes this node's arguments straight into its locals (see
  // inPlace in lang/eval.cpp): known when the callee is cached, as neither
  // the argument count nor the callee's code changes while it stays.
  mutable bool calleeInPlace = false;
  // Slot hint (see hintedFind): the key itself (for a call by name, in the
  // built-ins).
  mutable uint32_t hint = UINT32_MAX;
  int64_t slot = 0;  // LeafKind::Local; operators on locals: the left operand's slot
  union {
    int64_t slot2 = 0;  // operators on two locals: the right operand's slot
    int64_t step;       // localStep
  };
  Value k;  // LeafKind::Const: the value; names, keys and methods: the key;
            // operators on a local and a literal: the literal
  const CodeExpr* a = nullptr;
  const CodeExpr* b = nullptr;
  std::vector<const CodeExpr*> list;  // call arguments, table item values
  // The fields below serve disjoint kinds of nodes, which share their
  // space: a node is 128 bytes, and a program holds one or more per line.
  //
  // Method calls and field reads with a constant key: their caches, owned
  // by the Code (null for every other node); table constructors: their
  // item keys (null: positional), also owned by the Code. Call by name: the
  // script procedure found while procsGen was `gen`, or none (callee null)
  // when the name was no procedure then, so that a call of a built-in does
  // not look the procedures up each time.
  union {
    NodeCache* side = nullptr;
    const std::vector<const CodeExpr*>* keys;
    mutable LFunc* callee;
  };
  union {
    const CodeExpr* c = nullptr;  // iif: the value when false
    mutable uint64_t gen;         // call by name (0 while unknown)
  };
  mutable Code* calleeCode = nullptr;
};
static_assert(sizeof(CodeExpr) == 128);

// The ready-made keys of the few statements that have them (globale,
// association de procédure), kept out of the statement node.
struct StmtKeys {
  Value k;
  Value k2;
};

struct CodeStmt {
  SFn fn = nullptr;
  const Stmt* src = nullptr;
  int64_t line = 0;
  const CodeExpr* x[3] = {nullptr, nullptr, nullptr};
  std::vector<const CodeExpr*> xs;
  const StmtKeys* keys = nullptr;  // owned by the Code; null when unused
  Block body;
  std::vector<Block> blocks;
};

}  // namespace detail

// One compiled prototype (or a piece of tree compiled for a public entry
// point, without prototype). Nodes live in deques, so they never move.
struct Code {
  ProtoP proto;
  std::deque<detail::CodeExpr> xnodes;
  std::deque<detail::CodeStmt> snodes;
  // The out-of-line records of some nodes (see CodeExpr::side and keys,
  // CodeStmt::keys).
  std::deque<detail::NodeCache> caches;
  std::deque<std::vector<const detail::CodeExpr*>> tableKeys;
  std::deque<detail::StmtKeys> stmtKeys;
  detail::Block body;
  // The most arguments a call can evaluate straight into the locals: one
  // per parameter slot, none when the body keeps its whole argument list.
  size_t inPlaceArgs = 0;
  // The body never writes its first parameter's slot, so a method call may
  // lend it the caller's receiver without a reference of its own.
  bool firstKept = false;
  // The same for its first two parameters, which a comparator called by
  // Caller2 may then take from its caller without references.
  bool pairKept = false;
};

namespace detail {

// The value of a child, read in place when it is a local or a literal.
[[gnu::always_inline]] inline const Value& operand(Interp& I, Frame& fr, const CodeExpr& n, Value& tmp) {
  if (n.leaf == LeafKind::Local) return fr.locals[n.slot];
  if (n.leaf == LeafKind::Const) return n.k;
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
// That case is inline in every caller; the rest is hintedFindSlow.
const Value* hintedFindSlow(const LTable& t, const Value& key, uint32_t& hint);
[[gnu::always_inline]] inline const Value* hintedFind(const LTable& t, const Value& key, uint32_t& hint) {
  const HashPart* p = t.hp;
  if (p && hint < p->used) {
    const HashEntry& e = p->entries()[hint];
    if (e.key.kind == vkStr && e.key.s == key.s) return e.val.isNil() ? nullptr : &e.val;
  }
  return hintedFindSlow(t, key, hint);
}

// Whether the text k is certainly no key of t, told without a probe where
// that is cheap (an object rarely holds its methods itself, and a class's method
// table rarely holds a property's name: such lookups are usually misses): no hash part; a large part whose first bucket
// for k is empty; a small part with no text key of k's length and bytes
// (scanned here, lengths first: a record's few keys).
[[gnu::always_inline]] inline bool surelyAbsent(const LTable& t, const LStr* k) {
  const HashPart* p = t.hp;
  if (!p) return true;
  if (p->cap > kLinearSlots) return k->hash != 0 && p->buckets()[k->hash & (size_t(p->cap) * 2 - 1)] == 0;
  const HashEntry* e = p->entries();
  for (uint32_t i = 0; i < p->used; ++i) {
    const Value& key = e[i].key;
    if (key.kind == vkStr && key.s->len == k->len && (key.s == k || std::memcmp(key.s->data, k->data, k->len) == 0))
      return false;
  }
  return true;
}

// The entry of a describing handler's method table under the text key, or
// null (no script code runs until the caller uses it).
// A property's name is not there: that miss is found here, without the
// probe (see surelyAbsent).
[[gnu::always_inline]] inline const Value* indexMethodOf(const LFunc& h, const Value& key, uint32_t& hint) {
  if (key.kind != vkStr || !h.indexMethods) return nullptr;
  const LTable& t = *h.indexMethods;
  if (surelyAbsent(t, key.s)) return nullptr;
  return hintedFind(t, key, hint);
}

// obj[key] through a handler that describes its lookup (LFunc::indexFn),
// the method table probed with a slot hint. `held`: obj is a local of the
// running frame or a temporary of the caller, which no script code run by
// the handler can drop, so no reference is taken. `xp`: the calling
// thread's stack when the caller has it at hand (null: looked up). Inline:
// every property read of a class object passes here.
[[gnu::always_inline]] inline Value indexDirect(Interp& I, LFunc& h, const Value& obj, const Value& key, uint32_t& hint,
                                                bool held = false, ExecCtx* xp = nullptr) {
  if (const Value* m = indexMethodOf(h, key, hint)) return *m;
  // The rest is the handler's own work, in a frame of its name as a call
  // of it would have (a getter's error shows the same traceback). Unless
  // the caller holds obj where no script reaches it (held), a reference
  // keeps the object alive should the handler run script code that drops
  // it; the object's metatable, which no script can replace on a host
  // object, keeps the handler.
  Value keep;
  if (!held) keep = obj;
  const Value& self = held ? obj : keep;
  ExecCtx& x = xp ? *xp : ctx();
  if (depthReached(I, x)) rtError(kNativeDepthMessage);
  Frame& f = x.pushBare();
  BareFramePop guard{x, f};
  f.name = h.name;
  return h.indexFn(I, h.indexData, self, key);
}

Code& codeOf(Interp& I, LFunc& fn);

// Runs compiled code in a new frame with n arguments (moved from when
// `move`); gives the value of its `retourner`, and whether one ran.
Value runCode(Interp& I, LFunc& fn, Code& code, Value* args, size_t n, bool move, bool& returned);

// What comes before every statement: the frame's line, the debugger's
// hook and the stop test (`line` is src's, passed apart where a loop keeps
// it in a register).
[[gnu::always_inline]] inline void enterStmt(Interp& I, Frame& fr, int64_t line, const Stmt& src) {
  fr.line = line;
  if (I.debugger) [[unlikely]]
    debugLine(I, fr, src);
  if (stopRequested(I)) [[unlikely]]
    stopNow();
}
[[gnu::always_inline]] inline void enterStmt(Interp& I, Frame& fr, const CodeStmt& s) {
  enterStmt(I, fr, s.line, *s.src);
}

// Runs a block's statements in order, each after enterStmt; the first
// signal other than esNormal ends the block.
[[gnu::always_inline]] inline ExecSignal runBlock(Interp& I, Frame& fr, const Block& b) {
  for (const CodeStmt* s : b) {
    enterStmt(I, fr, *s);
    ExecSignal sig = s->fn(I, fr, *s);
    if (sig != esNormal) return sig;
  }
  return esNormal;
}

// ---------------------------------------------------------------------------
// Node functions the compiler chooses from

// Expressions (lang/eval.cpp).
Value xConst(Interp&, Frame&, const CodeExpr& n);
Value xLocal(Interp&, Frame& fr, const CodeExpr& n);
Value xName(Interp& I, Frame&, const CodeExpr& n);
Value xProcRef(Interp& I, Frame&, const CodeExpr& n);
Value xField(Interp& I, Frame&, const CodeExpr& n);
Value xIndex(Interp& I, Frame& fr, const CodeExpr& n);
Value xIndexKey(Interp& I, Frame& fr, const CodeExpr& n);
Value xAnd(Interp& I, Frame& fr, const CodeExpr& n);
Value xOr(Interp& I, Frame& fr, const CodeExpr& n);
Value xNot(Interp& I, Frame& fr, const CodeExpr& n);
Value xNeg(Interp& I, Frame& fr, const CodeExpr& n);
Value xLen(Interp& I, Frame& fr, const CodeExpr& n);
Value xIif(Interp& I, Frame& fr, const CodeExpr& n);
Value xTable(Interp& I, Frame& fr, const CodeExpr& n);
Value xCallName(Interp& I, Frame& fr, const CodeExpr& n);
Value xCallLocal(Interp& I, Frame& fr, const CodeExpr& n);
Value xCallValue(Interp& I, Frame& fr, const CodeExpr& n);
Value xMethod(Interp& I, Frame& fr, const CodeExpr& n);
// The truth of a node's value (the default test of every node).
bool tValue(Interp& I, Frame& fr, const CodeExpr& n);
// Operator nodes, specialised on the shape of their operands: any two
// nodes, a local and a literal, two locals, or two nodes that are neither
// (calls, operators: always evaluated); indexed [shape][BinOp].
enum class Shape : uint8_t { Any, LocalConst, LocalLocal, NodeNode };
extern const std::array<XFn, boIn + 1> binFns[4];
// The same operators used as conditions: their truth without the value.
extern const std::array<TFn, boIn + 1> cmpFns[4];
// x = nul (NE: x <> nul) as a condition: a value equals nil only when it is
// nil, as no metamethod joins values of two kinds.
template <bool NE>
bool tNil(Interp& I, Frame& fr, const CodeExpr& n);
// The same when x is a method call (xMethod).
template <bool NE>
bool tMethodNil(Interp& I, Frame& fr, const CodeExpr& n);

// All results of a call node.
ValueList callAll(Interp& I, Frame& fr, const CodeExpr& n);
// t[k] = v with a remembered slot (see storeIndexed in lang/eval.cpp).
void storeIndexed(Interp& I, const Value& o, const Value& key, const Value& val, uint32_t& hint);
// Assigns an evaluated value to a target node (local, global name, index).
void assignTo(Interp& I, Frame& fr, const CodeExpr& t, const Value& val);

// Statements (lang/exec.cpp, except the call statements of lang/eval.cpp).
ExecSignal sLocal(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sAssign(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sAssignLocal(Interp& I, Frame& fr, const CodeStmt& s);
// v = v + a + b ... on a local v, appending in place when v's text has no
// other reference (the chain's nodes in xs, see appendChain); at most
// kAppendPieces pieces.
constexpr size_t kAppendPieces = 8;
ExecSignal sAppendLocal(Interp& I, Frame& fr, const CodeStmt& s);
// g = g + a + b ... on a global g, the same chain (xs) as sAppendLocal.
ExecSignal sAppendGlobal(Interp& I, Frame& fr, const CodeStmt& s);
// v = a + b, a - b or a * b on a local v, a a local and b a local or a
// literal (the shape of the right side's node); APPEND: the right side is
// v + b, which sAppendLocal takes when v holds a text. Null for another
// operator.
SFn arithLocalFn(int op, Shape shape, bool append);
// g = g + b, g - b or g * b on a global g, b a local or a literal; APPEND:
// sAppendGlobal takes the texts.
SFn arithGlobalFn(int op, bool append);
ExecSignal sAssignField(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sAssignIndex(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sStore(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sCompound(Interp& I, Frame& fr, const CodeStmt& s);
// t.champ += n (MINUS in the statement): an integer entry updated in place
// when nothing can run meanwhile; else sCompound.
ExecSignal sCompoundIndexed(Interp& I, Frame& fr, const CodeStmt& s);
// n += v (MINUS: n -= v) where n is a local.
template <bool MINUS>
ExecSignal sCompoundLocal(Interp& I, Frame& fr, const CodeStmt& s);
// The same for a right side that is a node (a call, a field, an operator),
// made straight into its temporary.
template <bool MINUS>
ExecSignal sCompoundLocalNode(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sCall(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sCallMethod(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sCallName(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sPrint(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sIf(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sIfOnly(Interp& I, Frame& fr, const CodeStmt& s);
// sIfOnly whose block is a single `retourner`.
ExecSignal sIfReturn(Interp& I, Frame& fr, const CodeStmt& s);
// sIfReturn whose condition compares a local with an integer literal
// (si n < 2): an integer local is compared in place; indexed by BinOp
// (boEq..boGe, null elsewhere).
extern const std::array<SFn, boIn + 1> ifReturnIntFns;
ExecSignal sWhile(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sFor(Interp& I, Frame& fr, const CodeStmt& s);
// sFor, or its copy that calls the body's one statement straight when that
// statement is a counter's or a sum's.
SFn forLoopFn(const Block& body);
ExecSignal sForEach(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sBreak(Interp&, Frame&, const CodeStmt&);
ExecSignal sContinue(Interp&, Frame&, const CodeStmt&);
ExecSignal sReturn(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sTry(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sRaise(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sParams(Interp&, Frame& fr, const CodeStmt& s);
ExecSignal sGlobal(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sFree(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sNewTable(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sInsert(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sRemove(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sBindProc(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sSetMeta(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sSql(Interp& I, Frame& fr, const CodeStmt& s);
ExecSignal sZone(Interp& I, Frame& fr, const CodeStmt& s);

// ---------------------------------------------------------------------------
// Compiler (lang/compile.cpp): turns syntax trees into nodes of one Code.

class Compiler {
 public:
  Compiler(Interp& I, Code& code) : I_(I), code_(code) {}

  const CodeExpr* expr(const Expr& e);
  // The constructs of expr that take more than a few lines.
  const CodeExpr* indexNode(const Expr& e);
  const CodeExpr* callNode(const Expr& e);
  const CodeExpr* methodNode(const Expr& e);
  const CodeExpr* binaryNode(const Expr& e);
  const CodeExpr* tableNode(const Expr& e);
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
  Value key(const Value& kv) { return internKey(I_, kv); }
  std::vector<const CodeExpr*> list(const std::vector<ExprP>& es) {
    std::vector<const CodeExpr*> out;
    out.reserve(es.size());
    for (const ExprP& e : es) out.push_back(expr(*e));
    return out;
  }

  // A leaf's identity: its kind and its value's bits (a literal's, a
  // local's slot, a global name's pooled key).
  struct LeafId {
    uint8_t kind;
    uint64_t bits;
    bool operator==(const LeafId&) const = default;
  };
  struct LeafHash {
    size_t operator()(const LeafId& l) const { return std::hash<uint64_t>()(l.bits * 31 + l.kind); }
  };

  Interp& I_;
  Code& code_;
  // The leaves made so far, each shared by its equal leaves of the Code.
  std::unordered_map<LeafId, const CodeExpr*, LeafHash> leaves_;
};

}  // namespace detail
}  // namespace varno
