// The code editor's geometry, font and painting on the recording SDL fake:
// areas, tabs, gutter texts, the long-token cut, the text cache limits, the
// font size clamp, diagnostics and the welcome screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/core/registry.h"
#include "studio/codeeditor/analysis.h"
#include "studio/codeeditor/paint.h"
#include "tests/gui/harness/fake_sdl.h"
#include "tests/studio/codeeditor/editor_fixture.h"

namespace varno {
namespace {

using kbgui::Rect;
using testing::EditorRig;
using testing::place;
using Lines = std::vector<std::string>;

// The fake's font: 8 px a character, 16 high, so charW 8 and lineH 21.
struct PaintRig : EditorRig {
  // Declared before the drawing, so the fake stands when the drawing is built and is still there
  // when the destructor disposes of the drawing.
  kbgui::fake::FakeSdl sdl;
  kbgui::Drawing d{nullptr};
  kbgui::Theme theme = kbgui::themeLinux(true);

  // One fixed font path replaces the theme's own list before configure reads it, so the drawing's
  // own texts do not depend on the theme chosen.
  PaintRig() {
    theme.fonts = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    d.configure(theme);
  }
  ~PaintRig() { d.dispose(); }
  // The log is emptied first, so rendered and filled see the calls of this paint alone, whatever
  // earlier paints logged.
  void paint() {
    sdl.clearLog();
    e->draw(d, theme);
  }
  // The texts rendered by the last paint, in order.
  Lines rendered() {
    Lines out;
    const std::string prefix = "TTF_RenderText_Blended ";
    for (std::string line : sdl.calls("TTF_RenderText_Blended")) {
      line = line.substr(prefix.size());
      // Four fields follow the text in the log. They are cut from the right because the text may
      // hold blanks itself: "a = 1" keeps its two, and "    1" its leading four.
      for (int i = 0; i < 4; ++i) line = line.substr(0, line.rfind(' '));
      out.push_back(line);
    }
    return out;
  }
  // Compares whole log lines with the numbers printed by the fake's own formatter, so a rectangle
  // matches only when all four values print alike.
  bool filled(const Rect& r) {
    auto n = [](double v) { return kbgui::fake::num(v); };
    std::string want = "SDL_RenderFillRect " + n(r.x) + " " + n(r.y) + " " + n(r.w) + " " + n(r.h);
    for (const auto& l : sdl.calls("SDL_RenderFillRect"))
      if (l == want) return true;
    return false;
  }
};

bool has(const Lines& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(EditorPaint, Geometry) {
  PaintRig r;
  EditorDocument& doc = r.open("x");
  r.paint();  // opens the font: charW 8, lineH 21
  ASSERT_EQ(r.e->charW, 8);
  ASSERT_EQ(r.e->lineH, 21);
  EXPECT_EQ(numbersW(*r.e), 70);
  EXPECT_EQ(csdW(*r.e), 26);
  // A depth of 12 widens the column from 26 to 116. It goes back to 0 before the rectangles are
  // checked, since the code area starts after this column.
  doc.csdDepth = 12;
  EXPECT_EQ(csdW(*r.e), 116);
  doc.csdDepth = 0;
  EXPECT_EQ(bodyRect(*r.e), (Rect{0, 34, 800, 566}));
  // The code begins at 70 + 26 = 96 and leaves 118 on the right for the minimap, which starts at
  // 800 - 118 = 682. Hiding either strip gives its width back to the code.
  EXPECT_EQ(codeRect(*r.e), (Rect{96, 34, 800 - 118 - 96, 566}));
  EXPECT_EQ(minimapRect(*r.e), (Rect{682, 34, 118, 566}));
  r.e->showMinimap = false;
  EXPECT_EQ(codeRect(*r.e).w, 800 - 96);
  r.e->showCsd = false;
  EXPECT_EQ(codeRect(*r.e).x, 70);
  EXPECT_EQ(lineY(*r.e, 2), 2 * 21 + 34 + 4);

  r.open("y").title = std::string(40, 'w');  // 320 px of text
  std::vector<Rect> tabs = tabRects(*r.e, r.d);
  ASSERT_EQ(tabs.size(), 2u);
  // The first tab ends at 66 and the next starts at 68, a gap of 2. Both reach down to 5 + 29 =
  // 34, the top of the body. The second is held to 240 though its title alone needs 320.
  EXPECT_EQ(tabs[0], (Rect{6, 5, 8 + 52, 29}));
  EXPECT_EQ(tabs[1], (Rect{68, 5, 240, 29}));
}

// A multiple of ten shows its thousands at the left of five cells: 10 gives 0, 1230 gives 1, 12000
// gives 12. Other numbers show their last three digits at the right, so 1234 gives 234.
TEST(EditorPaint, LineNumberTexts) {
  const std::pair<int64_t, const char*> cases[] = {{1, "    1"},    {7, "    7"},    {10, "0    "},   {999, "  999"},
                                                   {1234, "  234"}, {1230, "1    "}, {12000, "12   "}};
  for (auto [n, text] : cases) EXPECT_EQ(lineNumberText(n), text) << n;
}

// Several kinds may share a letter or a color. 23 and the negative -1 both fall back to the middle
// dot with color 4, so a kind without a letter of its own still gets a badge.
TEST(EditorPaint, BadgesByKind) {
  const std::tuple<int64_t, const char*, int> cases[] = {
      {2, "p", 0},  {3, "p", 0},  {10, "f", 1}, {6, "v", 2},  {25, "t", 3},        {9, "m", 4},
      {21, "c", 1}, {14, "k", 5}, {15, "s", 4}, {24, "o", 4}, {23, "\xC2\xB7", 4}, {-1, "\xC2\xB7", 4}};
  for (auto [kind, letter, color] : cases) {
    EXPECT_EQ(kindBadge(kind).letter, letter) << kind;
    EXPECT_EQ(kindBadge(kind).colorIndex, color) << kind;
  }
}

TEST(EditorPaint, GutterTextsAndCursorLine) {
  PaintRig r;
  std::string t;
  // Each of the twelve lines ends with a line break, which leaves an empty thirteenth line; that
  // is why the gutter also shows 13.
  for (int i = 0; i < 12; ++i) t += "a = " + std::to_string(i) + "\n";
  EditorDocument& doc = r.open(t);
  doc.curLine = doc.anchorLine = 3;
  r.paint();
  Lines texts = r.rendered();
  EXPECT_TRUE(has(texts, "    1"));
  EXPECT_TRUE(has(texts, "0    "));  // line 10
  EXPECT_TRUE(has(texts, "   13"));
  // The cursor line band, not painted with a selection.
  double y = lineY(*r.e, 3);
  Rect code = codeRect(*r.e);
  EXPECT_TRUE(r.filled({code.x, y, code.w, 21}));
  // Moving the anchor alone, on the same line, makes a selection, and that is enough to drop the
  // band.
  doc.anchorCol = 1;
  r.paint();
  EXPECT_FALSE(r.filled({code.x, y, code.w, 21}));
}

TEST(EditorPaint, LongTokensAreCutToTheVisibleColumns) {
  PaintRig r;
  EditorDocument& doc = r.open("s = \"" + std::string(5000, 'x') + "\"\nfin");
  r.paint();
  Rect code = codeRect(*r.e);
  // The code area is 586 wide: 586 / 8 gives 73 whole columns, and 2 more allow for cells cut at
  // either edge. No text may exceed 75 characters, though the string token has 5002.
  size_t columns = size_t(code.w / 8) + 2;
  for (const std::string& s : r.rendered()) EXPECT_LE(s.size(), columns) << s.substr(0, 20);
  // Scrolled into the middle of the string, the visible part is drawn.
  doc.scrollX = 8 * 2500;
  r.paint();
  bool drawn = false;
  // Only a run of more than 40 characters, all x, counts: the cut must follow the scroll position
  // and not just keep the token's beginning.
  for (const std::string& s : r.rendered()) drawn = drawn || (s.size() > 40 && s.find_first_not_of('x') == s.npos);
  EXPECT_TRUE(drawn);
}

TEST(EditorPaint, ATabInAStringIsDrawnAsTwoBlanks) {
  PaintRig r;
  EditorDocument& doc = r.open("s = \"a\tb\" + x");
  // Columns 5 to 8 hold three characters, but the tab takes two cells, so the selection checked
  // below is 4 * 8 = 32 wide.
  place(doc, 0, 5, 0, 8);  // "a<tab>b" selected
  r.paint();
  Lines shown = r.rendered();
  EXPECT_TRUE(has(shown, "\"a  b\"")) << ::testing::PrintToString(shown);
  EXPECT_TRUE(has(shown, "x"));
  Rect code = codeRect(*r.e);
  EXPECT_TRUE(r.filled({xOfRune(*r.e, 5), code.y + 4, 4 * r.e->charW, r.e->lineH}));
}

TEST(EditorPaint, TextCacheStaysWithinItsLimits) {
  PaintRig r;
  r.open("x");
  r.paint();
  // Every text is new, so nothing can be served from the cache and the number of entries alone
  // pushes it to its limit.
  for (int i = 0; i < 7000; ++i) monoText(*r.e, r.d, "t" + std::to_string(i), {255, 255, 255, 255}, 0, 0);
  EXPECT_LE(r.e->textCache.size(), CodeEditor::kTextCacheEntries + 1);
  // Few but very wide texts now reach the byte limit long before the entry limit; the number in
  // front keeps them distinct.
  for (int i = 0; i < 60; ++i)
    monoText(*r.e, r.d, std::to_string(i) + std::string(30000, 'w'), {255, 255, 255, 255}, 0, 0);
  EXPECT_LE(r.e->textCacheBytes, CodeEditor::kTextCacheBytes);
  size_t live = r.sdl.liveTextures();
  // A texture that outlives its cache entry would make the live count exceed the two caches
  // together, so dropping an entry must also destroy its texture.
  EXPECT_LE(live, r.e->textCache.size() + r.d.textCache.size());
}

TEST(EditorPaint, FontSizeIsClampedWhereTheFontOpens) {
  PaintRig r;
  r.open("x");
  // Written straight into the field, past setFontSize, so the clamp to 144 has to come from the
  // paint that opens the font.
  r.e->fontSize = 1e6;
  r.paint();
  EXPECT_EQ(r.e->fontSize, 144);
  // NaN compares false with both bounds and would slip through a plain clamp; the size and the
  // opened font must stay as they were.
  setFontSize(*r.e, std::nan(""));
  EXPECT_EQ(r.e->fontSize, 144);
  EXPECT_TRUE(r.e->fontReady);
  setFontSize(*r.e, 1);
  EXPECT_EQ(r.e->fontSize, 6);
  r.paint();
  for (const std::string& call : r.sdl.calls("TTF_OpenFont")) EXPECT_EQ(call.substr(call.rfind(' ')), " 6");
}

TEST(EditorPaint, NoFontMeansTheBitmapFont) {
  PaintRig r;
  // The refusals must be in place before the first paint, since that is when the editor opens its
  // font.
  for (const std::string& f : monoFonts()) r.sdl.refusedFonts.insert(f);
  r.open("abc");
  r.paint();
  EXPECT_EQ(r.e->font, nullptr);
  EXPECT_EQ(r.e->charW, 16);
  EXPECT_EQ(r.e->lineH, 23);
  EXPECT_TRUE(has(r.rendered(), "abc"));  // through the drawing's own text
}

TEST(EditorPaint, DiagnosticsUnderlinesBarsAndMinimapMarks) {
  PaintRig r;
  EditorDocument& doc = r.open("abcdef\nxyz\n");
  doc.diags = {Diagnostic{0, 2, 0, sevError, "e"}, Diagnostic{1, 1, std::numeric_limits<int64_t>::max(), sevInfo, "i"},
               Diagnostic{99, 0, 1, sevWarning, "w"}};
  r.paint();
  Rect m = minimapRect(*r.e);
  double markY0 = 0.0 / 3 * (m.h - 8) + m.y + 4;
  double markY1 = 1.0 / 3 * (m.h - 8) + m.y + 4;
  EXPECT_TRUE(r.filled({m.x + m.w - 5, markY0, 4, 3}));   // error: marked
  EXPECT_FALSE(r.filled({m.x + m.w - 5, markY1, 4, 3}));  // info: no mark
  // Underlines: a zero-length one takes one cell, the saturated one stops at
  // the line's end, none beyond the text.
  double x0 = 0, x1 = 0;
  ASSERT_TRUE(underlineExtent(*r.e, doc, doc.diags[0], x0, x1));
  EXPECT_EQ(x0, xOfRune(*r.e, 2));
  EXPECT_EQ(x1, xOfRune(*r.e, 3));
  ASSERT_TRUE(underlineExtent(*r.e, doc, doc.diags[1], x0, x1));
  EXPECT_EQ(x1, xOfRune(*r.e, 3));
  EXPECT_FALSE(underlineExtent(*r.e, doc, doc.diags[2], x0, x1));
}

TEST(EditorPaint, WelcomeScreenWithoutDocument) {
  PaintRig r;
  r.paint();
  Lines texts = r.rendered();
  EXPECT_TRUE(has(texts, "kbvarno+ [S]tudio"));
  EXPECT_TRUE(has(texts, "Ctrl+S  enregistrer          Ctrl+F  rechercher"));
  EXPECT_TRUE(r.filled({0, 0, 800, 34}));
  // The separator is the last pixel row of the 34 high strip, so the body can start at 34 without
  // covering it.
  EXPECT_TRUE(r.filled({0, 33, 800, 1}));
  EXPECT_TRUE(r.filled(bodyRect(*r.e)));
}

TEST(EditorPaint, HoverIndicesResetWhenThePointerIsOutside) {
  PaintRig r;
  r.open("a").modified = true;
  // The hover fields are set by hand, without a pointer event, to show that draw itself clears
  // them to -1 once hovered is false and leaves the tab index alone before that.
  r.e->hovered = true;
  r.e->hoverTab = 0;
  r.e->hoverClose = 0;
  r.paint();
  EXPECT_EQ(r.e->hoverTab, 0);
  r.e->hovered = false;
  r.paint();
  EXPECT_EQ(r.e->hoverTab, -1);
  EXPECT_EQ(r.e->hoverClose, -1);
}

}  // namespace
}  // namespace varno
