// The palette: rows and scrolling, clicks and drags that add bands and
// items with their events, and addBand's placements.
#include <gtest/gtest.h>

#include "tests/studio/reportdesigner/designer_fixture.h"

namespace varno::testing {
namespace {

class PaletteTest : public DesignerFixture {
 protected:
  // The canvas at (0, 0), the palette to its right at x 700, 190 x 360.
  std::pair<ReportCanvasP, ReportPaletteP> pair(ReportDesignP design) {
    auto c = canvasFor(std::move(design));
    auto p = put(newReportPalette(c), {700, 0, 190, 360});
    events();
    return {c, p};
  }
  // The middle of row i (R = 32 in the Linux theme).
  static double rowY(int i) { return 4 + i * 32 + 16; }
  void click(ReportPalette& p, int row) {
    p.onMouse(mouse(MouseAction::Down, 780, rowY(row)));
    p.pressed = true;
    p.onMouse(mouse(MouseAction::Up, 780, rowY(row)));
    p.pressed = false;
  }
  // Press on a row, drag to (x, y) in steps, release there.
  void drag(ReportPalette& p, int row, double x, double y) {
    p.onMouse(mouse(MouseAction::Down, 780, rowY(row)));
    p.pressed = true;
    p.onMouse(mouse(MouseAction::Move, 770, rowY(row)));
    p.onMouse(mouse(MouseAction::Move, x, y));
    p.onMouse(mouse(MouseAction::Up, x, y));
    p.pressed = false;
  }
  static std::vector<std::string> names(const ReportDesign& d) {
    std::vector<std::string> out;
    for (const auto& b : d.bands) out.push_back(b->name);
    return out;
  }
};

TEST_F(PaletteTest, RowsAndScrolling) {
  auto [c, p] = pair(oneBand());
  kbgui::GuiLock hold;
  const auto& theme = win->theme;
  EXPECT_EQ(paletteRowHeight(theme), 32);
  EXPECT_EQ(p->preferredSize(drawing(), theme), (kbgui::Size{190, 360}));
  EXPECT_FALSE(p->focusable);
  const std::pair<double, std::int64_t> rows[] = {
      {3, -1},          {4, -1}, {20, -1}, {36, 1}, {4 + 4 * 32 + 1, -1}, {4 + 5 * 32, 5}, {4 + 13 * 32 - 1, 12},
      {4 + 13 * 32, -1}};
  for (const auto& [y, row] : rows) EXPECT_EQ(rowAt(*p, theme, y), row) << y;
  // 13 rows of 32 need 424: at 360 high the scroll stops at 64, 30 a notch.
  p->onWheel(0, -1);
  EXPECT_EQ(p->scroll, 30);
  EXPECT_EQ(rowAt(*p, theme, 40), 2);
  p->onWheel(0, -5);
  EXPECT_EQ(p->scroll, 64);
  p->onWheel(0, 1);
  EXPECT_EQ(p->scroll, 34);
  p->onWheel(0, 9);
  EXPECT_EQ(p->scroll, 0);
  // Drawn: headers and labels with their glyphs.
  sdl.clearLog();
  drawing().clearCache();
  p->draw(drawing(), theme);
  std::string texts;
  for (const auto& l : sdl.calls("TTF_RenderText_Blended")) texts += l + "\n";
  for (const char* s : {"ZONES", "\xC3\x89L\xC3\x89MENTS", "num\xC3\xA9ro de page", "\xE2\x96\xA4", "{}"})
    EXPECT_NE(texts.find(s), std::string::npos) << s;
}

TEST_F(PaletteTest, ThreeClicksOnTexteInAnEmptyBand) {
  auto [c, p] = pair(oneBand(10));
  kbgui::GuiLock hold;
  selectBand(*c, c->design->bands[0]);
  events();
  for (int i = 0; i < 3; ++i) click(*p, 5);
  const auto& items = c->design->bands[0]->items;
  ASSERT_EQ(items.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i]->kind, "texte");
    EXPECT_EQ(items[i]->x, 2 + 4 * i);
    EXPECT_EQ(items[i]->y, 1);
    EXPECT_EQ(items[i]->w, 40);
    EXPECT_EQ(items[i]->h, 6);
  }
  EXPECT_EQ(c->selItem, items[2]);
  EXPECT_EQ(events(), (std::vector<Emitted>{selection(items[0]->name), change(), selection(items[1]->name), change(),
                                            selection(items[2]->name), change()}));
  EXPECT_EQ(c->drag, dkNone);
}

