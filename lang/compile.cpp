// The compiler from syntax trees to the nodes of lang/code.h, the cache of
// compiled prototypes, and the public entry points that take syntax trees
// (each compiles what it is given and runs it once).
//
// Invariant: compiling reads the trees and writes only the Code it fills
// (and the interpreter's key pool); a prototype is compiled once per
// interpreter and its Code kept in Interp::codes.
#include "lang/code.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varno {

using namespace detail;

namespace detail {

// a[k] and a.k: a constant text key is kept on the node.
const CodeExpr* Compiler::indexNode(const Expr& e) {
  const CodeExpr* obj = expr(*e.a);
  if (e.b->kind == ekStr) {
    CodeExpr& n = x(xIndexKey, e);
    n.a = obj;
    n.k = key(e.b->kv);
    n.side = &code_.caches.emplace_back();
    return &n;
  }
  CodeExpr& n = x(xIndex, e);
  n.a = obj;
  n.b = expr(*e.b);
  return &n;
}

// A call by name, by local or on any value.
const CodeExpr* Compiler::callNode(const Expr& e) {
  const Expr& f = *e.a;
  CodeExpr* n;
  if (f.kind == ekName) {
    n = &x(xCallName, e);
    n->k = key(f.kv);
  } else if (f.kind == ekLocal) {
    n = &x(xCallLocal, e);
    n->slot = f.slot;
    n->k = internKey(I_, strV(cle(std::string(f.text()))));
  } else {
    const CodeExpr* fn = expr(f);
    n = &x(xCallValue, e);
    n->a = fn;
  }
  n->list = list(e.list());
  return n;
}

// recv:method(args).
const CodeExpr* Compiler::methodNode(const Expr& e) {
  const CodeExpr* recv = expr(*e.a);
  std::vector<const CodeExpr*> args = list(e.list());
  CodeExpr& n = x(xMethod, e);
  n.a = recv;
  n.k = key(e.kv);
  n.side = &code_.caches.emplace_back();
  n.list = std::move(args);
  return &n;
}

// A binary operator: its node is chosen by the shape of its operands (a
// local and a constant, two locals, two nodes), with the comparison's test
// and the step of a local plus or minus an integer.
const CodeExpr* Compiler::binaryNode(const Expr& e) {
  const CodeExpr* l = expr(*e.a);
  const CodeExpr* r = expr(*e.b);
  if (e.op > boIn) rtError("opérateur inconnu");
  Shape shape = Shape::Any;
  if (l->leaf == LeafKind::Local && r->leaf == LeafKind::Const) shape = Shape::LocalConst;
  if (l->leaf == LeafKind::Local && r->leaf == LeafKind::Local) shape = Shape::LocalLocal;
  if (l->leaf == LeafKind::None && r->leaf == LeafKind::None) shape = Shape::NodeNode;
  CodeExpr& n = x(binFns[size_t(shape)][e.op], e);
  if (e.op >= boEq && e.op <= boGe) n.test = cmpFns[size_t(shape)][e.op];
  if ((e.op == boEq || e.op == boNe) && r->leaf == LeafKind::Const && r->k.isNil())
    n.test = l->fn == xMethod ? (e.op == boNe ? tMethodNil<true> : tMethodNil<false>)
                              : (e.op == boNe ? tNil<true> : tNil<false>);
  n.op = e.op;
  n.a = l;
  n.b = r;
  n.slot = l->slot;
  if (shape == Shape::LocalLocal) n.slot2 = r->slot;
  n.k = r->k;
  if (shape == Shape::LocalConst && r->k.kind == vkInt && (e.op == boAdd || e.op == boSub)) {
    n.localStep = true;
    n.step = e.op == boAdd ? r->k.i : wrapSub(0, r->k.i);
  }
  return &n;
}

// A table constructor: one key per item (null for a positional one).
const CodeExpr* Compiler::tableNode(const Expr& e) {
  std::vector<const CodeExpr*> keys, values;
  const std::vector<ExprP>& items = e.list();
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    keys.push_back(items[i] ? expr(*items[i]) : nullptr);
    values.push_back(expr(*items[i + 1]));
  }
  CodeExpr& n = x(xTable, e);
  n.keys = &code_.tableKeys.emplace_back(std::move(keys));
  n.list = std::move(values);
  return &n;
}

