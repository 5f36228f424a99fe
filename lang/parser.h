// Syntax trees and the parser that builds them from one source file.
//
// Ownership: Expr, Stmt and Proto are shared objects made by the parser and
// complete when parseChunk returns. Every node has exactly one parent and
// there are no cycles; a function value keeps its Proto alive on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lang/core.h"
#include "lang/lexer.h"

namespace varno {

struct Expr;
struct Stmt;
struct Proto;
using ExprP = std::shared_ptr<Expr>;
using StmtP = std::shared_ptr<Stmt>;
using ProtoP = std::shared_ptr<Proto>;
using StmtList = std::vector<StmtP>;

enum ExprKind : uint8_t {
  ekNil = 0,
  ekTrue = 1,
  ekFalse = 2,
  ekInt = 3,      // ival
  ekNum = 4,      // nval
  ekStr = 5,      // sval
  ekLocal = 6,    // slot, vname (as written)
  ekName = 7,     // gname (upper case)
  ekProcRef = 8,  // gname (upper case): @name
  ekField = 9,    // alias, fieldName (upper case): alias->champ
  ekIndex = 10,   // obj, key
  ekCall = 11,    // fn, args
  ekMethod = 12,  // recv, mname (upper case), margs
  ekBin = 13,     // op, lhs, rhs
  ekAnd = 14,     // a, b
  ekOr = 15,      // a, b
  ekNot = 16,     // e
  ekNeg = 17,     // e
  ekLen = 18,     // e
  ekParen = 19,   // e
  ekTable = 20,   // list
  ekIif = 21,     // cond, yes, no
};

enum BinOp : uint8_t {
  boAdd = 0,
  boSub = 1,
  boMul = 2,
  boDiv = 3,
  boMod = 4,
  boPow = 5,
  boConcat = 6,
  boEq = 7,
  boNe = 8,
  boLt = 9,
  boLe = 10,
  boGt = 11,
  boGe = 12,
  boIn = 13,
};

// One expression node, a single record for all kinds: only the fields of
// the node's kind are meaningful, the others stay empty. Children by kind:
//   ekIndex: a the object, b the key
//   ekCall: a the function, list the arguments
//   ekMethod: a the receiver, list the arguments
//   ekBin, ekAnd, ekOr: a and b, the left and right operands
//   ekNot, ekNeg, ekLen, ekParen: a
//   ekIif: a the condition, b the value when true, c when false
//   ekField: a the work area's alias (an ekStr node, upper case)
//   ekTable: list, two entries per item: its key (null for a positional
//     item), then its value
// `kv` holds, ready made, the string value of the node's text, so that
// evaluation never rebuilds it: ekStr its contents, ekLocal the name as
// written, ekName and ekProcRef the name, ekMethod the method's name,
// ekField the field's name (those four upper case). The nodes of one file
// share one value for equal texts. A node is small: a program is made of
// millions of them.
struct Expr {
  uint32_t line = 0;  // as the token's (lang/lexer.h)
  ExprKind kind = ekNil;
  BinOp op = boAdd;
  union {
    int64_t ival = 0;  // ekInt
    double nval;       // ekNum
    int64_t slot;      // ekLocal
  };
  Value kv;
  ExprP a, b, c;

  // The node's text (see kv).
  std::string_view text() const { return kv.str(); }
  // The node's list, empty when it has none.
  const std::vector<ExprP>& list() const { return list_ ? *list_ : noList(); }
  void setList(std::vector<ExprP> l) {
    list_ = l.empty() ? nullptr : std::make_unique<std::vector<ExprP>>(std::move(l));
  }

 private:
  // Only calls, methods and tables have a list: the others hold just the
  // pointer, which keeps the node at 88 bytes.
  std::unique_ptr<std::vector<ExprP>> list_;
  static const std::vector<ExprP>& noList() {
    static const std::vector<ExprP> empty;
    return empty;
  }
};

enum StmtKind : uint8_t {
  skLocal = 0,
  skAssign = 1,
  skStore = 2,
  skCompound = 3,
  skCall = 4,
  skPrint = 5,
  skIf = 6,
  skWhile = 7,
  skFor = 8,
  skForEach = 9,
  skBreak = 10,
  skContinue = 11,
  skReturn = 12,
  skTry = 13,
  skRaise = 14,
  skParams = 15,
  skGlobal = 16,
  skFree = 17,
  skNewTable = 18,
  skInsert = 19,
  skRemove = 20,
  skBindProc = 21,
  skSetMeta = 22,
  skSql = 23,
  skZone = 24,
};

// Work-area command of an skZone statement.
enum ZoneOp : uint8_t {
  zoUse = 0,
  zoSelect = 1,
  zoClose = 2,
  zoGoto = 3,
  zoSkip = 4,
  zoAppend = 5,
  zoReplace = 6,
  zoDelete = 7,
  zoLocate = 8,
  zoContinue = 9,
  zoSeek = 10,
  zoScan = 11,
  zoCount = 12,
  zoRefresh = 13,
};

// The fields of the few statement kinds that need them: word (skGlobal,
// skBindProc, skInsert, skRemove, skZone), bindKey (skBindProc), fields
// (skZone), blocks (skIf, skTry).
struct StmtRare {
  std::string word;
  std::string bindKey;
  std::vector<std::string> fields;
  std::vector<StmtList> blocks;
};

// One statement node, a single record for all kinds; the fields a kind does
// not use stay empty. `exprs` entries may be null where the kind allows it.
// A program holds one node per line, most of them assignments and calls:
// the fields those never use live apart, in a record made on first write
// (more()) and read through word(), bindKey(), fields() and blocks(),
// which give empty values when there is none.
struct Stmt {
  uint32_t line = 0;  // as the token's (lang/lexer.h)
  StmtKind kind = skLocal;
  ZoneOp zop = zoUse;
  bool newline = false;
  bool minus = false;
  std::vector<ExprP> exprs;
  std::vector<int64_t> slots;
  StmtList body;
  std::unique_ptr<StmtRare> rare;

  const std::string& word() const { return rareOrEmpty().word; }
  const std::string& bindKey() const { return rareOrEmpty().bindKey; }
  const std::vector<std::string>& fields() const { return rareOrEmpty().fields; }
  const std::vector<StmtList>& blocks() const { return rareOrEmpty().blocks; }
  // The record of the rare fields, made when missing.
  StmtRare& more() {
    if (!rare) rare = std::make_unique<StmtRare>();
    return *rare;
  }

 private:
  const StmtRare& rareOrEmpty() const {
    static const StmtRare empty;
    return rare ? *rare : empty;
  }
};

// One procedure, function or main program. Invariants: parameters occupy
// slots 0..nparams-1; localNames has nlocals entries; every slot in the body
// is below nlocals (except the -1 of skTry).
struct Proto {
  std::string name;
  std::string file;
  int64_t line = 0;
  int64_t endLine = 0;
  int64_t nparams = 0;
  int64_t nlocals = 0;
  std::vector<std::string> localNames;
  bool vararg = false;
  StmtList body;
};

struct Chunk {
  ProtoP main;
  std::vector<ProtoP> procs;
};

// A new statement of that kind and line with every other field empty.
StmtP mk(StmtKind kind, int64_t line);
// A new skZone statement for the work-area command `op`.
StmtP zone(ZoneOp op, int64_t line);

// Parses one source file; raises SyntaxError at the first error.
Chunk parseChunk(std::string_view src, const std::string& file);

}  // namespace varno