TEST_F(PaletteTest, RowDefaults) {
  auto [c, p] = pair(oneBand(30));
  kbgui::GuiLock hold;
  struct Case {
    const char* label;
    const char* kind;
    double w, h;
    const char* texte;
    const char* alignement;
  };
  const Case cases[] = {{"champ", "texte", 40, 6, "{champ}", "gauche"},
                        {"num\xC3\xA9ro de page", "texte", 45, 5, "Page {page} / {nombre de page}", "droite"},
                        {"date", "texte", 25, 5, "{date}", "gauche"},
                        {"rectangle", "rectangle", 40, 15, "", ""},
                        {"ligne horizontale", "ligne", 40, 0, "", ""},
                        {"image", "image", 30, 20, "", ""},
                        {"autre", "texte", 40, 6, "Texte", "gauche"}};  // catalogue defaults
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    auto item = newItemOfKind(*c, k.label, 3, 4);
    EXPECT_EQ(item->kind, k.kind);
    EXPECT_EQ(item->w, k.w);
    EXPECT_EQ(item->h, k.h);
    EXPECT_EQ(item->x, 3);
    EXPECT_EQ(getProp(*item, "texte"), k.texte);
    EXPECT_EQ(getProp(*item, "alignement"), k.alignement);
  }
}

TEST_F(PaletteTest, DragsAndDrops) {
  auto [c, p] = pair(oneBand(10));
  kbgui::GuiLock hold;
  const auto band = c->design->bands[0];
  // A vertical line dropped on the bar: y 0, the band grows to 15 mm.
  const Rect bar = barRect(*c, *band);
  p->onMouse(mouse(MouseAction::Down, 780, rowY(9)));
  p->pressed = true;
  p->onMouse(mouse(MouseAction::Move, 778, rowY(9)));
  EXPECT_EQ(c->drag, dkNone);  // not past 5 px yet
  p->onMouse(mouse(MouseAction::Move, 200, bar.y + 10));
  EXPECT_EQ(c->drag, dkPaletteDrop);
  EXPECT_EQ(c->dropLabel, "ligne verticale");
  EXPECT_EQ(c->dropRect, (Rect{140, bar.y - 1, 120, 22}));
  EXPECT_EQ(c->dropBand, band);
  EXPECT_TRUE(c->dropActive);
  p->onMouse(mouse(MouseAction::Up, 200, bar.y + 10));
  p->pressed = false;
  ASSERT_EQ(band->items.size(), 1u);
  const auto line = band->items[0];
  EXPECT_EQ(line->kind, "ligne");
  EXPECT_EQ(line->y, 0);
  EXPECT_EQ(line->x, snapHalf((200 - 56) / 3.0 - 2));
  EXPECT_EQ(band->height, 15);
  EXPECT_EQ(c->drag, dkNone);
  EXPECT_FALSE(c->dropActive);
  EXPECT_EQ(c->dropBand, nullptr);
  EXPECT_EQ(c->dropRect, Rect{});
  EXPECT_EQ(events(), (std::vector<Emitted>{selection(line->name), change()}));

  // "image" released outside the canvas: nothing added, the preview gone.
  drag(*p, 10, 1000, 100);
  EXPECT_EQ(band->items.size(), 1u);
  EXPECT_EQ(c->drag, dkNone);
  EXPECT_EQ(c->dropLabel, "");
  // A band row dragged: a band-wide preview; dropped after the nearest band.
  p->onMouse(mouse(MouseAction::Down, 780, rowY(1)));
  p->pressed = true;
  p->onMouse(mouse(MouseAction::Move, 300, 60));
  EXPECT_EQ(c->dropRect, (Rect{300 - 270, 48, 540, 24}));
  EXPECT_FALSE(c->dropActive);
  p->onMouse(mouse(MouseAction::Up, 300, 60));
  p->pressed = false;
  EXPECT_EQ(names(*c->design), (std::vector<std::string>{"zone", "zone2"}));
  // Pressing a header row, or "texte" then releasing on "champ": nothing.
  events();
  click(*p, 0);
  p->onMouse(mouse(MouseAction::Down, 780, rowY(5)));
  p->pressed = true;
  p->onMouse(mouse(MouseAction::Move, 780, rowY(5) + 3));
  p->onMouse(mouse(MouseAction::Up, 780, rowY(6)));
  EXPECT_TRUE(events().empty());
  // Moves without a press only follow the hover row.
  p->pressed = false;
  p->onMouse(mouse(MouseAction::Move, 780, rowY(7)));
  EXPECT_EQ(p->hoverRow, 7);
  // No bands: an item drop adds nothing.
  c->design->bands.clear();
  dropNew(*c, "texte", 200, 100);
  click(*p, 5);
  EXPECT_TRUE(events().empty());
}

