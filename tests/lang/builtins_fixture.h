// Test fixture for the built-ins of package base: an interpreter with base
// opened, its output captured, and helpers that call one built-in by name
// and show its result with its kind.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lang/fonctions.h"
#include "lang/interp.h"
#include "lang/number_text.h"

namespace varno::testing {

inline Value S(std::string_view s) { return strV(s); }
inline Value I(int64_t i) { return intV(i); }
inline Value N(double n) { return numV(n); }
inline Value B(bool b) { return boolV(b); }
// A list (a table with keys 1..n) of the given values.
inline Value list(const ValueList& items) {
  auto t = newLTable();
  int64_t k = 0;
  for (const Value& v : items) rawSet(*t, intV(++k), v);
  return tableV(t);
}

// "entier 3", "reel 2.5", "chaine abc", "logique vrai", "nul", or the
// type name for other kinds.
inline std::string show(const Value& v) {
  switch (v.kind) {
    case vkNil: return "nul";
    case vkBool: return std::string("logique ") + (v.b ? "vrai" : "faux");
    case vkInt: return "entier " + rawToString(v);
    case vkNum: return "reel " + rawToString(v);
    case vkStr: return "chaine " + std::string(v.str());
    default: return typeName(v);
  }
}

struct Builtins {
  Ref<Interp> ip = newInterp();
  std::string out;

  Builtins() {
    initFonctions();
    ip->writeOut = [this](const std::string& s) { out += s; };
    setCtx(std::make_shared<ExecCtx>());
    openGlobals(*ip);
  }

  Value fnValue(std::string_view name) const { return rawGetStr(*ip->builtins, cle(name)); }

  Value call1(std::string_view name, const ValueList& args) { return first(call(*ip, fnValue(name), args)); }

  // The message of the run-time error the call raises ("" and a test
  // failure when it raises none).
  std::string errorOf(std::string_view name, const ValueList& args) {
    try {
      call(*ip, fnValue(name), args);
    } catch (const VarnoError& e) {
      return e.what();
    }
    ADD_FAILURE() << "no error from " << name;
    return "";
  }

  // Runs a small program and returns what it printed.
  std::string run(const std::string& src) {
    out.clear();
    Value m = load(*ip, src, "main.prg");
    runMain(*ip, {}, m);
    return out;
  }
};

// A table whose __TOSTRING gives `text` and appends `text` to *log.
inline Value loggedText(const std::string& text, std::string* log) {
  auto meta = newLTable();
  rawSet(*meta, strV(cle("__tostring")), fnV("ts", [text, log](Interp&, const ValueList&) -> ValueList {
    *log += text;
    return {strV(text)};
  }));
  auto t = newLTable();
  t->meta = meta;
  return tableV(t);
}

}  // namespace varno::testing