const CodeExpr* Compiler::expr(const Expr& e) {
  switch (e.kind) {
    case ekNil:
    case ekTrue:
    case ekFalse:
    case ekInt:
    case ekNum:
    case ekStr: {
      Value v;
      if (e.kind == ekTrue || e.kind == ekFalse) v = boolV(e.kind == ekTrue);
      if (e.kind == ekInt) v = intV(e.ival);
      if (e.kind == ekNum) v = numV(e.nval);
      if (e.kind == ekStr) v = key(e.kv);
      // Texts are pooled keys, so their pointer tells them apart; a number
      // is told by its bits, as -0.0 and NaN must keep theirs.
      const CodeExpr*& shared = leaves_[LeafId{uint8_t(e.kind), uint64_t(v.i)}];
      if (shared) return shared;
      CodeExpr& n = x(xConst, e);
      n.leaf = LeafKind::Const;
      n.k = std::move(v);
      return shared = &n;
    }
    case ekLocal: {
      const CodeExpr*& shared = leaves_[LeafId{uint8_t(e.kind), uint64_t(e.slot)}];
      if (shared) return shared;
      CodeExpr& n = x(xLocal, e);
      n.leaf = LeafKind::Local;
      n.slot = e.slot;
      return shared = &n;
    }
    case ekName: {
      Value k = key(e.kv);
      const CodeExpr*& shared = leaves_[LeafId{uint8_t(e.kind), uint64_t(k.i)}];
      if (shared) return shared;
      CodeExpr& n = x(xName, e);
      n.k = std::move(k);
      return shared = &n;
    }
    case ekProcRef: {
      CodeExpr& n = x(xProcRef, e);
      n.k = key(e.kv);
      return &n;
    }
    case ekField: return &x(xField, e);
    case ekIndex: return indexNode(e);
    case ekCall: return callNode(e);
    case ekMethod: return methodNode(e);
    case ekBin: return binaryNode(e);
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
      const CodeExpr* v = expr(*e.a);
      CodeExpr& n = x(e.kind == ekNot ? xNot : e.kind == ekNeg ? xNeg : xLen, e);
      n.a = v;
      return &n;
    }
    case ekParen: return expr(*e.a);
    case ekTable: return tableNode(e);
    case ekIif: {
      const CodeExpr* c = expr(*e.a);
      const CodeExpr* y = expr(*e.b);
      const CodeExpr* no = expr(*e.c);
      CodeExpr& n = x(xIif, e);
      n.a = c;
      n.b = y;
      n.c = no;
      return &n;
    }
  }
  rtError("expression invalide");
}

// v = v + a + b ... on a local or a global v: the operator nodes of the
// chain, the innermost first, go to n.xs (their right operands are the
// pieces appended), so that sAppendLocal and sAppendGlobal can write into
// v's own text. False when the right side has another form.
static bool appendChain(CodeStmt& n) {
  std::vector<const CodeExpr*> chain;
  const CodeExpr* e = n.x[1];
  while (e->src->kind == ekBin && (e->op == boAdd || e->op == boConcat) && chain.size() < kAppendPieces) {
    chain.push_back(e);
    e = e->a;
  }
  if (chain.empty()) return false;
  const CodeExpr& t = *n.x[0];
  const bool same = t.src->kind == ekLocal ? e->leaf == LeafKind::Local && e->slot == t.slot
                                           : e->src->kind == ekName && e->src->text() == t.src->text();
  if (!same) return false;
  n.xs.assign(chain.rbegin(), chain.rend());
  return true;
}

// v = a + b (or -, *) where the operands are locals or literals, and
// g = g + b on a global: the number case is the statement's own, checked
// first; the statement chosen before stays the road of every other value
// (the texts' in-place append among them).
static void arithAssign(CodeStmt& n) {
  const CodeExpr& t = *n.x[0];
  const CodeExpr& r = *n.x[1];
  if (r.src->kind != ekBin || !r.a || !r.b || r.b->leaf == LeafKind::None) return;
  SFn f = nullptr;
  if (t.src->kind == ekLocal && r.a->leaf == LeafKind::Local) {
    const Shape shape = r.b->leaf == LeafKind::Local ? Shape::LocalLocal : Shape::LocalConst;
    f = arithLocalFn(r.op, shape, n.fn == sAppendLocal);
  } else if (t.src->kind == ekName && r.a->src->kind == ekName && r.a->src->text() == t.src->text() &&
             t.src->text() != "SESSION" && t.k.kind == vkStr) {
    f = arithGlobalFn(r.op, n.fn == sAppendGlobal);
  }
  if (f) n.fn = f;
}

