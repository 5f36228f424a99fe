/*
 * Feeds source text to parseChunk and compares what comes back, the main program and the
 * procedures, with written expectations. Tree tests turn the parsed statements into a compact text
 * through printBody or printExpr and compare strings, so one table row covers both the shape of
 * the tree and the binding of its names. Tests on lines, prebuilt values and scopes read the node
 * fields directly instead. Error tests go through expectSyntaxErrors, which checks the whole
 * SyntaxError, or errorOf, which keeps its detail alone. Each case parses its own source from
 * scratch, so the order of the tests does not matter.
 */
#include "lang/parser.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "tree_print.h"

namespace varno {
namespace {

using testing::printBody;
using testing::printExpr;

// Only the main program's statements are printed; procedures found in the source are dropped along
// with the temporary chunk.
std::string parseMain(const std::string& src) { return printBody(parseChunk(src, "t.prg").main->body); }

// The tree of the right-hand side of "x = <src>".
std::string parseExpr(const std::string& src) {
  // The assignment gives the expression a statement to live in: its target is exprs[0] and the
  // expression under test exprs[1].
  Chunk c = parseChunk("x = " + src, "t.prg");
  // A source that spilled into a second statement would still print a plausible tree for the
  // first, so the count is checked. It does not stop the test; with an empty body the at() below
  // throws instead of reading out of range.
  EXPECT_EQ(c.main->body.size(), 1u);
  return printExpr(c.main->body.at(0)->exprs.at(1));
}

// One source and the exact text its tree must print as. Both tree tests share it, the first for
// bare expressions and the second for whole statements.
struct TreeCase {
  const char* src;
  const char* tree;
};

// Trees print in prefix form, operator first. Nothing is declared in these sources, so each name
// is a global and prints in upper case, accents included: élève gives ÉLÈVE. A field after a dot
// becomes an upper-case string key, while a key in brackets keeps its spelling, so t.nom and
// t['NOM'] are the same tree but t['nom'] is another.
TEST(Parser, ExpressionTrees) {
  // A sign before a number is folded into the literal only when it directly applies to it: -5
  // prints as -5, but -(5) keeps its neg node, and -2 ^ 2 negates the power because ^ binds
  // tighter. Words count as keywords in lower case only, so vrai is the constant and VRAI a global
  // name; sisinon is the exception, matched in all letter cases.
  const TreeCase cases[] = {
      // Precedence and associativity.
      {"p ou q et non r = s", "(ou P (et Q (non (= R S))))"},
      {"a ou b ou c", "(ou (ou A B) C)"},
      {"a et b et c", "(et (et A B) C)"},
      {"non non a", "(non (non A))"},
      {"x .. y .. z", "(.. X (.. Y Z))"},
      {"a + b .. c", "(.. (+ A B) C)"},
      {"a .. b + c = d", "(= (.. A (+ B C)) D)"},
      {"x - y - z", "(- (- X Y) Z)"},
      {"x < y < z", "(< (< X Y) Z)"},
      {"1 + 2 * 3 % 4 / 5", "(+ 1 (/ (% (* 2 3) 4) 5))"},
      {"2 ^ 3 ^ 2", "(^ 2 (^ 3 2))"},
      {"2 ** 3", "(^ 2 3)"},
      {"-2 ^ 2", "(neg (^ 2 2))"},
      {"2 ^ -1", "(^ 2 -1)"},
      {"a * -b ^ c", "(* A (neg (^ B C)))"},
      // Comparisons.
      {"a == b", "(= A B)"},
      {"a <> b", "(<> A B)"},
      {"a != b", "(<> A B)"},
      {"x # y", "(<> X Y)"},
      {"a <= b", "(<= A B)"},
      {"a >= b", "(>= A B)"},
      {"a > b", "(> A B)"},
      {"a $ b", "($ A B)"},
      // Prefix operators and literals.
      {"-5", "-5"},
      {"-2.5", "(num -2.5)"},
      {"-0.0", "(num -0)"},  // the sign flips, not 0 - x
      {"- -5", "5"},
      {"-(5)", "(neg (paren 5))"},
      {"-x", "(neg X)"},
      {"+x", "X"},
      {"#x", "(len X)"},
      {"#t.liste", "(len (index T \"LISTE\"))"},
      {"1.5", "(num 1.5)"},
      {"1e3", "(num 1000)"},
      {"'s'", "\"s\""},
      {"vrai", "vrai"},
      {"faux", "faux"},
      {"nul", "nul"},
      {".T.", "vrai"},
      {"VRAI", "VRAI"},
      {"Nul", "NUL"},
      {"élève", "ÉLÈVE"},
      // sisinon, any letter case, only with its parenthesis.
      {"sisinon(a, b, c)", "(iif A B C)"},
      {"SiSiNoN(a, b, c)", "(iif A B C)"},
      {"sisinon", "SISINON"},
      // Postfix chains.
      {"t.nom", "(index T \"NOM\")"},
      {"t['NOM']", "(index T \"NOM\")"},
      {"t['nom']", "(index T \"nom\")"},
      {"t.si", "(index T \"SI\")"},
      {"f()", "(call F)"},
      {"f(a, b)(c)", "(call (call F A B) C)"},
      {"f{1, 2}", "(call F (table 1 2))"},
      {"t.f{}", "(call (index T \"F\") (table))"},
      {"o:m(1)", "(method O M 1)"},
      {"o:m{a = 1}", "(method O M (table (= \"A\" 1)))"},
      {"a.b[c](d):e()", "(method (call (index (index A \"B\") C) D) E)"},
      {"@nom", "(@ NOM)"},
      {"cli->nom", "(-> CLI NOM)"},
      {"cli->nom.x", "(index (-> CLI NOM) \"X\")"},
      // Table constructors.
      {"{nom = 1, [2] = 3, 4}", "(table (= \"NOM\" 1) (= 2 3) 4)"},
      {"{}", "(table)"},
      {"{1; 2,}", "(table 1 2)"},
      {"{\n a = 1\n ,b = {c = 2}\n}", "(table (= \"A\" 1) (= \"B\" (table (= \"C\" 2))))"},
      {"{a == 1}", "(table (= A 1))"},
      {"{si = 1}", "(table (= \"SI\" 1))"},
  };
  for (const TreeCase& c : cases) {
    // Names the failing source in the report; without it a mismatch would show two trees and no
    // hint of the row.
    SCOPED_TRACE(c.src);
    EXPECT_EQ(parseExpr(c.src), c.tree);
  }
}

// In the printed statements, s= lists the slots a declaration fills, w= the word it carries and f=
// field names; square brackets enclose a block and _ marks an absent operand. A resolved name
// prints as (local name slot), so these rows also pin down how names bind.
TEST(Parser, StatementTrees) {
  // Order of binding shows in the initialisers. In "local a = a" the right side is still the
  // global A, since the name is bound after its value is parsed; in "globale x = x" it is already
  // the global X. Declaring a bound local again reuses its slot, but after globale has unbound it,
  // a new local x gets slot 1. Several names in one declaration become one statement each inside
  // an always-true "si", which works because blocks open no scope.
  const TreeCase cases[] = {
      // Expression statements and the escape rule for reserved words.
      {"si = 3", "(assign SI 3)"},
      {"si(x)\nfinsi", "(if (paren X) [])"},
      {"erreur('m')", "(raise (paren \"m\"))"},
      {"inserer(t, 1)", "(call (call INSERER T 1))"},
      {"retirer(t)", "(call (call RETIRER T))"},
      {"fixermetatable(t, m)", "(call (call FIXERMETATABLE T M))"},
      {"local.x = 1", "(assign (index LOCAL \"X\") 1)"},
      {"sql:fermer()", "(call (method SQL FERMER))"},
      {"pour[1] = 2", "(assign (index POUR 1) 2)"},
      {"sortir += 1", "(compound SORTIR 1)"},
      {"finsi -= 1", "(compound minus FINSI 1)"},
      {"t.a.b = 1", "(assign (index (index T \"A\") \"B\") 1)"},
      {"t[1] = 2", "(assign (index T 1) 2)"},
      {"x += 1", "(compound X 1)"},
      {"x -= 1", "(compound minus X 1)"},
      {"f()", "(call (call F))"},
      {"o:m()", "(call (method O M))"},
      {"t:procedure p", "(bind w=P k=P T)"},
      {"t.x:procedure p comme 'clé'", "(bind w=P k=clé (index T \"X\"))"},
      {"t:procedure p comme autre", "(bind w=P k=AUTRE T)"},
      {"? 1, 'a'", "(print nl 1 \"a\")"},
      {"??", "(print)"},
      {"?? x", "(print X)"},
      // Declarations.
      {"local a", "(local s=0)"},
      {"locale a = 1", "(local s=0 1)"},
      {"local a = 1, b", "(if vrai [(local s=0 1) (local s=1)])"},
      {"local a = a", "(local s=0 A)"},
      {"local a\nlocal A = a", "(local s=0) (local s=0 (local a 0))"},
      {"globale x = 1, y", "(if vrai [(global w=X 1) (global w=Y)])"},
      {"local x\nglobale x = x\nx = 1\nlocal x\nx = 2",
       "(local s=0) (global w=X X) (assign X 1) (local s=1) (assign (local x 1) 2)"},
      {"parametres a, b\n? b", "(params s=0,1) (print nl (local b 1))"},
      {"retourner", "(return)"},
      {"retour 1", "(return 1)"},
      {"erreur 'x'", "(raise \"x\")"},
      // Control structures.
      {"si a\n? 1\nsinonsi b\n? 2\nsinon si c\n? 3\nsinon\n? 4\nfinsi",
       "(if A B C [(print nl 1)] [(print nl 2)] [(print nl 3)] [(print nl 4)])"},
      {"si a\nsinon\nsi b\nfinsi\nfinsi", "(if A [] [(if B [])])"},
      {"si a\n\n\nfinsi\n\n", "(if A [])"},
      {"tantque x\nsortir\nboucler\nfintantque", "(while X [(break) (continue)])"},
      {"tantque x\nsi y\nsortir\nfinsi\nfintantque", "(while X [(if Y [(break)])])"},
      {"faire tantque x\nfintantque", "(while X [])"},
      {"faire cas\n\ncas x\n? 1\ncas y\nautrement\n? 2\nfincas", "(if X Y [(print nl 1)] [] [(print nl 2)])"},
      {"faire cas\nfincas", "(if)"},
      {"faire p avec 1, 2", "(call (call P 1 2))"},
      {"local p\nfaire p", "(local s=0) (call (call P))"},
      {"pour i = 1 a 10\n? i\nsuivant i", "(for s=0 1 10 [(print nl (local i 0))])"},
      {"pour i = 1 jusqua 10 pas 2\nfinpour", "(for s=0 1 10 2 [])"},
      {"pour i = 1 à 3\nsuivant j", "(for s=0 1 3 [])"},
      {"pour i = i a 3\nfinpour", "(for s=0 I 3 [])"},
      {"pour chaque k, v dans t\nboucler\nfinpour", "(foreach s=0,1 T [(continue)])"},
      {"pour chaque v dans t\nsuivant", "(foreach s=0 T [])"},
      {"essayer\nerreur 1\nfinessayer", "(try s=-1 [(raise 1)])"},
      {"essayer\ncapturer e\n? e\nfinessayer", "(try s=0 [] [(print nl (local e 0))])"},
      {"essayer\ncapturer\nfinessayer", "(try s=-1 [] [])"},
      // Table statements.
      {"stocker 1 dans a, t.b", "(store 1 A (index T \"B\"))"},
      {"nouvelle table t = {}", "(newtable T (table))"},
      {"nouvelle table t.x", "(newtable (index T \"X\"))"},
      {"supprimer table t", "(free T)"},
      {"liberer a, b", "(free A B)"},
      {"inserer 1 dans t", "(insert 1 T)"},
      {"inserer 1 dans t.l position 2", "(insert w=position 1 (index T \"L\") 2)"},
      {"inserer 1 dans t cle 'k'", "(insert w=clef 1 T \"k\")"},
      {"inserer 1 dans t clef 'k'", "(insert w=clef 1 T \"k\")"},
      {"retirer de t position 1 dans x", "(remove w=position T 1 X)"},
      {"retirer t", "(remove T _ _)"},
      {"retirer du t clef 'k'", "(remove w=clef T \"k\" _)"},
      {"retirer t dans x", "(remove T _ X)"},
      {"fixermetatable t, m", "(setmeta T M)"},
      {"sql 'q' avec 1, 2 dans r", "(sql \"q\" R 1 2)"},
      {"sql 'q'", "(sql \"q\" _)"},
      {"sql 'q' dans r", "(sql \"q\" R)"},
      // Work areas.
      {"utiliser", "(zone.use _ _ _)"},
      {"utiliser clients alias cl ordre nom", "(zone.use w=CL \"clients\" NOM _)"},
      {"utiliser 'c' || 'd' filtre x > 1 ordre n alias a ordre m", "(zone.use w=A (|| \"c\" \"d\") M (> X 1))"},
      {"utiliser t.x", "(zone.use (index T \"X\") _ _)"},
      {"selectionner cl", "(zone.select \"cl\")"},
      {"selectionner t.x", "(zone.select (index T \"X\"))"},
      {"selectionner 2", "(zone.select 2)"},
      {"fermer tout", "(zone.close w=*)"},
      {"fermer", "(zone.close)"},
      {"fermer cl", "(zone.close w=CL)"},
      {"aller haut", "(zone.goto w=haut)"},
      {"aller debut", "(zone.goto w=haut)"},
      {"aller bas", "(zone.goto w=bas)"},
      {"aller fin", "(zone.goto w=bas)"},
      {"aller n + 1", "(zone.goto (+ N 1))"},
      {"sauter", "(zone.skip)"},
      {"sauter -2", "(zone.skip -2)"},
      {"ajouter", "(zone.append)"},
      {"ajouter vide", "(zone.append)"},
      {"ajouter vide avec nom par 'x', Âge par 3", "(zone.append f=nom,Âge \"x\" 3)"},
      {"remplacer nom par 1", "(zone.replace f=nom 1)"},
      {"effacer", "(zone.delete)"},
      {"continuer", "(zone.continue)"},
      {"rafraichir", "(zone.refresh)"},
      {"localiser pour x = 1", "(zone.locate (= X 1))"},
      {"localiser x", "(zone.locate X)"},
      {"chercher 'k'", "(zone.seek \"k\")"},
      {"parcourir pour x\nsortir\nfinparcourir", "(zone.scan X [(break)])"},
      {"parcourir\nfinparcourir", "(zone.scan _ [])"},
      {"compter pour x dans n", "(zone.count X N)"},
      {"compter dans t.n", "(zone.count _ (index T \"N\"))"},
      {"x = cl->nom", "(assign X (-> CL NOM))"},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.src);
    // A copy, since the row's text is a constant and the replacement below edits in place.
    std::string src = c.src;
    // "||" stands for the concatenation operator in the table: keeps the
    // table readable next to the ".." of printed trees.
    for (size_t p; (p = src.find("||")) != std::string::npos;) src.replace(p, 2, "..");
    // The expected tree needs the same replacement as the source, or a row using "||" would be
    // compared with a ".." tree and fail.
    std::string want = c.tree;
    // Each pass removes one "||" and puts in no new bar, so the loop ends; a row without the sign
    // leaves it at once.
    for (size_t p; (p = want.find("||")) != std::string::npos;) want.replace(p, 2, "..");
    EXPECT_EQ(parseMain(src), want);
  }
}

TEST(Parser, ProcedureHeadersAndBodies) {
  Chunk c = parseChunk(
      "? 0\n"
      "procedure a\n"
      "? 1\n"
      "fonction b(x, Y)\n"
      "? 2\n"
      "finfonction\n"
      "procedure c()\n"
      "retour\n"
      "finprocedure\n"
      "? 3\n"
      "procedure d(z)\n"
      "? 4\n",
      "prog.prg");
  // Main gathers the statements outside the procedures into one body, so the one before a and the
  // one after c end up side by side. "? 3" belongs to main only because finprocedure closed c just
  // before it.
  EXPECT_EQ(printBody(c.main->body), "(print nl 0) (print nl 3)");
  EXPECT_EQ(c.main->name, "programme principal");
  EXPECT_EQ(c.main->line, 1);
  EXPECT_EQ(c.main->endLine, 13);
  EXPECT_EQ(c.main->file, "prog.prg");
  // Must stop the test on failure, because the checks below index all four entries.
  ASSERT_EQ(c.procs.size(), 4u);
  const Proto& a = *c.procs[0];
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.line, 2);
  EXPECT_EQ(a.endLine, 4);  // ended by the next fonction
  EXPECT_EQ(a.nparams, 0);
  EXPECT_EQ(printBody(a.body), "(print nl 1)");
  const Proto& b = *c.procs[1];
  // The procedure's name is folded to upper case, whereas its parameter names, checked below, keep
  // the spelling of the header.
  EXPECT_EQ(b.name, "B");
  EXPECT_EQ(b.file, "prog.prg");
  EXPECT_EQ(b.line, 4);
  EXPECT_EQ(b.endLine, 6);
  EXPECT_EQ(b.nparams, 2);
  // Parameters take the first local slots, so with no other declaration the two counts are equal.
  EXPECT_EQ(b.nlocals, 2);
  EXPECT_EQ(b.localNames, (std::vector<std::string>{"x", "Y"}));
  EXPECT_FALSE(b.vararg);
  const Proto& cp = *c.procs[2];
  EXPECT_EQ(cp.nparams, 0);
  EXPECT_EQ(cp.endLine, 9);
  EXPECT_EQ(printBody(cp.body), "(return)");
  const Proto& d = *c.procs[3];
  EXPECT_EQ(d.endLine, 13);  // the end of the file
  EXPECT_EQ(printBody(d.body), "(print nl 4)");

