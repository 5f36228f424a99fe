// Checks that a generated form source is what the designer means it to be:
// it parses, and its only code is the opening function, whose statements
// create and set up controls. Every call in it is a function of the package
// `interface`, a method of a control, or a global function that a palette
// constructor names. Shared by the unit tests and the fuzz harness.
#pragma once

#include <set>
#include <string>

#include "lang/parser.h"

namespace varno::formcheck {

// Empty when the source is sound, else what is wrong.
inline std::string problem(const std::string& source, const std::set<std::string>& ctorFunctions = {}) {
  Chunk chunk;
  try {
    chunk = parseChunk(source, "form.prg");
  } catch (const SyntaxError& e) {
    return std::string("syntaxe : ") + e.what();
  }
  if (chunk.main && !chunk.main->body.empty()) return "instructions hors de la fonction";
  if (chunk.procs.size() != 1) return "nombre de procédures : " + std::to_string(chunk.procs.size());
  std::string bad;
  auto checkExpr = [&](auto&& self, const ExprP& e) -> void {
    if (!e || !bad.empty()) return;
    switch (e->kind) {
      case ekCall: {
        const Expr& fn = *e->a;
        bool ok = false;
        if (fn.kind == ekIndex && fn.a && fn.a->kind == ekName && fn.a->text() == "INTERFACE" && fn.b &&
            fn.b->kind == ekStr)
          ok = true;
        if (fn.kind == ekName && ctorFunctions.count(std::string(fn.text()))) ok = true;
        if (!ok) bad = "appel interdit ligne " + std::to_string(e->line);
        for (const ExprP& a : e->list()) self(self, a);
        break;
      }
      case ekMethod:
        self(self, e->a);
        for (const ExprP& a : e->list()) self(self, a);
        break;
      case ekName: {
        std::string name(e->text());
        if (name != "INTERFACE" && !ctorFunctions.count(name) && name.rfind("FORM", 0) != 0)
          bad = "nom global inattendu " + name;
        break;
      }
      case ekIndex:
      case ekBin:
        self(self, e->a);
        self(self, e->b);
        break;
      case ekAnd:
      case ekOr:
        self(self, e->a);
        self(self, e->b);
        break;
      case ekNot:
      case ekNeg:
      case ekLen:
      case ekParen: self(self, e->a); break;
      case ekTable:
        for (const ExprP& item : e->list()) self(self, item);
        break;
      case ekIif:
        self(self, e->a);
        self(self, e->b);
        self(self, e->c);
        break;
      default: break;
    }
  };
  for (const StmtP& s : chunk.procs[0]->body) {
    switch (s->kind) {
      case skGlobal:
      case skLocal:
      case skAssign:
      case skReturn: break;
      case skCall:
        if (s->exprs.empty() || !s->exprs[0] || s->exprs[0]->kind != ekMethod) return "appel hors méthode";
        break;
      default: return "instruction inattendue ligne " + std::to_string(s->line);
    }
    for (const ExprP& e : s->exprs) checkExpr(checkExpr, e);
    if (!bad.empty()) return bad;
  }
  return {};
}

}  // namespace varno::formcheck
