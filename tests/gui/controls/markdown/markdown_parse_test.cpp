/*
 * Checks how Markdown source is cut into blocks and how a block's text is cut into inline spans.
 * Two tables pair an input with its complete expected result, built by small helpers that fill in
 * the fields a case cares about and leave the rest at their defaults. The steps beneath the block
 * parser, such as recognising a rule or joining lines, are also tested directly. For inline text,
 * a second and simpler parser written here reads random strings, and parseInline must produce the
 * same spans. Stream operators make mismatching blocks and spans readable in the failure output.
 */
#include "gui/controls/markdown/markdown_parse.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kbgui::markdown {

// Printers for failure messages (found by argument lookup, so outside the
// unnamed namespace).
std::ostream& operator<<(std::ostream& os, const MdBlock& b) {
  // The kind appears as its enumerator's number. The text goes out unescaped, so a hard break
  // inside a block shows as a real newline in the message.
  os << "{kind " << int(b.kind) << ", level " << b.level << ", marker \"" << b.marker << "\", text \"" << b.text
     << "\"";
  for (const auto& l : b.lines) os << ", line \"" << l << "\"";
  return os << "}";
}

// Prints a style name just for the flags that are set. A link is recognised by isLink rather than
// by its address, so one with an empty address still shows as "link()".
std::ostream& operator<<(std::ostream& os, const MdSpan& s) {
  os << "{\"" << s.text << "\"";
  if (s.bold) os << " bold";
  if (s.italic) os << " italic";
  if (s.code) os << " code";
  if (s.isLink) os << " link(" << s.url << ")";
  if (s.lineBreak) os << " break";
  return os << "}";
}