  // Closing words are interchangeable; empty and comment-only sources.
  c = parseChunk("procedure p(x, y)\nfinfonction\nfonction q\nfinprocedure", "t.prg");
  // A procedure opened with one word and closed with the other must parse without an error, in
  // both directions.
  EXPECT_EQ(c.procs.size(), 2u);
  c = parseChunk("&& rien\n* encore rien\n", "t.prg");
  EXPECT_TRUE(c.main->body.empty());
  EXPECT_TRUE(c.procs.empty());
  EXPECT_EQ(c.main->endLine, 3);
  c = parseChunk("", "t.prg");
  EXPECT_TRUE(c.main->body.empty());
  // Lines count from 1 even when there is no text at all.
  EXPECT_EQ(c.main->endLine, 1);

  // Duplicate procedure names are kept, in source order.
  c = parseChunk("procedure p\n? 1\nprocedure p\n? 2", "t.prg");
  // The second body is read just below, so a parser that merged the two procedures must stop the
  // test here.
  ASSERT_EQ(c.procs.size(), 2u);
  EXPECT_EQ(printBody(c.procs[1]->body), "(print nl 2)");
}

// Slots are numbered per procedure, and names are resolved while parsing, in source order. What a
// name means therefore depends on the declarations already passed at that point, not on those that
// follow.
TEST(Parser, Scopes) {
  // Parameters are case-insensitive; localNames keeps the first spelling.
  Chunk c = parseChunk("procedure p(Total)\n? TOTAL, total\nfinprocedure", "t.prg");
  // Both spellings reach slot 0, while the printed reference keeps the spelling used at that spot.
  EXPECT_EQ(printBody(c.procs[0]->body), "(print nl (local TOTAL 0) (local total 0))");
  EXPECT_EQ(c.procs[0]->localNames, std::vector<std::string>{"Total"});

  // Main locals are invisible in procedures and visible again after them.
  c = parseChunk("local n\nprocedure p\n? n\nlocal m\nfinprocedure\n? n, m", "t.prg");
  // The procedure sees n as a global even though main declared it earlier, and its own m starts
  // again at slot 0.
  EXPECT_EQ(printBody(c.procs[0]->body), "(print nl N) (local s=0)");
  // After finprocedure main's n is slot 0 again, and m, declared in the procedure only, is a
  // global here.
  EXPECT_EQ(printBody(c.main->body), "(local s=0) (print nl (local n 0) M)");
  // The procedure's m must not add to main's count.
  EXPECT_EQ(c.main->nlocals, 1);

  // A name is global before its declaration, local after it; blocks open no
  // scope.
  c = parseChunk("procedure p\nx = 1\nsi vrai\nlocal x\nfinsi\nx = 2\n", "t.prg");
  // The assignment before the declaration stays global and is not rewritten afterwards. The x
  // declared inside the "si" is still bound after finsi, so the last assignment goes to slot 0.
  EXPECT_EQ(printBody(c.procs[0]->body), "(assign X 1) (if vrai [(local s=0)]) (assign (local x 0) 2)");

  // globale unbinds a parameter; its slot stays allocated.
  c = parseChunk("procedure p(compteur)\n? compteur\nglobale compteur\n? compteur\n", "t.prg");
  EXPECT_EQ(printBody(c.procs[0]->body), "(print nl (local compteur 0)) (global w=COMPTEUR) (print nl COMPTEUR)");
  // The count must not shrink when the name is unbound: the slot still holds the argument passed
  // by the caller.
  EXPECT_EQ(c.procs[0]->nlocals, 1);

  // Declarations: for and for-each variables after their head, capturer,
  // parametres (which makes the prototype vararg).
  c = parseChunk(
      "fonction f(a)\npour i = 1 a i\nfinpour\npour chaque k, v dans k\nfinpour\n"
      "essayer\ncapturer e\nfinessayer\nparametres a, z\n",
      "t.prg");
  const Proto& f = *c.procs[0];
  EXPECT_EQ(printBody(f.body), "(for s=1 1 I []) (foreach s=2,3 K []) (try s=4 [] []) (params s=0,5)");
  // Only the header counts here: z, declared by parametres, takes a slot but does not raise the
  // number of parameters.
  EXPECT_EQ(f.nparams, 1);
  EXPECT_EQ(f.nlocals, 6);
  EXPECT_EQ(f.localNames, (std::vector<std::string>{"a", "i", "k", "v", "e", "z"}));
  EXPECT_TRUE(f.vararg);
}

