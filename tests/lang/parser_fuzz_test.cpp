// Random and mutated sources through tokenize and parseChunk: the only
// acceptable outcomes are a SyntaxError or a well-formed chunk.
// VARNO_FUZZ_ROUNDS sets the number of inputs per generator (a longer run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lang/parser.h"

namespace varno {
namespace {

int rounds() {
  const char* env = std::getenv("VARNO_FUZZ_ROUNDS");
  // The count applies to each of the two tests separately. Text that does not start with a number
  // reads as 0, and the loops then run no input.
  return env ? std::atoi(env) : 3000;
}

// Structural checks of a parsed chunk: required children present, slots
// within their prototype, fixed operand counts.
class TreeChecker {
 public:
  // Construction does the whole check: it compares the slot counts, then walks the body
  // recursively. The prototype is held by reference and has to outlive the checker, which the
  // callers ensure by using a temporary.
  explicit TreeChecker(const Proto& p) : p_(p) {
    EXPECT_EQ(int64_t(p.localNames.size()), p.nlocals);
    EXPECT_LE(p.nparams, p.nlocals);
    block(p.body);
  }

 private:
  const Proto& p_;

  // Slots index the prototype's locals, so with nlocals 3 only 0, 1 and 2 pass. A marker such as
  // -1 has to be filtered out by the caller.
  void slot(int64_t s) {
    EXPECT_GE(s, 0);
    EXPECT_LT(s, p_.nlocals);
  }

  void need(const ExprP& e) {
    // The fatal assertion leaves only this function: a missing child is recorded and not followed,
    // and the caller carries on with its other children.
    ASSERT_TRUE(e);
    expr(*e);
  }

  void maybe(const ExprP& e) {
    // For operands that may be left out: null is accepted, but a child that is present gets the
    // full check.
    if (e) expr(*e);
  }

  void expr(const Expr& e) {
    switch (e.kind) {
      case ekLocal: slot(e.slot); break;
      case ekName:
      case ekProcRef:
      case ekStr: EXPECT_EQ(e.kv.kind, vkStr); break;
      // A field node needs a string twice: in its own value and as the string node in a.
      case ekField:
        EXPECT_EQ(e.kv.kind, vkStr);
        need(e.a);
        EXPECT_EQ(e.a->kind, ekStr);
        break;
      case ekIndex:
        need(e.a);
        need(e.b);
        break;
      case ekCall:
        need(e.a);
        // Arguments can't be null, so a call with an empty argument place has to be a syntax
        // error, not a hole in the list.
        for (const ExprP& a : e.list()) need(a);
        break;
      case ekMethod:
        need(e.a);
        EXPECT_EQ(e.kv.kind, vkStr);
        for (const ExprP& a : e.list()) need(a);
        break;
      case ekBin:
        need(e.a);
        need(e.b);
        break;
      case ekAnd:
      case ekOr:
        need(e.a);
        need(e.b);
        break;
      case ekNot:
      case ekNeg:
      case ekLen:
      case ekParen: need(e.a); break;
      case ekTable:
        // The list holds key and value in turn, so 8 entries are 4 items. A key may be absent, a
        // value may not. The loop bound keeps i + 1 in range even when the size is odd, as this
        // check does not stop the walk.
        EXPECT_EQ(e.list().size() % 2, 0u);
        for (size_t i = 0; i + 1 < e.list().size(); i += 2) {
          maybe(e.list()[i]);
          need(e.list()[i + 1]);
        }
        break;
      case ekIif:
        need(e.a);
        need(e.b);
        need(e.c);
        break;
      default: break;
    }
  }

  void block(const StmtList& list) {
    for (const StmtP& s : list) {
      ASSERT_TRUE(s);
      stmt(*s);
    }
  }