const CodeStmt* Compiler::stmt(const Stmt& s) {
  static const SFn kinds[] = {
      sLocal,    sAssign, sStore,    sCompound, sCall,    sPrint, sIf,     sWhile,  sFor,
      sForEach,  sBreak,  sContinue, sReturn,   sTry,     sRaise, sParams, sGlobal, sFree,
      sNewTable, sInsert, sRemove,   sBindProc, sSetMeta, sSql,   sZone,
  };
  if (s.kind > skZone) rtError("instruction invalide");
  CodeStmt& n = st(kinds[s.kind], s);
  switch (s.kind) {
    case skAssign:
      n.x[0] = expr(*s.exprs[0]);
      n.x[1] = expr(*s.exprs[1]);
      if (s.exprs[0]->kind == ekLocal) n.fn = appendChain(n) ? sAppendLocal : sAssignLocal;
      if (s.exprs[0]->kind == ekName && appendChain(n)) n.fn = sAppendGlobal;
      arithAssign(n);
      if (s.exprs[0]->kind == ekIndex) n.fn = n.x[0]->b ? sAssignIndex : sAssignField;
      break;
    case skStore:
      n.x[0] = expr(*s.exprs[0]);
      for (size_t i = 1; i < s.exprs.size(); ++i) n.xs.push_back(expr(*s.exprs[i]));
      break;
    case skIf:
      n.xs = list(s.exprs);
      if (n.xs.size() == 1 && s.blocks().size() == 1) {
        n.fn = sIfOnly;
        n.x[0] = n.xs[0];
      }
      break;
    case skCompound:
      for (size_t i = 0; i < 3; ++i) n.x[i] = at(s, i);
      // n += v on a local, the usual counter: its own node, the operator
      // chosen here rather than read on each run.
      if (n.x[0] && n.x[0]->src->kind == ekLocal) {
        if (n.x[1] && n.x[1]->leaf == LeafKind::None)
          n.fn = s.minus ? sCompoundLocalNode<true> : sCompoundLocalNode<false>;
        else
          n.fn = s.minus ? sCompoundLocal<true> : sCompoundLocal<false>;
      }
      // t.champ += n, the counter of a record or an object.
      if (n.x[0] && n.x[0]->src->kind == ekIndex) n.fn = sCompoundIndexed;
      break;
    case skPrint:
    case skFree: n.xs = list(s.exprs); break;
    case skGlobal:
      n.x[0] = at(s, 0);
      n.keys = &code_.stmtKeys.emplace_back(StmtKeys{internKey(I_, strV(s.word())), Value()});
      break;
    case skBindProc:
      n.x[0] = at(s, 0);
      n.keys = &code_.stmtKeys.emplace_back(StmtKeys{internKey(I_, strV(s.word())), internKey(I_, strV(s.bindKey()))});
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
  for (const StmtList& b : s.blocks()) n.blocks.push_back(block(b));
  if (n.fn == sFor) n.fn = forLoopFn(n.body);
  // si c / retourner v / finsi, the guard at the head of many functions.
  if (n.fn == sIfOnly && n.blocks[0].size() == 1 && n.blocks[0][0]->fn == sReturn) {
    n.fn = sIfReturn;
    const CodeExpr& c = *n.x[0];
    const bool localInt = c.a && c.b && c.a->leaf == LeafKind::Local && c.b->leaf == LeafKind::Const &&
                          c.k.kind == vkInt && c.op >= boEq && c.op <= boGe &&
                          c.test == cmpFns[size_t(Shape::LocalConst)][c.op];
    if (localInt) n.fn = ifReturnIntFns[c.op];
  }
  return &n;
}

// Whether a statement of the list (or of a block inside it) may write the
// local `slot`: its declarations and loop or catch variables, the targets
// of its assignments, and, unread, every work-area or SQL statement. A
// method whose body leaves its receiver's slot alone can take the caller's
// receiver without a reference of its own (see callMethodLent in
// lang/eval.cpp).
static bool writesSlot(const StmtList& stmts, int64_t slot) {
  auto isSlot = [slot](const ExprP& e) { return e && e->kind == ekLocal && e->slot == slot; };
  for (const StmtP& sp : stmts) {
    const Stmt& s = *sp;
    for (int64_t v : s.slots)
      if (v == slot) return true;
    switch (s.kind) {
      case skAssign:
      case skCompound:
      case skNewTable:
        if (!s.exprs.empty() && isSlot(s.exprs[0])) return true;
        break;
      case skStore:
      case skFree:
        for (const ExprP& e : s.exprs)
          if (isSlot(e)) return true;
        break;
      case skSql:
      case skZone: return true;
      default: break;
    }
    if (writesSlot(s.body, slot)) return true;
    for (const StmtList& b : s.blocks())
      if (writesSlot(b, slot)) return true;
  }
  return false;
}

Code& codeOf(Interp& I, LFunc& fn) {
  auto it = I.codes.find(fn.proto.get());
  if (it != I.codes.end()) return *it->second;
  auto code = std::make_unique<Code>();
  code->proto = fn.proto;
  const Proto& p = *fn.proto;
  code->inPlaceArgs = p.vararg ? 0 : size_t(std::max<int64_t>(0, std::min(p.nparams, p.nlocals)));
  code->firstKept = code->inPlaceArgs > 0 && !writesSlot(p.body, 0);
  code->pairKept = code->inPlaceArgs > 1 && code->firstKept && !writesSlot(p.body, 1);
  Compiler c(I, *code);
  code->body = c.block(fn.proto->body);
  Code& ref = *code;
  I.codes.emplace(fn.proto.get(), std::move(code));
  return ref;
}

}  // namespace detail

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

}  // namespace varno