// Run-time messages can only be as precise as the lines stored in the nodes, so each kind is
// checked where an expression spans several lines. An operator node carries the line of its
// operator, not that of its left operand.
TEST(Parser, Lines) {
  Chunk c = parseChunk(
      "\n"
      "y = f(a,\n"
      "      b) .. c;\n"
      "  + -d\n"
      "local p = 1, q\n"
      "si x\n"
      "  ? t.k\n"
      "finsi\n",
      "t.prg");
  const StmtList& body = c.main->body;
  // The three statements are the assignment, the wrapper of the two locals and the "si"; later
  // checks index them by position.
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0]->line, 2);
  const ExprP& value = body[0]->exprs[1];
  EXPECT_EQ(printExpr(value), "(.. (call F A B) (+ C (neg D)))");
  EXPECT_EQ(value->line, 3);                // the ..
  EXPECT_EQ(value->a->line, 2);             // the ( of the call
  // The list of a call holds its arguments only, the callee being kept apart, so index 1 is the
  // second argument, b.
  EXPECT_EQ(value->a->list()[1]->line, 3);  // b
  EXPECT_EQ(value->b->line, 4);             // the +
  EXPECT_EQ(value->b->b->line, 4);          // the minus
  // local with several names: the wrapper at the keyword, items at names.
  EXPECT_EQ(body[1]->line, 5);
  // This is the "vrai" condition made up for the wrapper; it has no text of its own and takes the
  // line of the keyword.
  EXPECT_EQ(body[1]->exprs[0]->line, 5);
  // Block 0 of the wrapper holds one declaration per name, and entry 1 is the one for q.
  EXPECT_EQ(body[1]->blocks()[0][1]->line, 5);
  const StmtP& print = body[2]->blocks()[0][0];
  EXPECT_EQ(print->line, 7);
  EXPECT_EQ(print->exprs[0]->line, 7);
  // In an index node b is the key, here the string made from the field name k.
  EXPECT_EQ(print->exprs[0]->b->line, 7);
}