  void stmt(const Stmt& s) {
    // skTry has exactly one slot entry, where -1 is accepted in place of a local. In other
    // statements each slot has to be a real one.
    if (s.kind == skTry) {
      ASSERT_EQ(s.slots.size(), 1u);
      if (s.slots[0] != -1) slot(s.slots[0]);
    } else {
      for (int64_t x : s.slots) slot(x);
    }
    switch (s.kind) {
      case skAssign:
      case skCompound: {
        // Fatal, because the next line reads the first expression. The target has to be a local, a
        // name or an index; an ekField node there is a failure.
        ASSERT_EQ(s.exprs.size(), 2u);
        const ExprKind k = s.exprs[0]->kind;
        EXPECT_TRUE(k == ekLocal || k == ekName || k == ekIndex);
        break;
      }
      case skCall: {
        ASSERT_EQ(s.exprs.size(), 1u);
        const ExprKind k = s.exprs[0]->kind;
        EXPECT_TRUE(k == ekCall || k == ekMethod);
        break;
      }
      // One block per condition, plus at most one more for the final alternative: two conditions
      // go with two or three blocks.
      case skIf: EXPECT_TRUE(s.blocks().size() == s.exprs.size() || s.blocks().size() == s.exprs.size() + 1); break;
      // The count is fixed, but the entries may be null, since the walk below accepts missing
      // expressions.
      case skRemove: EXPECT_EQ(s.exprs.size(), 3u); break;
      case skZone:
        if (s.zop == zoUse) {
          EXPECT_EQ(s.exprs.size(), 3u);
        }
        // Fields and expressions are parallel lists, so their sizes have to match.
        if (s.zop == zoAppend || s.zop == zoReplace) {
          EXPECT_EQ(s.exprs.size(), s.fields().size());
        }
        break;
      default: break;
    }
    // Runs for all statement kinds after the checks on counts. Nested statements are reached
    // through both the body and the blocks, so each level gets the same checks.
    for (const ExprP& e : s.exprs) maybe(e);
    block(s.body);
    for (const StmtList& b : s.blocks()) block(b);
  }
};

// Outcome of one input: parsed and checked, or a syntax error. Anything else
// (another exception, a crash) fails the test.
void runOne(const std::string& src) {
  try {
    // The tokens are dropped: the lexer only has to return or throw a SyntaxError. Any other
    // exception leaves runOne and fails the test.
    tokenize(src, "fuzz.prg");
  } catch (const SyntaxError&) {
  }
  try {
    Chunk c = parseChunk(src, "fuzz.prg");
    TreeChecker{*c.main};
    for (const ProtoP& p : c.procs) TreeChecker{*p};
  } catch (const SyntaxError& e) {
    EXPECT_EQ(e.file, "fuzz.prg");
    EXPECT_FALSE(e.detail.empty());
  }
  // HasFailure covers the whole test so far, not just this input. The callers stop after the first
  // failure, so the source printed is the one that caused it.
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "input: " << src;
}

// Keywords, names, literals and operators, plus fragments such as a lone quote, [[ and 12abc that
// can set off lexer errors. The line feed is listed three times to be drawn more often, so that
// statements get a chance to end.
const char* const kPieces[] = {
    "si",
    "tantque",
    "pour",
    "sortir",
    "boucler",
    "faire",
    "parametres",
    "locale",
    "local",
    "globale",
    "retourner",
    "retour",
    "stocker",
    "nouvelle",
    "supprimer",
    "inserer",
    "retirer",
    "fixermetatable",
    "sql",
    "utiliser",
    "selectionner",
    "fermer",
    "aller",
    "sauter",
    "ajouter",
    "remplacer",
    "effacer",
    "localiser",
    "continuer",
    "chercher",
    "parcourir",
    "compter",
    "liberer",
    "erreur",
    "essayer",
    "rafraichir",
    "envoyer",
    "sinon",
    "sinonsi",
    "finsi",
    "fintantque",
    "suivant",
    "finpour",
    "cas",
    "autrement",
    "fincas",
    "finparcourir",
    "capturer",
    "finessayer",
    "procedure",
    "fonction",
    "finprocedure",
    "finfonction",
    "chaque",
    "dans",
    "a",
    "à",
    "jusqua",
    "pas",
    "avec",
    "par",
    "alias",
    "ordre",
    "filtre",
    "tout",
    "haut",
    "bas",
    "table",
    "position",
    "clef",
    "cle",
    "comme",
    "vide",
    "de",
    "vrai",
    "faux",
    "nul",
    "et",
    "ou",
    "non",
    "sisinon",
    "SI",
    "x",
    "y",
    "t",
    "cl",
    "élève",
    "1",
    "2.5",
    "1e3",
    "'a'",
    "\"b\\n\"",
    "[[c]]",
    "=",
    "==",
    "<>",
    "!=",
    "#",
    "<",
    "<=",
    ">",
    ">=",
    "$",
    "+",
    "-",
    "*",
    "/",
    "%",
    "^",
    "**",
    "..",
    "...",
    "(",
    ")",
    "[",
    "]",
    "{",
    "}",
    ",",
    ";",
    ":",
    ".",
    "->",
    "@",
    "?",
    "??",
    "+=",
    "-=",
    ".T.",
    ".et.",
    "\n",
    "\n",
    "\n",
    ";\n",
    "&& c\n",
    "// c\n",
    "* c\n",
    "&",
    "!",
    "'",
    "[[",
    "12abc",
};

TEST(ParserFuzz, RandomTokenSoup) {
  // The fixed seed makes the inputs repeat from run to run, and a longer run starts with the
  // inputs of a shorter one.
  std::mt19937 rng(12345);
  const size_t n = sizeof kPieces / sizeof kPieces[0];
  for (int r = 0, total = rounds(); r < total; r++) {
    std::string src;
    // From 0 to 59 pieces, so the empty source occurs too.
    const int len = int(rng() % 60);
    for (int i = 0; i < len; i++) {
      src += kPieces[rng() % n];
      // About one piece in four is glued to the next, which forms new tokens: < and = become <=.
      src += rng() % 4 ? " " : "";
    }
    runOne(src);
    if (HasFailure()) return;
  }
}

// Longer programs with nested blocks: after a few edits much of their structure remains, which
// takes the parser deeper than random pieces are likely to.
const char* const kSeeds[] = {
    "local a = 1, b\nsi a > 1 et non b\n  ? 'x' .. a\nsinon si b\n  ?? b\nsinon\n  erreur 'e'\nfinsi\n",
    "procedure p(x, y)\n  tantque x < 10\n    x += 1\n    si x = 5\n      sortir\n    finsi\n  "
    "fintantque\n  retourner x ^ 2\nfinprocedure\n",
    "pour i = 1 a 10 pas 2\n  t[i] = {nom = i, [i] = 'v', 3; 4}\nsuivant i\npour chaque k, v dans t\n"
    "  ? k, v\nfinpour\n",
    "utiliser clients alias cl ordre nom filtre age > 18\nselectionner cl\naller haut\nparcourir "
    "pour cl->age > 20\n  remplacer nom par 'x'\nfinparcourir\ncompter pour vrai dans n\n",
    "essayer\n  f(1, 2):m{a = 1}\ncapturer e\n  ? e\nfinessayer\nfaire cas\ncas x = 1\n  ? 1\n"
    "autrement\n  ? 2\nfincas\n",
    "nouvelle table t = {}\ninserer 1 dans t position 1\nretirer de t clef 'k' dans x\nt:procedure p "
    "comme 'cle'\nfixermetatable t, m\nsql 'select 1' avec a, b dans r\nx = sisinon(a, @p, -2.5)\n",
    "fonction f\nparametres a, b\nglobale c = a\nliberer a, b\nstocker 1 dans a, t.b\nfaire g avec "
    "1, 2\najouter vide avec nom par 1, age par 2\nfinfonction\n",
};

TEST(ParserFuzz, MutatedPrograms) {
  std::mt19937 rng(67890);
  const size_t nSeeds = sizeof kSeeds / sizeof kSeeds[0];
  for (int r = 0, total = rounds(); r < total; r++) {
    std::string src = kSeeds[rng() % nSeeds];
    const int edits = 1 + int(rng() % 8);
    // Deletions can empty the source, and the loop must stop then, because the position is taken
    // modulo its size.
    for (int i = 0; i < edits && !src.empty(); i++) {
      const size_t at = rng() % src.size();
      switch (rng() % 5) {
        // Any byte value can appear here, which can break a UTF-8 sequence; the insertion below
        // stays under 128 but can add a NUL.
        case 0: src[at] = char(rng() % 256); break;                                 // replace a byte
        // A run of 1 to 8 bytes; erase stops at the end of the string if fewer remain.
        case 1: src.erase(at, 1 + rng() % 8); break;                                // delete a run
        case 2: src.insert(at, 1, char(rng() % 128)); break;                        // insert a byte
        // substr makes a copy first, so inserting a piece of the string into itself is well
        // defined.
        case 3: src.insert(at, src.substr(rng() % src.size(), rng() % 40)); break;  // duplicate
        case 4: src.insert(at, kSeeds[rng() % nSeeds]); break;                      // splice a program
      }
    }
    runOne(src);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace varno
