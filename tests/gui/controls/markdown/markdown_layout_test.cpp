// Layout with the fallback metrics: no font file opens, so every slot is
// 16 px high and text is 16 px a character (1 px more for bold styles), on
// a drawing without a renderer. The expected item lists are worked out by
// hand from the layout rules: h0 = 16, line gap 4, block gap 10, inset 10.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gui/controls/markdown/markdown_layout.h"
#include "gui/controls/markdown/markdown_view.h"
#include "tests/gui/controls/markdown/no_font_theme.h"

namespace kbgui::markdown {
namespace {

// One line per item: kind letter, box, and the text and style of texts.
std::string describe(const MdDrawItem& it) {
  std::ostringstream os;
  os << "TFRDO"[it.kind] << " " << it.x << "," << it.y << " " << it.w << "x" << it.h;
  if (it.kind == itemText) {
    os << " '" << it.text << "' s" << int(it.style);
    if (!it.url.empty()) os << " ->" << it.url;
  }
  return os.str();
}

std::vector<std::string> describeAll(const std::vector<MdDrawItem>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(describe(it));
  return out;
}

struct Laid {
  std::shared_ptr<Markdown> view;
  std::vector<std::string> items;
};

Laid layOut(const std::string& source, double width = 200) {
  Drawing d(nullptr);
  const Theme theme = noFontTheme();
  auto view = newMarkdownView(source);
  ensureFonts(view->fonts, d, theme);
  layout(*view, d, theme, width);
  return {view, describeAll(view->items)};
}

struct LayoutCase {
  const char* name;
  std::string source;
  double width;
  std::vector<std::string> items;
  double contentHeight;
};

TEST(MarkdownLayout, HandWorkedDocuments) {
  const std::vector<LayoutCase> cases = {
      {"empty source", "", 200, {}, 20},
      {"two words", "ab cd", 200, {"T 10,10 32x16 'ab' s0", "T 58,10 32x16 'cd' s0"}, 36},
      {"bold measures 1 px more", "**ab** c", 200, {"T 10,10 33x16 'ab' s1", "T 59,10 16x16 'c' s0"}, 36},
      {"heading first: no space above, rule below",
       "# T\ntexte",
       200,
       {"T 10,10 17x16 'T' s5", "F 10,30 180x2", "T 10,39 80x16 'texte' s0"},
       65},
      {"level-1 heading after a paragraph, last block",
       "a\n# T",
       200,
       {"T 10,10 16x16 'a' s0", "T 10,47 17x16 'T' s5", "F 10,67 180x2"},
       86},
      {"level-2 rule is 1 high, level 4 has none",
       "## A\n#### B",
       200,
       {"T 10,10 17x16 'A' s6", "F 10,30 180x1", "T 10,46 17x16 'B' s7"},
       79},
      {"nested bullets: disc, ring, square, disc",
       "- a\n  - b\n    - c\n      - d\n\nfin",
       200,
       {"T 28,10 16x16 'a' s0", "D 18,18 3x6", "T 46,30 16x16 'b' s0", "O 36,38 3x6", "T 64,50 16x16 'c' s0",
        "F 52,56 4x4", "T 82,70 16x16 'd' s0", "D 72,78 3x6", "T 10,96 48x16 'fin' s0"},
       122},
      {"numbers as written, right-aligned before the text",
       "1. a\n10) b",
       200,
       {"T 28,10 16x16 'a' s0", "T -11,10 33x16 '1.' s1", "T 28,30 16x16 'b' s0", "T -27,30 49x16 '10)' s1"},
       56},
      {"quote: background and bar before the text",
       "> q",
       200,
       {"R 10,10 180x28", "F 10,10 3x28", "T 24,16 16x16 'q' s0"},
       48},
      {"code block: rows at inset + 13, empty line skipped",
       "```\nab\n\ncd\n```",
       200,
       {"R 10,10 180x68", "F 10,10 3x68", "T 23,18 32x16 'ab' s4", "T 23,54 32x16 'cd' s4"},
       88},
      {"empty code block is 16 - gap high", "```\n```", 200, {"R 10,10 180x14", "F 10,10 3x14"}, 34},
      {"long code line continues at the same left edge",
       "```\nabcdefghij\n```",
       120,
       {"R 10,10 100x68", "F 10,10 3x68", "T 23,18 64x16 'abcd' s4", "T 23,36 64x16 'efgh' s4",
        "T 23,54 32x16 'ij' s4"},
       88},
      {"rule", "---", 200, {"F 10,14 180x1"}, 23},
      {"link of two words: one underline across the space",
       "[ab cd](u)",
       200,
       {"T 10,10 32x16 'ab' s0 ->u", "F 10,24 32x1", "T 58,10 32x16 'cd' s0 ->u", "F 42,24 48x1"},
       36},
      {"inline code: background 6 wider, text 3 in",
       "x `a b` y",
       200,
       {"T 10,10 16x16 'x' s0", "R 42,10 54x16", "T 45,10 54x16 'a b' s4", "T 112,10 16x16 'y' s0"},
       36},
      {"a colon never starts a line",
       "mot : fin",
       120,
       {"T 10,10 48x16 'mot' s0", "T 74,10 16x16 ':' s0", "T 10,30 48x16 'fin' s0"},
       56},
      {"guillemets hold their word",
       "x « mot »",
       140,
       {"T 10,10 16x16 'x' s0", "T 10,30 16x16 '«' s0", "T 42,30 48x16 'mot' s0", "T 106,30 16x16 '»' s0"},
       56},
      {"over-long word cut to fill each line",
       "abcdefghij",
       120,
       {"T 10,10 96x16 'abcdef' s0", "T 10,30 64x16 'ghij' s0"},
       56},
      {"very narrow view keeps 40 px of content", "abcd", 10, {"T 10,10 32x16 'ab' s0", "T 10,30 32x16 'cd' s0"}, 56},
  };
  for (const auto& c : cases) {
    const Laid got = layOut(c.source, c.width);
    EXPECT_EQ(got.items, c.items) << c.name;
    EXPECT_EQ(got.view->contentHeight, c.contentHeight) << c.name;
  }
}

TEST(MarkdownLayout, ListSpacingAndColours) {
  const Theme theme = noFontTheme();
  // Items of one list are round(0.28 x 16) = 4 apart; the list's last item
  // gets the block gap (10) before the paragraph.
  const Laid list = layOut("- a\n- b\n\np");
  EXPECT_EQ(list.items, (std::vector<std::string>{"T 28,10 16x16 'a' s0", "D 18,18 3x6", "T 28,30 16x16 'b' s0",
                                                  "D 18,38 3x6", "T 10,56 16x16 'p' s0"}));

  const Laid link = layOut("[l](u) > x");
  const auto& items = link.view->items;
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[0].colour, theme.accent);
  EXPECT_EQ(items[1].colour, withAlpha(theme.accent, 160));  // underline
  EXPECT_EQ(items[2].colour, theme.text);