// Nodes that carry a name or a string hold it as a ready-made value in kv. Names are stored there
// in upper case, a quoted string as written.
TEST(Parser, PrebuiltValues) {
  Chunk c = parseChunk("x = {'s', n, @p, o:m(), cl->champ, t.k, k = 1}", "t.prg");
  // Two entries per item: its key, then its value.
  const auto& items = c.main->body[0]->exprs[1]->list();
  // The target of the assignment has its value prepared too, not only names that are read.
  EXPECT_EQ(c.main->body[0]->exprs[0]->kv.str(), "X");
  // Item number i, counting from 0, has its value at 2 * i + 1, hence the odd indexes: 's' is at
  // 1, n at 3, and t.k, the sixth item, at 11.
  EXPECT_EQ(items[1]->kv.str(), "s");
  EXPECT_EQ(items[3]->kv.str(), "N");
  EXPECT_EQ(items[5]->kv.str(), "P");
  EXPECT_EQ(items[7]->kv.str(), "M");
  EXPECT_EQ(items[9]->kv.str(), "CHAMP");
  // For t.k the name belongs to the key, so it sits on the b child and not on the index node.
  EXPECT_EQ(items[11]->b->kv.str(), "K");
  // An even index is a key: the seventh item, "k = 1", starts at 12, and its name is folded like a
  // field name.
  EXPECT_EQ(items[12]->kv.str(), "K");
  EXPECT_EQ(items[1]->kv.kind, vkStr);
}

