/*
 * Pins down how one line of the language is split, once as lexer tokens and once as highlight
 * classes. Each side has a helper that flattens the result into "number:text" words, so a whole
 * line is compared as one string. Kinds and classes appear as plain numbers, so renumbering either
 * enum breaks the tables. The state passed by reference carries an open "[[" string from one line
 * to the next, which is why lines must be lexed in order.
 */
#include "studio/varnolang.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studio/varnotok.h"
#include "tests/studio/docs_fixture.h"

namespace varno {
namespace {

class VarnoLang : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureDocs(); }
};

// The tokens of a line as "kind:text" words joined by spaces.
std::string show(std::string_view line, LexState& st) {
  std::string out;
  for (const LexToken& t : lexLine(line, st)) {
    if (!out.empty()) out += ' ';
    // Starts and lengths are byte offsets into the line, so an accented letter counts for two.
    out += std::to_string(int(t.kind)) + ":" + std::string(line.substr(size_t(t.start), size_t(t.len)));
  }
  return out;
}

std::string show(std::string_view line) {
  // A fresh state lexes the line as if nothing were open before it, and what it leaves open is
  // dropped.
  LexState st;
  return show(line, st);
}

// Blanks are tokens here, and the texts put end to end give the line back. A single blank
// therefore prints as "0:" and two spaces: its own text, then the separator.
TEST_F(VarnoLang, TokenTable) {
  struct Case {
    const char* line;
    const char* tokens;
  } cases[] = {
      {"  * note", "0:   8:* note"},
      {"a * b", "1:a 0:  10:* 0:  1:b"},
      {"x && c // d", "1:x 0:  8:&& c // d"},
      {"x // c", "1:x 0:  8:// c"},
      {"\"ab\\\"c\"", "6:\"ab 7:\\\" 6:c\""},
      {"\"abc", "13:\"abc"},
      {"'abc\\n", "6:'abc 7:\\n"},
      {"'ab\\", "13:'ab\\"},        // a backslash as last byte is plain
      {"\"a\\\"", "6:\"a 7:\\\""},  // the escaped quote never closes
      {"12abc", "13:12abc"},
      {"1.5e-3", "5:1.5e-3"},
      {"1.e5", "5:1 10:. 1:e5"},
      {"1e+", "13:1e 10:+"},  // "e" without digits after it: a number run into letters
      {".5", "10:. 5:5"},
      {".ET. .et. .Vrai.", "11:.ET. 0:  11:.et. 0:  11:.Vrai."},
      {".x.", "10:. 1:x 10:."},
      {"t.nom", "1:t 10:. 1:nom"},
      {"a->b", "1:a 11:-> 1:b"},
      {"a ? b ?? c", "1:a 0:  11:? 0:  1:b 0:  11:?? 0:  1:c"},
      {"@nom @", "11:@nom 0:  11:@"},
      {"a != b", "1:a 0:  10:!= 0:  1:b"},
      {"! & | ~", "13:! 0:  13:& 0:  13:| 0:  13:~"},
      {"a..b ** c += 1", "1:a 10:.. 1:b 0:  10:** 0:  1:c 0:  10:+= 0:  5:1"},
      {"si SI Si", "2:si 0:  1:SI 0:  1:Si"},
      {"longueur(t)", "3:longueur 12:( 1:t 12:)"},
      {"x = été", "1:x 0:  10:= 0:  3:été"},
      {"[a] {b};", "12:[ 1:a 12:] 0:  12:{ 1:b 12:} 12:;"},
      {"x = [[abc]] + 1", "1:x 0:  10:= 0:  6:[[abc]] 0:  10:+ 0:  5:1"},
      {"\t\r x\x01", "0:\t\r  1:x 13:\x01"},
      {"!\x80\x81x", "13:!\x80\x81 1:x"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.line), c.tokens) << c.line;
}