namespace {

// The defaults suit blocks without nesting or numbering. For headings level is the number of
// hashes, for list items it is the nesting depth from 0, and marker holds a number as written,
// such as "2)".
MdBlock blk(MdBlockKind kind, std::string text, std::int64_t level = 0, std::string marker = "") {
  MdBlock b;
  b.kind = kind;
  b.text = std::move(text);
  b.level = level;
  b.marker = std::move(marker);
  return b;
}

// Code content goes into lines, one entry per source line, and text keeps its default. Raw lines
// thus stay apart from text that has been joined and trimmed.
MdBlock code(std::vector<std::string> lines) {
  MdBlock b;
  b.kind = codeBlock;
  b.lines = std::move(lines);
  return b;
}

MdBlock ruleBlock() {
  MdBlock b;
  b.kind = rule;
  return b;
}

struct BlockCase {
  const char* name;
  std::string source;
  std::vector<MdBlock> want;
};

TEST(MarkdownBlocks, Table) {
  // List levels in these cases depend on the enclosing items, not on a fixed indent width: indents
  // 2, 6, 3 give levels 0, 1, 1, because 3 is still deeper than the first item's 2. A blank line
  // keeps that nesting context, while a paragraph or a heading resets it.
  const std::vector<BlockCase> cases = {
      {"empty", "", {}},
      {"blank lines only", "\n  \n\t\n", {}},
      {"soft line end", "un\ndeux", {blk(paragraph, "un deux")}},
      {"two spaces make a break", "un  \ndeux", {blk(paragraph, "un\ndeux")}},
      {"backslash makes a break", "un\\\ndeux", {blk(paragraph, "un\ndeux")}},
      {"two backslashes stay", "un\\\\\ndeux", {blk(paragraph, "un\\\\ deux")}},
      {"break at block end is stripped", "fin  ", {blk(paragraph, "fin")}},
      {"CR and CRLF", "a\r\nb\rc", {blk(paragraph, "a b c")}},
      {"hyphens under text are a rule", "texte\n---", {blk(paragraph, "texte"), ruleBlock()}},
      {"spaced hyphens are a rule, not an item", "- - -", {ruleBlock()}},
      {"mixed markers are text", "-*-\n--", {blk(paragraph, "-*- --")}},
      {"seven hashes are text", "####### mot", {blk(paragraph, "####### mot")}},
      {"hash glued to a word is text", "#mot", {blk(paragraph, "#mot")}},
      {"lone hash is an empty heading", "#", {blk(heading, "", 1)}},
      {"closing hashes trimmed", "## Titre ##", {blk(heading, "Titre", 2)}},
      {"a hash ending the title goes too", "### C#", {blk(heading, "C", 3)}},
      {"unicode blanks around a heading", "\xC2\xA0# Titre\xE3\x80\x80", {blk(heading, "Titre", 1)}},
      {"heading ends a paragraph", "a\n# T\nb", {blk(paragraph, "a"), blk(heading, "T", 1), blk(paragraph, "b")}},
      {"relative list nesting",
       "  - a\n      - b\n   - c",
       {blk(bulletItem, "a", 0), blk(bulletItem, "b", 1), blk(bulletItem, "c", 1)}},
      {"indents 0, 4, 2",
       "- a\n    - b\n  - c\n- d",
       {blk(bulletItem, "a", 0), blk(bulletItem, "b", 1), blk(bulletItem, "c", 1), blk(bulletItem, "d", 0)}},
      {"tab counts four", "- a\n\t+ b", {blk(bulletItem, "a", 0), blk(bulletItem, "b", 1)}},
      {"numbered delimiters and ten-digit line",
       "1. un\n2) deux\n12345678901. trois",
       {blk(numberedItem, "un", 0, "1."), blk(numberedItem, "deux 12345678901. trois", 0, "2)")}},
      {"nine digits are a number", "123456789. x", {blk(numberedItem, "x", 0, "123456789.")}},
      {"no space after the number", "1.x\n2.", {blk(paragraph, "1.x 2.")}},
      {"plain line continues an item", "- a\nsuite", {blk(bulletItem, "a suite", 0)}},
      {"bare bullet", "- ", {blk(bulletItem, "", 0)}},
      {"blank keeps the indent stack", "- a\n\n  - b", {blk(bulletItem, "a", 0), blk(bulletItem, "b", 1)}},
      {"paragraph clears the indent stack",
       "- a\n\ntexte\n  - b",
       {blk(bulletItem, "a", 0), blk(paragraph, "texte"), blk(bulletItem, "b", 0)}},
      {"heading clears the indent stack",
       "- a\n# T\n    - b",
       {blk(bulletItem, "a", 0), blk(heading, "T", 1), blk(bulletItem, "b", 0)}},
      {"quote parted by a lone >", "> a\n>\n> b", {blk(quote, "a\nb")}},
      {"lone > at quote start adds nothing", ">\n> a", {blk(quote, "a")}},
      {"second > is text", ">> a", {blk(quote, "> a")}},
      {"plain line continues a quote", "> a\nb", {blk(quote, "a b")}},
      {"quote ends a list item", "- a\n> q", {blk(bulletItem, "a", 0), blk(quote, "q")}},
      {"fence drops info, keeps lines raw, tabs to spaces",
       "```go\n\tx  \n\n```\naprès",
       {code({"    x  ", ""}), blk(paragraph, "après")}},
      {"tilde fence not closed by backticks", "~~~\ncode\n```\nfin", {code({"code", "```", "fin"})}},
      {"indented closing fence", "```\na\n   ```x\nb", {code({"a"}), blk(paragraph, "b")}},
      {"fence ends a list item", "- a\n```\nx\n```", {blk(bulletItem, "a", 0), code({"x"})}},
      {"empty code block", "```\n```", {code({})}},
      {"invalid UTF-8 passes", "\xFF\xFE texte\xC3", {blk(paragraph, "\xFF\xFE texte\xC3")}},
  };
  for (const auto& c : cases) {
    // Compares the complete list, so a missing, extra or reordered block fails as well. The case
    // name identifies the row, since sources contain newlines and raw bytes.
    EXPECT_EQ(parseBlocks(c.source), c.want) << c.name;
  }
}

TEST(MarkdownBlocks, SmallOperations) {
  struct RuleCase {
    const char* s;
    bool want;
  };
  // A rule needs at least three of the same marker, with spaces allowed between them. Thus "- -"
  // fails on count, "-*-" on mixing and "---a" on the trailing letter.
  for (const auto& c : std::vector<RuleCase>{{"***", true},
                                             {"- - -", true},
                                             {"_ _ _ _", true},
                                             {"--", false},
                                             {"-*-", false},
                                             {"- -", false},
                                             {"===", false},
                                             {"---a", false}}) {
    EXPECT_EQ(isRule(c.s), c.want) << c.s;
  }

  struct ItemCase {
    const char* line;
    bool found, ordered;
    const char* number;
    const char* content;
  };
  // Exactly one space after the marker is consumed, so "-  deux" leaves " deux" as content. That
  // space is also required: "-" and "5." alone are not items, although "- " is. Ten digits are too
  // many for a number.
  for (const auto& c : std::vector<ItemCase>{{"  -  deux espaces", true, false, "", " deux espaces"},
                                             {"+ x", true, false, "", "x"},
                                             {"*x", false, false, "", ""},
                                             {"-", false, false, "", ""},
                                             {"3) trois", true, true, "3)", "trois"},
                                             {"1234567890. x", false, false, "", ""},
                                             {"4: x", false, false, "", ""},
                                             {"5.", false, false, "", ""}}) {
    const MdListItem it = listItem(c.line);
    // Rows that expect no item still check the other fields, which must then be false or empty.
    EXPECT_EQ(it.found, c.found) << c.line;
    EXPECT_EQ(it.ordered, c.ordered) << c.line;
    EXPECT_EQ(it.number, c.number) << c.line;
    EXPECT_EQ(it.content, c.content) << c.line;
  }

  // Two spaces, a tab and a space give 2 + 4 + 1 = 7. The tab adds a flat four columns instead of
  // advancing to the next multiple of four, which would give 5.
  EXPECT_EQ(indentOf("  \t x"), 7);
  EXPECT_EQ(indentOf("x  "), 0);

  std::string t;
  joinLine(t, "   ");
  EXPECT_EQ(t, "");  // an empty line adds nothing, not even a break
  joinLine(t, "\\");
  EXPECT_EQ(t, "");
  // The leading blank is dropped and the two trailing spaces become the newline seen before "b" in
  // the final text.
  joinLine(t, " a  ");
  joinLine(t, "b");
  EXPECT_EQ(t, "a\nb");
}

MdSpan plain(std::string text, bool bold = false, bool italic = false) {
  MdSpan s;
  s.text = std::move(text);
  s.bold = bold;
  s.italic = italic;
  return s;
}
MdSpan strong(std::string text) { return plain(std::move(text), true, false); }
MdSpan em(std::string text) { return plain(std::move(text), false, true); }
MdSpan codeSpan(std::string text) {
  MdSpan s;
  s.text = std::move(text);
  s.code = true;
  return s;
}
// The text is stored as given, with no inline parsing. Italic is left off, so a caller that needs
// it sets it on the returned span.
MdSpan link(std::string text, std::string url, bool bold = false) {
  MdSpan s = plain(std::move(text), bold);
  s.url = std::move(url);
  s.isLink = true;
  return s;
}
MdSpan br() {
  MdSpan s;
  s.lineBreak = true;
  return s;
}

// Has no name field, unlike the block cases: the text itself labels a failure.
struct InlineCase {
  std::string text;
  std::vector<MdSpan> want;
};

TEST(MarkdownInline, Table) {
  const std::vector<InlineCase> cases = {
      {"", {}},
      {"un\ndeux", {plain("un"), br(), plain("deux")}},
      {"\n\n", {br(), br()}},
      {"**gras** et *it*", {strong("gras"), plain(" et "), em("it")}},
      {"__gras__", {strong("gras")}},
      {"snake_case_name", {plain("snake_case_name")}},
      {"été_ça_", {plain("été_ça_")}},
      {"a*b*c", {plain("a"), em("b"), plain("c")}},
      {"a ** b", {plain("a "), plain(" b")}},
      {"**gras*", {plain("gras*")}},
      {"** a**", {plain(" a")}},  // neither pair can be bold: both open and close italics
      {"*a_ *", {em("a"), plain(" *")}},
      {"_a_b", {em("a_b")}},
      {"*ouvert", {plain("*ouvert")}},
      {"* a*", {plain("* a*")}},
      {"**a\nb**", {strong("a"), br(), strong("b")}},
      {"**a `c` b**", {strong("a "), codeSpan("c"), strong(" b")}},
      {"*ouvert jusqu'au bout", {plain("*ouvert jusqu'au bout")}},
      {"*a **b** c*", {em("a "), plain("b", true, true), em(" c")}},
      {"``a ` b``", {codeSpan("a ` b")}},
      {"`` x ``", {codeSpan("x")}},
      {"` x`", {codeSpan(" x")}},
      {"``a```", {codeSpan("a"), plain("`")}},
      {"`non fermé", {plain("`non fermé")}},
      {"```", {plain("```")}},
      {"`*a*`", {codeSpan("*a*")}},
      {"![alt](u)", {plain("!"), link("alt", "u")}},
      {"[a [b](c)", {link("a [b", "c")}},
      {"[a] [b](c)", {plain("[a] "), link("b", "c")}},
      {"[lien]( http://x )", {link("lien", "http://x")}},
      {"[*pas*](u)", {link("*pas*", "u")}},
      {"**[lien](u)**", {link("lien", "u", true)}},
      {"[a](b", {plain("[a](b")}},
      {"\\*pas\\*", {plain("*pas*")}},
      {"\\a \\", {plain("\\a \\")}},
      {"\\`x`", {plain("`x`")}},
      {"\xFF*x*\xC3", {plain("\xFF"), em("x"), plain("\xC3")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseInline(c.text), c.want) << "text: " << c.text;
  }
}

// The straightforward reading of the inline rules, each "later" question a
// scan from where it is asked. parseInline answers them with forward
// cursors; on random texts of the marker characters both must agree.
std::vector<MdSpan> referenceInline(std::string_view t) {
  std::vector<MdSpan> out;
  std::string buf;
  // Both flags live across line breaks, code spans and links, so "**a\nb**" gives two bold spans
  // around the break.
  bool bold = false, italic = false;
  // Gives the pending text the styles in force at this moment. It therefore has to run before a
  // flag flips or another span is pushed; otherwise text would get the wrong style or land out of
  // order.
  auto emit = [&] {
    if (!buf.empty()) out.push_back(plain(buf, bold, italic));
    buf.clear();
  };
  const std::size_t n = t.size();
  std::size_t i = 0;
  while (i < n) {
    const char ch = t[i];
    // The four ranges are the ASCII punctuation characters. A backslash before a letter, a space
    // or a UTF-8 byte is therefore kept as text.
    const auto punct = [](unsigned char c) {
      return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
    };
    if (ch == '\\' && i + 1 < n && punct(t[i + 1])) {
      buf += t[i + 1];
      i += 2;
    } else if (ch == '\n') {
      emit();
      out.push_back(br());
      i++;
    } else if (ch == '`') {
      std::size_t run = 0;
      while (i + run < n && t[i + run] == '`') run++;
      // Looks for the same number of backticks, which may be the start of a longer run. In
      // "``a```" the run is 2 and the match is at 3, giving code "a" and leaving one backtick as
      // text.
      const std::size_t h = t.find(std::string(run, '`'), i + run);
      if (h == std::string_view::npos) {
        buf.append(run, '`');
        i += run;
      } else {
        emit();
        std::string c(t.substr(i + run, h - i - run));
        // Strips one space from each end, and just when both are there: "` x`" keeps its space.
        // Content of exactly two spaces becomes empty, which the next check drops.
        if (c.size() >= 2 && c.front() == ' ' && c.back() == ' ') c = c.substr(1, c.size() - 2);
        if (!c.empty()) out.push_back(codeSpan(c));
        i = h + run;
      }
    } else if ((ch == '*' || ch == '_') && i + 1 < n && t[i + 1] == ch && bold) {
      // Either doubled marker closes bold, whichever one opened it, and a space before it does not
      // matter.
      emit();
      bold = false;
      i += 2;
    } else if ((ch == '*' || ch == '_') && i + 1 < n && t[i + 1] == ch && i + 2 < n && t[i + 2] != ' ' &&
               t.find(std::string(2, ch), i + 2) != std::string_view::npos) {
      // When no later pair exists, the marker falls through to the italic branch. In "**gras*" the
      // first star opens italic and the second closes it at once, so both vanish and "gras*"
      // remains as plain text.
      emit();
      bold = true;
      i += 2;
    } else if (ch == '*' || ch == '_') {
      // An underscore between two word bytes is literal, even while italic is on. "_a_b" therefore
      // opens italic, because a later underscore exists, but nothing closes it and the result is
      // an italic "a_b".
      const bool inWord = ch == '_' && i > 0 && i + 1 < n && isWordByte(t[i - 1]) && isWordByte(t[i + 1]);
      if (!inWord && italic) {
        emit();
        // The closer need not match the opener: in "*a_ *" the underscore ends the italic and the
        // last star stays text.
        italic = false;
        i++;
      } else if (!inWord && i + 1 < n && t[i + 1] != ' ' && t.find(ch, i + 1) != std::string_view::npos) {
        emit();
        italic = true;
        i++;
      } else {
        buf += ch;
        i++;
      }
    } else if (ch == '[') {
      // Takes the first closing bracket, so "[a [b](c)" has the link text "a [b". The parenthesis
      // must follow it immediately.
      const std::size_t c = t.find(']', i + 1);
      const std::size_t p =
          (c != std::string_view::npos && c + 1 < n && t[c + 1] == '(') ? t.find(')', c + 2) : std::string_view::npos;
      if (p == std::string_view::npos) {
        // Just the bracket becomes text and scanning resumes after it, so a later link, as in "[a]
        // [b](c)", is still found.
        buf += ch;
        i++;
      } else {
        emit();
        // A link with empty text is consumed whole but yields no span.
        if (c > i + 1) {
          MdSpan s =
              link(std::string(t.substr(i + 1, c - i - 1)), std::string(stripWhite(t.substr(c + 2, p - c - 2))), bold);
          s.italic = italic;
          out.push_back(s);
        }
        i = p + 1;
      }
    } else {
      buf += ch;
      i++;
    }
  }
  // Flushes the text after the last marker, including any under a style left open.
  emit();
  return out;
}

TEST(MarkdownInline, AgreesWithPlainScansOnRandomTexts) {
  // The fixed seed, used with plain remainders instead of a library distribution, gives the same
  // texts on each run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  // The second alphabet makes backtick runs of many lengths.
  for (const std::string alphabet : {"**__``[]() \\\nab", "`````` a*"}) {
    for (int round = 0; round < 20000; ++round) {
      std::string t;
      const int len = static_cast<int>(rng() % 40);
      for (int k = 0; k < len; ++k) t += alphabet[rng() % alphabet.size()];
      // Stops at the first disagreement, so one parser difference does not flood the output with
      // thousands of failures.
      ASSERT_EQ(parseInline(t), referenceInline(t)) << "text: " << t;
    }
  }
}

}  // namespace
}  // namespace kbgui::markdown