// mk and zone make bare statement nodes for the parser to fill in, so a fresh one must have no
// operand, slot, word or body.
TEST(Parser, Builders) {
  StmtP s = mk(skWhile, 7);
  EXPECT_EQ(s->kind, skWhile);
  EXPECT_EQ(s->line, 7);
  // The work-area operation has a default even on a "tantque" node, so zop alone does not tell
  // that a statement is about a work area; kind has to be checked first.
  EXPECT_EQ(s->zop, zoUse);
  EXPECT_TRUE(s->exprs.empty() && s->slots.empty() && s->word().empty() && s->body.empty());
  // zone takes the operation in place of the kind and sets the kind itself.
  s = zone(zoScan, 3);
  EXPECT_EQ(s->kind, skZone);
  EXPECT_EQ(s->zop, zoScan);
  EXPECT_EQ(s->line, 3);
}

// The source is an owned string, unlike in TreeCase, because some cases are put together at run
// time from repeated text and loop words.
struct ErrCase {
  std::string src;
  int64_t line;
  std::string detail;
};

// Each source fails to parse with its line and detail, in the message the
// program's runner shows.
void expectSyntaxErrors(std::span<const ErrCase> cases) {
  for (const ErrCase& c : cases) {
    // The source is cut to 80 characters, since some are thousands of lines long and would drown
    // the report.
    SCOPED_TRACE(c.src.substr(0, 80));
    try {
      parseChunk(c.src, "main.prg");
      // Reached only when parseChunk returns. It records the failure and lets the loop go on, so
      // the remaining rows are still checked.
      ADD_FAILURE() << "no error";
    } catch (const SyntaxError& e) {
      EXPECT_EQ(e.detail, c.detail);
      EXPECT_EQ(e.line, c.line);
      EXPECT_EQ(e.file, "main.prg");
      // The full message is rebuilt from its parts, in the form "main.prg:3: detail", so a change
      // of that format fails here even when the fields are right.
      EXPECT_EQ(std::string(e.what()), "main.prg:" + std::to_string(c.line) + ": " + c.detail);
    }
  }
}