TEST_F(PaletteTest, AddBandPlacements) {
  auto d = newDesign("essai");
  d->bands = {newBand("En-tête", 12), newBand("zone", 10), newBand("pied", 10)};
  auto [c, p] = pair(d);
  kbgui::GuiLock hold;
  // The header exists (whatever its spelling): selected, nothing added, no Change.
  click(*p, 2);
  EXPECT_EQ(c->design->bands.size(), 3u);
  EXPECT_EQ(events(), (std::vector<Emitted>{selection("En-tête")}));
  // "zone" with the footer selected: just above the footer.
  selectBand(*c, c->design->bands[2]);
  click(*p, 1);
  EXPECT_EQ(names(*c->design), (std::vector<std::string>{"En-tête", "zone", "zone2", "pied"}));
  EXPECT_EQ(c->design->bands[2]->height, 10);
  // With the header selected: just below it.
  selectBand(*c, c->design->bands[0]);
  click(*p, 1);
  EXPECT_EQ(names(*c->design), (std::vector<std::string>{"En-tête", "zone3", "zone", "zone2", "pied"}));
  // Nothing selected: at the end, above the footer.
  selectNone(*c);
  addBand(*c, "zone", nullptr);
  EXPECT_EQ(names(*c->design).at(4), "zone4");
  EXPECT_EQ(names(*c->design).at(5), "pied");
  // Another kind, even "Entete": a 12 mm band of exactly that name, as a body band.
  events();
  auto b = addBand(*c, "Entete", nullptr);
  EXPECT_EQ(b->name, "Entete");
  EXPECT_EQ(b->height, 12);
  EXPECT_EQ(c->design->bands.at(5), b);
  EXPECT_EQ(events(), (std::vector<Emitted>{selection("Entete"), change()}));
  // A footer when there is none goes last; a header first.
  auto e = newDesign("vide");
  auto c2 = canvasFor(e);
  addBand(*c2, "zone", nullptr);
  addBand(*c2, "pied", nullptr);
  addBand(*c2, "entete", nullptr);
  EXPECT_EQ(names(*e), (std::vector<std::string>{"entete", "zone", "pied"}));
  EXPECT_EQ(e->bands[0]->height, 12);
  // targetBand and nearestBand.
  selectNone(*c2);
  EXPECT_EQ(targetBand(*c2), e->bands[1]);
  const Rect b2 = bodyRect(*c2, *e->bands[2]);
  EXPECT_EQ(nearestBand(*c2, b2.y + 3), e->bands[2]);
  EXPECT_EQ(nearestBand(*c2, 10000), e->bands[2]);
  EXPECT_EQ(nearestBand(*c2, -100), e->bands[0]);
}

}  // namespace
}  // namespace varno::testing
