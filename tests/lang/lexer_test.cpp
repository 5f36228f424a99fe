/*
 * Runs source texts through the tokenizer and compares what comes out with hand-written
 * expectations. Whole token streams are checked first, flattened to one line of text by a helper,
 * so a table row needs only a source and a string. Values, positions and upper-case forms do not
 * show in that text and are read from the tokens by index. Failing sources are checked through the
 * thrown error's line, file and detail, and the byte tests behind identifiers are called directly.
 */
#include "lang/lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace varno {
namespace {

using namespace std::string_view_literals;

// Tokens in a compact form: names as written, o:op, n:int, f:float, s:string,
// NL and EOF.
std::string show(const std::vector<Token>& toks) {
  // Token text is copied unescaped, so a string token that holds a line feed or a space puts it in
  // the result as it is.
  std::string out;
  for (const Token& t : toks) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case tkIdent: out += t.text; break;
      // The text is the literal as written, not its value: 1.5e3 shows as f:1.5e3. Only the prefix
      // tells which of the two number forms the lexer chose.
      case tkNum: out += (t.isInt ? "n:" : "f:") + t.text; break;
      case tkStr: out += "s:" + t.text; break;
      case tkOp: out += "o:" + t.text; break;
      case tkNewline: out += "NL"; break;
      case tkEof: out += "EOF"; break;
    }
  }
  return out;
}

std::string lex(const std::string& src) { return show(tokenize(src, "t.prg")); }

struct LexCase {
  const char* src;
  const char* tokens;
};

TEST(Lexer, TokenSequences) {
  // Outside brackets a ; followed by a line end, or by && and a line end, joins the next line,
  // while a // after it does not. Inside brackets line ends give no NL, and a ; stays an operator
  // only when more follows on its line: f(1;2) keeps it, f(1;\n2) drops it. A stray ) must not
  // disturb this, so the line end after it still gives NL.
  const LexCase cases[] = {
      // Statement ends and line continuation.
      {"a = 1;\n+ 2", "a o:= n:1 o:+ n:2 NL EOF"},
      {"a = 1;  && suite\n+ 2", "a o:= n:1 o:+ n:2 NL EOF"},
      {"a = 1; b = 2", "a o:= n:1 NL b o:= n:2 NL EOF"},
      {"a = 1; // pas une suite\nb", "a o:= n:1 NL b NL EOF"},
      {"a;", "a NL EOF"},
      {"a;  && fin", "a NL EOF"},
      {";;x", "x NL EOF"},
      {"f(1;2)", "f o:( n:1 o:; n:2 o:) NL EOF"},
      {"f(1;\n2)", "f o:( n:1 n:2 o:) NL EOF"},
      {"f(1; && c\n2)", "f o:( n:1 n:2 o:) NL EOF"},
      {"f(1,\n2)\nx", "f o:( n:1 o:, n:2 o:) NL x NL EOF"},
      {"t = {\n1,\n[2] = 3\n}\n", "t o:= o:{ n:1 o:, o:[ n:2 o:] o:= n:3 o:} NL EOF"},
      {")\nx", "o:) NL x NL EOF"},
      {"(\nx", "o:( x EOF"},
      // Comments.
      {"\n\n&& c\n// d\nx\n\n\n* e\ny", "x NL y NL EOF"},
      {"&& seulement\n// des commentaires\n", "EOF"},
      {"  * c\nx = 1; * c\nx = 2 * 3", "x o:= n:1 NL x o:= n:2 o:* n:3 NL EOF"},
      {"**x\ny ** 2", "y o:** n:2 NL EOF"},
      {"x = 1 && c\ny // d", "x o:= n:1 NL y NL EOF"},
      {"f(\n* 2)", "f o:( o:* n:2 o:) NL EOF"},
      // Strings.
      {"'a\\qb'", "s:a\\qb NL EOF"},
      {"'a' 'b'", "s:a s:b NL EOF"},
      {"\"it's\" 'say \"hi\"'", "s:it's s:say \"hi\" NL EOF"},
      {"'\\n\\r\\t\\\\\\\"\\''", "s:\n\r\t\\\"' NL EOF"},
      {"[[\nabc\n]]", "s:abc\n NL EOF"},
      {"[[\r\nx]]", "s:x NL EOF"},
      {"[[a 'b' \\n]]", "s:a 'b' \\n NL EOF"},
      {"[[\n\nx]]", "s:\nx NL EOF"},
      {"t[1]", "t o:[ n:1 o:] NL EOF"},
      // Numbers.
      {"1.5e3 2E-2 3e+1", "f:1.5e3 f:2E-2 f:3e+1 NL EOF"},
      {"1. x", "n:1 o:. x NL EOF"},
      {"1..2", "n:1 o:.. n:2 NL EOF"},
      {"1.5.3", "f:1.5 o:. n:3 NL EOF"},
      {"a...", "a o:... NL EOF"},
      {"9223372036854775807", "n:9223372036854775807 NL EOF"},
      {"9223372036854775808", "f:9223372036854775808 NL EOF"},
      {"99999999999999999999", "f:99999999999999999999 NL EOF"},
      // Dotted words, identifiers.
      {".T. .F. .Et. .ou. .NOT. .nul. .v. .vrai. .faux. .and. .or. .non.",
       "vrai faux et ou non nul vrai vrai faux et ou non NL EOF"},
      {".x.", "o:. x o:. NL EOF"},
      {"p.t.x", "p vrai x NL EOF"},
      {"pour i = 1 à 3", "pour i o:= n:1 a n:3 NL EOF"},
      {"àb", "àb NL EOF"},
      {"_a1 b2_", "_a1 b2_ NL EOF"},
      // Operators.
      {"== <> != <= >= -> .. ** ?? += -=", "o:== o:<> o:!= o:<= o:>= o:-> o:.. o:** o:?? o:+= o:-= NL EOF"},
      {"a # $ % * + , - . / : < = > ? ^ @ b",
       "a o:# o:$ o:% o:* o:+ o:, o:- o:. o:/ o:: o:< o:= o:> o:? o:^ o:@ b NL EOF"},
      {"===", "o:== o:= NL EOF"},
      // Start of file.
      {"#!/usr/bin/env kbvarno\nx", "x NL EOF"},
      {"#!seulement", "EOF"},
      {"# x", "o:# x NL EOF"},
      {"", "EOF"},
      {"\n\n", "EOF"},
  };
  for (const LexCase& c : cases) {
    // Names the source in the failure output, since all rows share one EXPECT line; the loop then
    // goes on to the remaining rows.
    SCOPED_TRACE(c.src);
    EXPECT_EQ(lex(c.src), c.tokens);
  }
}