// The expected line is that of the token at which parsing fails, which may be far from the
// construct at fault; messages about a block left open therefore name its opening line as well.
// Offending words are quoted as written, so "SI" stays in capitals.
TEST(Parser, Errors) {
  const ErrCase cases[] = {
      // Expressions.
      {"x = ", 1, "expression attendue au lieu de fin de ligne"},
      {"x = )", 1, "expression attendue au lieu de « ) »"},
      {"f(a,)", 1, "expression attendue au lieu de « ) »"},
      {"x = (1\n\n", 3, "« ) » attendu au lieu de fin du fichier"},
      {"x = t[1", 1, "« ] » attendu au lieu de fin du fichier"},
      {"x = t.", 1, "identifiant attendu au lieu de fin de ligne"},
      {"x = t.'a'", 1, "identifiant attendu au lieu de \"a\""},
      {"x = @1", 1, "identifiant attendu au lieu de « 1 »"},
      {"x = sisinon(a, b)", 1, "sisinon(condition, valeur_si_vrai, valeur_si_faux) attend 3 arguments"},
      {"x = SISINON(a, b, c, d)", 1, "sisinon(condition, valeur_si_vrai, valeur_si_faux) attend 3 arguments"},
      {"x = t.x->nom", 1, "« -> » doit suivre un alias de zone"},
      {"x = f()->nom", 1, "« -> » doit suivre un alias de zone"},
      {"x = {1 2}", 1, "« , » ou « } » attendu dans la table (ouverte ligne 1) au lieu de « 2 »"},
      {"x = {\n1,\n'a' 'b'}", 3, "« , » ou « } » attendu dans la table (ouverte ligne 1) au lieu de \"b\""},
      {"x = {[1] 2}", 1, "« = » attendu au lieu de « 2 »"},
      {"o:m", 1, "« ( » attendu au lieu de fin de ligne"},
      {"x = (f){1}", 1, "fin d'instruction attendue au lieu de « { »"},
      // Statements.
      {"f(x) + 1", 1, "fin d'instruction attendue au lieu de « + »"},
      {"x = 1 2", 1, "fin d'instruction attendue au lieu de « 2 »"},
      {"x", 1, "instruction inconnue ou incomplète : « x »"},
      {"1 + 2", 1, "instruction inconnue ou incomplète"},
      {"'a'", 1, "instruction inconnue ou incomplète"},
      {"\nSI x", 2, "instruction inconnue ou incomplète : « SI »"},
      {"PROCEDURE nom", 1, "instruction inconnue ou incomplète : « PROCEDURE »"},
      {"f() = 1", 1, "cible d'affectation invalide"},
      {"cli->nom = 1", 1, "cible d'affectation invalide"},
      {"(x) += 1", 1, "cible d'affectation invalide"},
      {"stocker 1 dans\na", 1, "expression attendue au lieu de fin de ligne"},
      {"stocker 1 dans a, f()", 1, "cible d'affectation invalide"},
      {"nouvelle table (t)", 1, "cible d'affectation invalide"},
      {"stocker 1 a", 1, "« dans » attendu au lieu de « a »"},
      {"nouvelle t", 1, "« table » attendu au lieu de « t »"},
      {"ajouter nom 1", 1, "« par » attendu au lieu de « 1 »"},
      {"remplacer", 1, "identifiant attendu au lieu de fin de ligne"},
      {"pour chaque a, b, c dans t", 1, "« dans » attendu au lieu de « , »"},
      {"pour i = 1 10", 1, "« a » (ou « jusqua ») attendu dans « pour » au lieu de « 10 »"},
      {"pour i = 1 A 10", 1, "« a » (ou « jusqua ») attendu dans « pour » au lieu de « A »"},
      {"pour i 1", 1, "« = » attendu au lieu de « 1 »"},
      {"utiliser t xyz", 1, "« alias », « ordre » ou « filtre » attendu au lieu de « xyz »"},
      {"utiliser t alias a, b", 1, "« alias », « ordre » ou « filtre » attendu au lieu de « , »"},
      {"sortir", 1, "« sortir » hors d'une boucle"},
      {"si x\nboucler\nfinsi", 2, "« boucler » hors d'une boucle"},
      {"procedure p\nsortir", 2, "« sortir » hors d'une boucle"},
      {"fixermetatable t m", 1, "« , » attendu au lieu de « m »"},
      {"si x\n? 1\n", 3, "« finsi » manquant pour « si » (ligne 1)"},
      {"si x\n? 1", 2, "« finsi » manquant pour « si » (ligne 1)"},
      {"\ntantque x\n", 3, "« fintantque » manquant pour « tantque » (ligne 2)"},
      {"faire tantque x", 1, "« fintantque » manquant pour « faire tantque » (ligne 1)"},
      {"faire cas\n? 1\nfincas", 2, "« fincas » manquant pour « faire cas » (ligne 1)"},
      {"pour i = 1 a 2\n", 2, "« suivant » manquant pour « pour » (ligne 1)"},
      {"pour chaque v dans t\nfinsi", 2, "« finsi » inattendu ici (bloc non ouvert ?)"},
      {"pour chaque v dans t\n", 2, "« suivant » manquant pour « pour chaque » (ligne 1)"},
      {"essayer\n", 2, "« finessayer » manquant pour « essayer » (ligne 1)"},
      {"essayer\ncapturer e\n", 3, "« finessayer » manquant pour « essayer » (ligne 1)"},
      {"parcourir\n", 2, "« finparcourir » manquant pour « parcourir » (ligne 1)"},
      {"si x\nfinsi y", 2, "fin d'instruction attendue au lieu de « y »"},
      // Reserved words that never start a statement here.
      {"envoyer 1", 1, "« envoyer » est réservé aux pages du serveur kbTorvane V"},
      {"inclure", 1, "« inclure » est réservé aux pages du serveur kbTorvane V"},
      {"rediriger x", 1, "« rediriger » est réservé aux pages du serveur kbTorvane V"},
      {"statut 1", 1, "« statut » est réservé aux pages du serveur kbTorvane V"},
      {"entete 1", 1, "« entete » est réservé aux pages du serveur kbTorvane V"},
      {"deconnecter", 1, "« deconnecter » est réservé aux pages du serveur kbTorvane V"},
      {"si x\nprocedure p", 2, "« procedure » inattendu : procédure imbriquée ou bloc non fermé"},
      {"procedure p\nsi x\nfonction f", 3, "« fonction » inattendu : procédure imbriquée ou bloc non fermé"},
      {"sinon", 1, "« sinon » inattendu ici (bloc non ouvert ?)"},
      {"si a\nsinon\nsinon\nfinsi", 3, "« sinon » inattendu ici (bloc non ouvert ?)"},
      {"si a\nsinon\nsinonsi b\nfinsi", 3, "« sinonsi » inattendu ici (bloc non ouvert ?)"},
      {"finsi", 1, "« finsi » inattendu ici (bloc non ouvert ?)"},
      {"fintantque", 1, "« fintantque » inattendu ici (bloc non ouvert ?)"},
      {"suivant", 1, "« suivant » inattendu ici (bloc non ouvert ?)"},
      {"finpour", 1, "« finpour » inattendu ici (bloc non ouvert ?)"},
      {"cas x", 1, "« cas » inattendu ici (bloc non ouvert ?)"},
      {"autrement", 1, "« autrement » inattendu ici (bloc non ouvert ?)"},
      {"fincas", 1, "« fincas » inattendu ici (bloc non ouvert ?)"},
      {"finparcourir", 1, "« finparcourir » inattendu ici (bloc non ouvert ?)"},
      {"capturer", 1, "« capturer » inattendu ici (bloc non ouvert ?)"},
      {"finessayer", 1, "« finessayer » inattendu ici (bloc non ouvert ?)"},
      {"si x\nfinprocedure", 2, "« finprocedure » inattendu ici (bloc non ouvert ?)"},
      {"faire cas\nautrement\ncas x\nfincas", 3, "« cas » inattendu ici (bloc non ouvert ?)"},
      // Procedures.
      {"finprocedure", 1, "« finprocedure » sans procédure ouverte"},
      {"? 1\nfinfonction", 2, "« finfonction » sans procédure ouverte"},
      {"procedure p\nfinprocedure\nfinprocedure", 3, "« finprocedure » sans procédure ouverte"},
      {"procedure p(x,)", 1, "identifiant attendu au lieu de « ) »"},
      {"procedure p(x y)", 1, "« ) » attendu au lieu de « y »"},
      {"procedure p(x) y", 1, "fin d'instruction attendue au lieu de « y »"},
      {"procedure 'p'", 1, "identifiant attendu au lieu de \"p\""},
      {"procedure p\nfinprocedure x", 2, "fin d'instruction attendue au lieu de « x »"},
      {"procedure p(a, b, A)", 1, "paramètre « A » déclaré deux fois"},
      // Lexical errors come through parseChunk too.
      {"x = 'abc", 1, "chaîne non terminée"},
  };
  expectSyntaxErrors(cases);
}

