// Test helper: syntax trees printed as S-expressions, so that parser tests
// read as tables of source -> tree.
//
// Expressions: nul vrai faux, 5, (num 2.5), "text", (local vname slot), NAME,
// (@ NAME), (-> ALIAS FIELD), (index o k), (call f args...),
// (method recv NAME args...), (op lhs rhs) with op + - * / % ^ .. = <> < <=
// > >= $, (et a b), (ou a b), (non e), (neg e), (len e), (paren e),
// (table items...) with keyed items as (= k v), (iif c y n); null is _.
// Statements: (kind[.zoneop] flags... w=word k=bindKey f=fields s=slots
// exprs... [body] [block]...), where flags are nl (print) and minus
// (compound), and the body is printed for loops and zoScan only.
#pragma once

#include <cstdio>
#include <string>

#include "lang/parser.h"

namespace varno::testing {

inline std::string printExpr(const ExprP& e);

inline std::string printList(const std::vector<ExprP>& list) {
  std::string out;
  for (const ExprP& x : list) out += " " + printExpr(x);
  return out;
}

inline std::string printExpr(const ExprP& e) {
  static const char* const kOps[] = {"+", "-", "*", "/", "%", "^", "..", "=", "<>", "<", "<=", ">", ">=", "$"};
  if (!e) return "_";
  switch (e->kind) {
    case ekNil: return "nul";
    case ekTrue: return "vrai";
    case ekFalse: return "faux";
    case ekInt: return std::to_string(e->ival);
    case ekNum: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", e->nval);
      return std::string("(num ") + buf + ")";
    }
    case ekStr: return "\"" + std::string(e->text()) + "\"";
    case ekLocal: return "(local " + std::string(e->text()) + " " + std::to_string(e->slot) + ")";
    case ekName: return std::string(e->text());
    case ekProcRef: return "(@ " + std::string(e->text()) + ")";
    case ekField: return "(-> " + std::string(e->a->text()) + " " + std::string(e->text()) + ")";
    case ekIndex: return "(index " + printExpr(e->a) + " " + printExpr(e->b) + ")";
    case ekCall: return "(call " + printExpr(e->a) + printList(e->list()) + ")";
    case ekMethod: return "(method " + printExpr(e->a) + " " + std::string(e->text()) + printList(e->list()) + ")";
    case ekBin: return std::string("(") + kOps[e->op] + " " + printExpr(e->a) + " " + printExpr(e->b) + ")";
    case ekAnd: return "(et " + printExpr(e->a) + " " + printExpr(e->b) + ")";
    case ekOr: return "(ou " + printExpr(e->a) + " " + printExpr(e->b) + ")";
    case ekNot: return "(non " + printExpr(e->a) + ")";
    case ekNeg: return "(neg " + printExpr(e->a) + ")";
    case ekLen: return "(len " + printExpr(e->a) + ")";
    case ekParen: return "(paren " + printExpr(e->a) + ")";
    case ekTable: {
      std::string out = "(table";
      for (size_t i = 0; i + 1 < e->list().size(); i += 2)
        out += !e->list()[i] ? " " + printExpr(e->list()[i + 1])
                             : " (= " + printExpr(e->list()[i]) + " " + printExpr(e->list()[i + 1]) + ")";
      return out + ")";
    }
    case ekIif: return "(iif " + printExpr(e->a) + " " + printExpr(e->b) + " " + printExpr(e->c) + ")";
  }
  return "?";
}

inline std::string printStmt(const StmtP& s);

inline std::string printBlock(const StmtList& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); i++) out += (i ? " " : "") + printStmt(list[i]);
  return out + "]";
}

inline std::string printStmt(const StmtP& s) {
  static const char* const kKinds[] = {"local", "assign",  "store",   "compound", "call",     "print",  "if",
                                       "while", "for",     "foreach", "break",    "continue", "return", "try",
                                       "raise", "params",  "global",  "free",     "newtable", "insert", "remove",
                                       "bind",  "setmeta", "sql",     "zone"};
  static const char* const kZones[] = {"use",    "select", "close",    "goto", "skip", "append", "replace",
                                       "delete", "locate", "continue", "seek", "scan", "count",  "refresh"};
  if (!s) return "_";
  std::string out = std::string("(") + kKinds[s->kind];
  if (s->kind == skZone) out += std::string(".") + kZones[s->zop];
  if (s->newline) out += " nl";
  if (s->minus) out += " minus";
  if (!s->word().empty()) out += " w=" + s->word();
  if (!s->bindKey().empty()) out += " k=" + s->bindKey();
  if (!s->fields().empty()) {
    out += " f=";
    for (size_t i = 0; i < s->fields().size(); i++) out += (i ? "," : "") + s->fields()[i];
  }
  if (!s->slots.empty()) {
    out += " s=";
    for (size_t i = 0; i < s->slots.size(); i++) out += (i ? "," : "") + std::to_string(s->slots[i]);
  }
  out += printList(s->exprs);
  const bool loop =
      s->kind == skWhile || s->kind == skFor || s->kind == skForEach || (s->kind == skZone && s->zop == zoScan);
  if (loop || !s->body.empty()) out += " " + printBlock(s->body);
  for (const StmtList& b : s->blocks()) out += " " + printBlock(b);
  return out + ")";
}

// Every statement of a body, separated by blanks.
inline std::string printBody(const StmtList& body) {
  std::string out;
  for (size_t i = 0; i < body.size(); i++) out += (i ? " " : "") + printStmt(body[i]);
  return out;
}

}  // namespace varno::testing