TEST(Lexer, TokenFields) {
  auto toks = tokenize("élève = 12\n  x.et.y 2.5\n", "t.prg");
  // Ten tokens: élève, =, 12, NL, x, et, y, 2.5, NL, EOF. The check is fatal because the lines
  // below index up to 9.
  ASSERT_EQ(toks.size(), 10u);
  EXPECT_EQ(toks[0].text, "élève");
  // Upper-casing covers accented letters, not just ASCII.
  EXPECT_EQ(toks[0].upper(), "ÉLÈVE");
  EXPECT_EQ(toks[2].ival, 12);
  EXPECT_TRUE(toks[2].isInt);
  EXPECT_EQ(toks[3].kind, tkNewline);
  EXPECT_EQ(toks[3].line, 1);
  // élève takes 7 bytes for its 5 letters, " = " takes 3 and 12 takes 2, so the line feed is at
  // column 12, counting from 0.
  EXPECT_EQ(toks[3].col, 12);  // the line feed, counted in bytes
  EXPECT_EQ(toks[4].line, 2);
  EXPECT_EQ(toks[4].col, 2);
  EXPECT_EQ(toks[5].text, "et");
  EXPECT_EQ(toks[5].upper(), "ET");
  // A dotted word starts on its first dot: two spaces and x come before it, which gives 3.
  EXPECT_EQ(toks[5].col, 3);
  EXPECT_FALSE(toks[7].isInt);
  EXPECT_DOUBLE_EQ(toks[7].nval, 2.5);
  EXPECT_TRUE(toks[7].upper().empty());
  EXPECT_EQ(toks[9].kind, tkEof);
  EXPECT_EQ(toks[9].line, 3);
  EXPECT_EQ(toks[9].col, 0);

  // The final statement end sits at the end of the text.
  toks = tokenize("ab  cd", "t.prg");
  ASSERT_EQ(toks.size(), 4u);
  EXPECT_EQ(toks[1].col, 4);
  EXPECT_EQ(toks[2].kind, tkNewline);
  EXPECT_EQ(toks[2].col, 6);

  // Lines after a continuation, a long string and an escaped line feed.
  toks = tokenize("a = 1;\n+ 2\nb [[x\ny\nz]] c\nd '\\\ne' f", "t.prg");
  // The indexes below follow this list: NL is 5, b 6, the long string 7, c 8, d 10 and f 12. A
  // backslash before a line feed is no escape, so both characters stay in the string, and the line
  // count must still advance.
  EXPECT_EQ(show(toks), "a o:= n:1 o:+ n:2 NL b s:x\ny\nz c NL d s:\\\ne f NL EOF");
  EXPECT_EQ(toks[4].line, 2);  // 2
  EXPECT_EQ(toks[6].line, 3);  // b
  EXPECT_EQ(toks[7].line, 3);  // the long string starts on its [[
  EXPECT_EQ(toks[7].col, 2);
  EXPECT_EQ(toks[8].line, 5);  // c
  EXPECT_EQ(toks[8].col, 4);
  EXPECT_EQ(toks[10].line, 6);  // d
  EXPECT_EQ(toks[12].line, 7);  // f
  EXPECT_EQ(toks[12].col, 3);

  // Numbers: the literal that does not fit is a float; à reads as a.
  toks = tokenize("99999999999999999999 1e400 à", "t.prg");
  EXPECT_DOUBLE_EQ(toks[0].nval, 1e20);
  // A float too large for a double becomes infinity instead of raising an error.
  EXPECT_TRUE(std::isinf(toks[1].nval));
  EXPECT_EQ(toks[2].text, "a");
  EXPECT_EQ(toks[2].upper(), "A");

  // A byte-order mark is made of identifier bytes.
  toks = tokenize("\xEF\xBB\xBFx = 1", "t.prg");
  EXPECT_EQ(toks[0].kind, tkIdent);
  // The mark is not skipped: it joins the x into one four-byte name, which differs from a plain x.
  EXPECT_EQ(toks[0].text, "\xEF\xBB\xBFx");
}