// A procedure named with a statement keyword could never be called on a
// line of its own: the definition is refused, wherever the call stands and
// whether or not there is one. Bound as a method (o:nom() is no keyword
// statement), it stays allowed, as do the words that a "(" escapes and
// names that are no keyword.
TEST(Parser, ProceduresNamedWithKeywords) {
  std::vector<ErrCase> cases;
  // All are in lower case, the only form in which they are keywords. They include words that open
  // a block, close one, stand alone or are reserved for server pages.
  for (const char* word : {"rafraichir", "compter", "continuer", "effacer", "fermer", "chercher", "aller", "si", "pour",
                           "retourner", "sortir", "faire", "entete", "finsi", "capturer"}) {
    const std::string w = word;
    const std::string refused = "« " + w + " » est un mot-clé du langage : une procédure ne peut pas porter ce nom";
    cases.push_back({"procedure " + w + "()\n? 1\nfinprocedure\n" + w + "()\n", 1, refused});
    cases.push_back({"x = 1\n" + w + "(x)\nfonction " + w + "(a)\nretourner a\nfinfonction\n", 3, refused});
    cases.push_back({"procedure p\nfinprocedure\nprocedure " + w + "(ev)\nfinprocedure\nb = @" + w + "\n", 3, refused});
  }
  expectSyntaxErrors(cases);
  // "Compter" passes because its capital makes it an ordinary name, and "compteur" because a
  // keyword must match as a whole word. The last source does define the lower-case fermer, and is
  // accepted because the same source binds it with "C:procedure fermer".
  for (const char* src : {
           "procedure inserer(t, v)\nfinprocedure\ninserer(t, 1)\n",
           "procedure retirer(t)\nfinprocedure\nretirer(t)\n",
           "procedure fixermetatable(t, m)\nfinprocedure\nfixermetatable(t, m)\n",
           "procedure Compter()\nfinprocedure\nCompter()\n",
           "procedure compteur()\nfinprocedure\ncompteur()\n",
           "procedure quitter()\nfinprocedure\nquitter()\n",
           "C = {}\nprocedure fermer(self)\nfinprocedure\nC:procedure fermer\no:fermer()\n",
       })
    EXPECT_NO_THROW(parseChunk(src, "main.prg")) << src;
}