  const Laid q = layOut("> q");
  EXPECT_EQ(q.view->items[2].colour, theme.secondary);
  EXPECT_EQ(q.view->items[1].colour, withAlpha(theme.accent, 190));

  // The control's accent option replaces the theme's accent.
  Drawing d(nullptr);
  auto view = newMarkdownView("## titre");
  view->accentColor = rgb(10, 20, 30);
  ensureFonts(view->fonts, d, theme);
  layout(*view, d, theme, 200);
  EXPECT_EQ(view->items[0].colour, rgb(10, 20, 30));
}

TEST(MarkdownFlow, BreaksAndEmptyInput) {
  Drawing d(nullptr);
  const Theme theme = noFontTheme();
  MdFonts f;
  ensureFonts(f, d, theme);
  std::vector<MdDrawItem> items;

  double y = 5;
  EXPECT_EQ(flowInline(f, d, items, {}, y, 0, 100, 4), 16);
  EXPECT_EQ(y, 5);
  EXPECT_TRUE(items.empty());

  MdAtom a, br, b;
  a.text = "a";
  br.isBreak = true;
  b.text = "b";
  b.spaceBefore = true;
  y = 0;
  EXPECT_EQ(flowInline(f, d, items, {br, a, br, br, b}, y, 0, 100, 4), 16);
  // An empty first line, then a, an empty line, b.
  EXPECT_EQ(describeAll(items), (std::vector<std::string>{"T 0,20 16x16 'a' s0", "T 0,60 16x16 'b' s0"}));
  EXPECT_EQ(y, 76);
}

TEST(MarkdownFlow, SplitToFit) {
  Drawing d(nullptr);
  MdFonts f;
  ensureFonts(f, d, noFontTheme());
  struct Case {
    std::string text;
    double maxWidth;
    const char* head;
    const char* rest;
  };
  const std::vector<Case> cases = {
      {"abcdef", 48, "abc", "def"},
      {"abcdef", 5, "a", "bcdef"},          // at least one character
      {"ab cd ef", 100, "ab ", "cd ef"},    // the last byte of the head is not a candidate
      {"f(a,b)xyz", 112, "f(a,", "b)xyz"},  // no space: the last break character
      {"été", 32, "ét", "é"},               // whole characters
      {"a\xFF\xFE"
       "bc",
       48, "a\xFF\xFE", "bc"},  // a stray byte is one character
      {"a\xE2\x82\xAC"
       "b",
       24, "a",
       "\xE2\x82\xAC"
       "b"},                             // never inside a sequence
      {"abc   def", 64, "abc ", "def"},  // the rest loses its leading blanks
      {"abc", 1e9, "abc", ""},
  };
  for (const auto& c : cases) {
    const MdSplit s = splitToFit(f, d, styleRegular, c.text, true, c.maxWidth);
    EXPECT_EQ(s.head, c.head) << c.text << " in " << c.maxWidth;
    EXPECT_EQ(s.rest, c.rest) << c.text << " in " << c.maxWidth;
  }
  // Without preferBreak the cut is the longest fitting prefix.
  EXPECT_EQ(splitToFit(f, d, styleRegular, "ab cd ef", false, 100).head, "ab cd ");
  EXPECT_EQ(splitToFit(f, d, styleRegular, "ab cdef", false, 96).head, "ab cde");
  // A long text cut at the same place as a short one.
  const std::string longWord(100000, 'x');
  EXPECT_EQ(splitToFit(f, d, styleRegular, longWord, true, 160).head.size(), 10u);
}

}  // namespace
}  // namespace kbgui::markdown