// The views carry a length, so a row can hold a NUL byte in its source and in its message; a plain
// C string would end there.
struct LexErr {
  std::string_view src;
  int64_t line;
  std::string_view detail;
};

TEST(Lexer, Errors) {
  const LexErr cases[] = {
      {"x\n'abc\n'", 2, "chaîne non terminée"},
      {"x = \"abc", 1, "chaîne non terminée"},
      {"x = 'abc\\", 1, "chaîne non terminée"},
      {"a\nb\n[[abc\n\n", 3, "chaîne longue [[ ... ]] non terminée"},
      {"x = 12abc", 1, "nombre mal formé près de « 12a »"},
      {"x = 0x10", 1, "nombre mal formé près de « 0x »"},
      {"\n\nx = 1e", 3, "nombre mal formé près de « 1e »"},
      {"x = 1.5e+z", 1, "nombre mal formé près de « 1.5e »"},
      {"a & b", 1, "caractère inattendu : « & »"},
      {"a ! b", 1, "caractère inattendu : « ! »"},
      {"a\n~", 2, "caractère inattendu : « ~ »"},
      {"a | b", 1, "caractère inattendu : « | »"},
      {"a ` b", 1, "caractère inattendu : « ` »"},
      {"a \\ b", 1, "caractère inattendu : « \\ »"},
      {"a \x7f", 1, "caractère inattendu : « \x7f »"},
      {"a \x01", 1, "caractère inattendu : « \x01 »"},
      {"a \0"sv, 1, "caractère inattendu : « \0 »"sv},
  };
  for (const LexErr& c : cases) {
    SCOPED_TRACE(c.src);
    try {
      tokenize(c.src, "main.prg");
      // Reached only when tokenize returns normally. An exception of another type is not caught
      // here and fails the whole test.
      ADD_FAILURE() << "no error";
    } catch (const SyntaxError& e) {
      const std::string detail(c.detail);
      EXPECT_EQ(e.detail, detail);
      EXPECT_EQ(e.line, c.line);
      EXPECT_EQ(e.file, "main.prg");
      // what() is a C string: compare up to a NUL byte in the detail.
      const std::string message = "main.prg:" + std::to_string(c.line) + ": " + detail;
      EXPECT_EQ(std::string(e.what()), message.c_str());
    }
  }
}

TEST(Lexer, SynErrBuildsTheMessage) {
  try {
    synErr("main.prg", 3, "chaîne non terminée");
    // Reached only if synErr returns, which it must not do.
    FAIL();
  } catch (const SyntaxError& e) {
    EXPECT_STREQ(e.what(), "main.prg:3: chaîne non terminée");
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.file, "main.prg");
    EXPECT_EQ(e.detail, "chaîne non terminée");
  }
}

TEST(Lexer, IdentifierBytes) {
  EXPECT_TRUE(isIdentStart('a'));
  EXPECT_TRUE(isIdentStart('Z'));
  EXPECT_TRUE(isIdentStart('_'));
  // Bytes from 0x80 up are accepted singly, without decoding, which lets the UTF-8 bytes of
  // accented letters form names. Digits may continue a name but not start one.
  EXPECT_TRUE(isIdentStart(0x80));
  EXPECT_TRUE(isIdentStart(0xFF));
  EXPECT_FALSE(isIdentStart('1'));
  EXPECT_FALSE(isIdentStart('.'));
  EXPECT_TRUE(isIdentChar('9'));
  EXPECT_FALSE(isIdentChar('-'));
}

}  // namespace
}  // namespace varno