// Gives n copies end to end, and an empty string when n is zero or negative.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// The parser reads the tokens a batch at a time while it goes: a lexical
// error still wins over a syntax error before it, wherever the two stand,
// as when the whole file was lexed first; with no lexical error, the
// syntax error is the one told.
TEST(Parser, LexicalErrorOrderWhileParsing) {
  // Each copy is one line without an error, so the filler adds exactly 2000 to the line numbers
  // after it and sets many tokens between the two errors.
  const std::string filler = repeat("x = x + 1\n", 2000);
  // The lines expected are those of the lexical errors: 1 + 2000 + 1 = 2002 for the second case,
  // 2000 + 1 + 2000 + 1 = 4002 for the third, and 2 + 2000 + 1 = 2003 for the fourth, where the
  // error lies inside a procedure.
  const ErrCase cases[] = {
      {"x = = 1\ny = 2 & 3\n", 2, "caractère inattendu : « & »"},
      {"x = = 1\n" + filler + "y = 2 & 3\n", 2002, "caractère inattendu : « & »"},
      {filler + "x = = 1\n" + filler + "y = 'abc\n", 4002, "chaîne non terminée"},
      {"procedure p\nx = = 1\n" + filler + "y = 12abc\nfinprocedure\n", 2003, "nombre mal formé près de « 12a »"},
  };
  expectSyntaxErrors(cases);
  // Without the lexical error, the parser's own error at its line.
  try {
    parseChunk(filler + "x = = 1\n" + filler, "main.prg");
    ADD_FAILURE() << "no error";
  } catch (const SyntaxError& e) {
    EXPECT_EQ(e.line, 2001);
  }
}

// Returns the detail of the syntax error, or an empty string when the source parses, so comparing
// with "" below means that no error is expected. Other exceptions are not caught and fail the
// test.
std::string errorOf(const std::string& src) {
  try {
    parseChunk(src, "t.prg");
  } catch (const SyntaxError& e) {
    return e.detail;
  }
  return "";
}

// Two bounds are at work: one on how deeply the source nests, the other on the height of the
// expression tree. The mixed case below needs the second: 20 parentheses with 100 additions each
// stay under both limits taken separately, but stack up to about 2000 levels.
TEST(Parser, DepthBounds) {
  const std::string tooDeep = "imbrication trop profonde (plus de 200 niveaux)";
  const std::string tooHigh = "expression trop complexe (plus de 1000 niveaux)";
  // Nesting just under the bound parses; far beyond it is an error.
  EXPECT_EQ(errorOf("x = " + repeat("(", 150) + "1" + repeat(")", 150)), "");
  // At 20000 levels a parser without the bound could exhaust its stack, so the error has to come
  // on the way down, before the closing parentheses are reached.
  EXPECT_EQ(errorOf("x = " + repeat("(", 20000) + "1" + repeat(")", 20000)), tooDeep);
  // Nothing is closed in this source or the next two, and the depth error must still be the one
  // told, not the missing bracket at the end.
  EXPECT_EQ(errorOf("x = " + repeat("f(", 20000)), tooDeep);
  EXPECT_EQ(errorOf("x = " + repeat("{", 20000)), tooDeep);
  EXPECT_EQ(errorOf("x = " + repeat("t[", 20000)), tooDeep);
  EXPECT_EQ(errorOf("x = " + repeat("- ", 20000) + "1"), tooDeep);
  EXPECT_EQ(errorOf("x = " + repeat("non ", 20000) + "a"), tooDeep);
  // The power operator groups to the right and each level counts as nesting, unlike the chains of
  // + further down, which meet the height bound instead.
  EXPECT_EQ(errorOf("x = " + repeat("2 ^ ", 20000) + "2"), tooDeep);
  // Blocks of statements are held to the same bound as expressions, with the same message.
  EXPECT_EQ(errorOf(repeat("si x\n", 20000)), tooDeep);
  EXPECT_EQ(errorOf(repeat("tantque x\n", 150) + repeat("fintantque\n", 150)), "");
  // Long chains built without recursion are bounded in height.
  EXPECT_EQ(errorOf("x = " + repeat("1 + ", 900) + "1"), "");
  EXPECT_EQ(errorOf("x = " + repeat("1 + ", 20000) + "1"), tooHigh);
  // Although ".." groups to the right, a long chain of it is reported as too high and not as too
  // deep, like the operators that group to the left.
  EXPECT_EQ(errorOf("x = " + repeat("a .. ", 20000) + "a"), tooHigh);
  // Postfix chains add one level per link, as each link wraps everything before it.
  EXPECT_EQ(errorOf("x = a" + repeat(".b", 20000)), tooHigh);
  EXPECT_EQ(errorOf("x = a" + repeat("()", 20000)), tooHigh);
  EXPECT_EQ(errorOf("x = " + repeat("a ou ", 20000) + "a"), tooHigh);
  // Nesting combined with chains stays within the height bound.
  EXPECT_EQ(errorOf("x = " + repeat("(", 20) + "1" + repeat(repeat(" + 1", 100) + ")", 20)), tooHigh);
  // Many statements and long flat lists are not nesting.
  EXPECT_EQ(errorOf(repeat("x = 1\n", 5000)), "");
  // The 5000 items are siblings in one list, so the count exceeds both bounds while the tree stays
  // flat. The trailing comma left by the repetition is allowed.
  EXPECT_EQ(errorOf("x = {" + repeat("1, ", 5000) + "}"), "");
  // Each "sinonsi" adds a condition and a block to the same statement instead of nesting a new
  // one, so a single finsi closes them all.
  EXPECT_EQ(errorOf("si x\n" + repeat("sinonsi x\n", 5000) + "finsi"), "");
}

}  // namespace
}  // namespace varno