TEST_F(VarnoLang, LongStringAcrossLines) {
  std::vector<std::string> lines = {"x = [[abc", "milieu", "", "def]] + 1", "y"};
  LexResult r = lexAll(lines);
  ASSERT_EQ(r.tokens.size(), 5u);
  ASSERT_EQ(r.states.size(), 6u);
  EXPECT_EQ(r.states[0].mode, 0);
  EXPECT_EQ(r.states[1].mode, 2);
  EXPECT_EQ(r.states[3].mode, 2);
  EXPECT_EQ(r.states[4].mode, 0);
  EXPECT_EQ(r.states[5].mode, 0);
  EXPECT_EQ(r.tokens[0].back().kind, lkString);
  EXPECT_EQ(r.tokens[0].back().len, 5);
  ASSERT_EQ(r.tokens[1].size(), 1u);
  EXPECT_EQ(r.tokens[1][0].kind, lkString);
  EXPECT_TRUE(r.tokens[2].empty());
  // Starting in mode 2 stands for an earlier line that left "[[" open; the call writes the new
  // mode back into st.
  LexState st{2};
  EXPECT_EQ(show("def]] + 1", st), "6:def]] 0:  10:+ 0:  5:1");
  EXPECT_EQ(st.mode, 0);
  // Only blanks before it make "*" a comment: after a closing long string it
  // is an operator.
  st.mode = 2;
  EXPECT_EQ(show("]] * 2", st), "6:]] 0:  10:* 0:  5:2");

  LexResult none = lexAll(std::vector<std::string>{});
  EXPECT_TRUE(none.tokens.empty());
  // Even without lines there is the starting state.
  ASSERT_EQ(none.states.size(), 1u);
  EXPECT_EQ(none.states[0].mode, 0);
}

TEST_F(VarnoLang, Keywords) {
  EXPECT_EQ(kKeywords.front(), "si");
  EXPECT_EQ(kKeywords.back(), "nul");
  for (std::string_view k : kKeywords) EXPECT_TRUE(isKeyword(k)) << k;
  EXPECT_FALSE(isKeyword("SI"));
  // "si" and "sinon" run together: only a whole word counts, not a prefix or a joined pair.
  EXPECT_FALSE(isKeyword("sisinon"));
  EXPECT_FALSE(isKeyword("session"));
  EXPECT_EQ(upper("éta_x1"), "ÉTA_X1");
}

// The highlight classes of a line as "class:text" words.
std::string classes(std::string_view line, uint8_t& mode) {
  std::string out;
  for (const HlToken& t : lexLine(line, mode)) {
    if (!out.empty()) out += ' ';
    out += std::to_string(int(t.cls)) + ":" + std::string(line.substr(size_t(t.start), size_t(t.len)));
  }
  return out;
}

// The name after "procedure" or "fonction" gets class 4, even a built-in one such as "longueur".
// Capitals give class 2 only from two characters on and not for "ÉT"; "SI" gets it too, as
// keywords are lower case. A third "&" or "/" turns a comment from class 7 to 8.
TEST_F(VarnoLang, HighlightClasses) {
  struct Case {
    const char* line;
    const char* classes;
  } cases[] = {
      {"SI Si X AB A_1 ÉT", "2:SI 0:Si 0:X 2:AB 2:A_1 0:ÉT"},
      {"procedure calcul(a)", "1:procedure 4:calcul 11:( 0:a 11:)"},
      {"fonction longueur", "1:fonction 4:longueur"},
      {"procedure (x)", "1:procedure 11:( 0:x 11:)"},
      {"procedure \"s\" 1 + nom", "1:procedure 5:\"s\" 6:1 10:+ 4:nom"},  // only names, keywords, punctuation clear it
      {"procedure si nom", "1:procedure 1:si 0:nom"},
      {"longueur(\"a\\n\")", "3:longueur 11:( 5:\"a 5:\\n 5:\" 11:)"},
      {"&&& doc", "8:&&& doc"},
      {"/// doc", "8:/// doc"},
      {"&& note", "7:&& note"},
      {"&", "9:&"},
      {"a->b ?", "0:a 9:-> 0:b 9:?"},
      {"12x .5", "9:12x 10:. 6:5"},
  };
  for (const Case& c : cases) {
    uint8_t mode = 0;
    EXPECT_EQ(classes(c.line, mode), c.classes) << c.line;
    EXPECT_EQ(mode, 0);
  }
  // One mode serves the next four calls in turn: it must carry the open string from the third to
  // the fourth, but nothing from "procedure" to "nom".
  uint8_t mode = 0;
  EXPECT_EQ(classes("procedure", mode), "1:procedure");
  EXPECT_EQ(classes("nom", mode), "0:nom");  // the flag starts cleared on each line
  EXPECT_EQ(classes("x = [[a", mode), "0:x 10:= 5:[[a");
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(classes("b]] y", mode), "5:b]] 0:y");
  EXPECT_EQ(mode, 0);
}

}  // namespace
}  // namespace varno
