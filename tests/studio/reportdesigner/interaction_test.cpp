// Canvas interaction: hit tests, snapping with the numbers users see,
// gestures driven by scripted mouse input with their Change and Selection
// events, keys, and a program deleting what is being dragged.
#include <gtest/gtest.h>

#include "tests/studio/reportdesigner/designer_fixture.h"

namespace varno::testing {
namespace {

using kbgui::KeyInput;

class InteractionTest : public DesignerFixture {
 protected:
  // Two 30 mm bands "a" and "b"; "a" holds a 40 x 10 item at (20, 5).
  ReportCanvasP twoBands() {
    auto d = newDesign("essai");
    d->bands = {newBand("a", 30), newBand("b", 30)};
    addItem(*d->bands[0], 20, 5, 40, 10);
    auto c = canvasFor(d);
    events();
    return c;
  }
  ReportBand& band(const ReportCanvas& c, int i) { return *c.design->bands[static_cast<size_t>(i)]; }
  void press(ReportCanvas& c, std::pair<double, double> p, MouseButton b = MouseButton::Left) {
    c.onMouse(mouse(MouseAction::Down, p.first, p.second, b));
  }
  void move(ReportCanvas& c, std::pair<double, double> p) { c.onMouse(mouse(MouseAction::Move, p.first, p.second)); }
  void release(ReportCanvas& c, std::pair<double, double> p) { c.onMouse(mouse(MouseAction::Up, p.first, p.second)); }
};

TEST_F(InteractionTest, HitTests) {
  auto c = twoBands();
  kbgui::GuiLock hold;
  const Rect b0 = bodyRect(*c, band(*c, 0));  // (56, 36, 540, 90)
  EXPECT_EQ(bandEdgeAt(*c, 100, b0.y + b0.h + 4), c->design->bands[0]);
  EXPECT_EQ(bandEdgeAt(*c, 100, b0.y + b0.h - 4.01), nullptr);
  EXPECT_EQ(bandEdgeAt(*c, b0.x + b0.w + 0.5, b0.y + b0.h), nullptr);
  // The item: (116, 51, 120, 30) in pixels.
  EXPECT_EQ(itemAt(*c, 117, 52).second, band(*c, 0).items[0]);
  EXPECT_EQ(itemAt(*c, 236, 60).second, nullptr);  // right edge excluded
  EXPECT_EQ(itemAt(*c, 300, 60).first, nullptr);
  auto [hit, onBar] = bandAt(*c, 300, 20);
  EXPECT_EQ(hit, c->design->bands[0]);
  EXPECT_TRUE(onBar);
  EXPECT_EQ(bandAt(*c, b0.x - 10, b0.y + b0.h + 1).first, c->design->bands[0]);
  EXPECT_EQ(bandAt(*c, b0.x - 10.5, b0.y + 5).first, nullptr);
  EXPECT_EQ(hitRect({10, 10, 0, 20}), (Rect{6, 10, 8, 20}));
  EXPECT_EQ(hitRect({10, 10, 30, 2}), (Rect{10, 7, 30, 8}));
  // Handles only with an item selected; 13 x 13; the later handle first.
  EXPECT_EQ(handleAt(*c, 116, 51), -1);
  selectItem(*c, band(*c, 0).items[0]);
  EXPECT_EQ(handleAt(*c, 116 - 6.5, 51 - 6.5), 0);
  EXPECT_EQ(handleAt(*c, 116 + 6.5, 51), -1);  // right edge of the 13 px square excluded
  EXPECT_EQ(handleAt(*c, 236, 66), 3);
  EXPECT_EQ(c->mouseCursor(236, 66), 9);
  EXPECT_EQ(c->mouseCursor(300, b0.y + b0.h), 8);
  EXPECT_EQ(c->mouseCursor(300, 60), 0);
}

TEST_F(InteractionTest, SnappingNumbers) {
  // Band 180 mm wide at zoom 3: tolerance 3 mm for moves.
  auto c = canvasFor(oneBand(100));
  ReportBand& b = *c->design->bands[0];
  auto item = addItem(b, 0, 0, 40, 0);
  kbgui::GuiLock hold;
  struct Case {
    double x, y;
    double wantX, wantY;
    std::vector<double> guideXmm, guideYmm;
  };
  const Case cases[] = {
      {68.2, 20.2, 70, 20, {90}, {}},  // centre on the band's centre; y to halves
      {65.3, 20, 65.5, 20, {}, {}},    // centre 85.3 is 4.7 mm away
      {100, 3, 100, 3, {}, {}},        // 3 mm from the top edge: not strictly closer
      {100, 2.99, 100, 0, {}, {0}},    // 2.99 mm: snaps
      {141.5, 51, 140, 50, {180}, {50}},
  };
  const Rect body = bodyRect(*c, b);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x);
    double x = k.x, y = k.y;
    snapMove(*c, b, *item, x, y);
    EXPECT_DOUBLE_EQ(x, k.wantX);
    EXPECT_DOUBLE_EQ(y, k.wantY);
    std::vector<GuideLine> want;
    for (double g : k.guideXmm) want.push_back({body.x + g * 3, body.y, body.x + g * 3, body.y + body.h});
    for (double g : k.guideYmm) want.push_back({body.x, body.y + g * 3, body.x + body.w, body.y + g * 3});
    EXPECT_EQ(c->guides, want);
  }
  EXPECT_FALSE(snapValue({0}, 3, 2).snapped);
  EXPECT_EQ(snapValue({0}, 3, 2).value, 3);
  EXPECT_TRUE(snapValue({5, 0}, 2.99, 2).snapped);
  EXPECT_EQ(snapValue({5, 0}, 2.99, 2).value, 5);  // 2.01 away beats 2.99
  EXPECT_EQ(snapHalf(65.3), 65.5);
  EXPECT_EQ(snapHalf(0.2), 0);
  // clampItem: width to the band's, inside it, band grows to halves.
  item->x = 170;
  item->w = 500;
  item->y = -3;
  item->h = 120.3;
  clampItem(*c, b, *item);
  EXPECT_EQ(item->w, 180);
  EXPECT_EQ(item->x, 0);
  EXPECT_EQ(item->y, 0);
  EXPECT_EQ(b.height, 120.5);
}

TEST_F(InteractionTest, ClickMoveAndCrossBandDrag) {
  auto c = twoBands();
  kbgui::GuiLock hold;
  auto item = band(*c, 0).items[0];
  // A click selects and changes nothing.
  press(*c, at(*c, band(*c, 0), 25, 8));
  move(*c, at(*c, band(*c, 0), 25.5, 8.5));  // 3 px: below the threshold
  release(*c, at(*c, band(*c, 0), 25.5, 8.5));
  EXPECT_EQ(events(), (std::vector<Emitted>{selection("texte1")}));
  EXPECT_EQ(item->x, 20);
  EXPECT_EQ(c->selKind, 2);
  // A move of 4 px starts the gesture; a second press selects nothing anew.
  press(*c, at(*c, band(*c, 0), 25, 8));
  move(*c, {at(*c, band(*c, 0), 25, 8).first + 4, at(*c, band(*c, 0), 25, 8).second});
  EXPECT_TRUE(c->moved);
  EXPECT_EQ(c->measure, "21.5 ; 5 mm");
  // Into band b: appended there, no Selection, the pointer keeps its place.
  move(*c, at(*c, band(*c, 1), 35, 12));
  EXPECT_TRUE(band(*c, 0).items.empty());
  ASSERT_EQ(band(*c, 1).items.size(), 1u);
  EXPECT_EQ(c->selBand, c->design->bands[1]);
  EXPECT_EQ(item->x, 30);
  EXPECT_EQ(item->y, 10);  // 9, its centre snapped to the band's centre line
  release(*c, at(*c, band(*c, 1), 35, 12));
  EXPECT_EQ(events(), (std::vector<Emitted>{change()}));
  EXPECT_TRUE(c->guides.empty());
  EXPECT_TRUE(c->measure.empty());
  // And back, at the end of band a's list behind a newer item.
  auto other = addItem(band(*c, 0), 100, 20, 10, 5);
  press(*c, at(*c, band(*c, 1), 35, 12));
  move(*c, at(*c, band(*c, 0), 35, 12));
  release(*c, at(*c, band(*c, 0), 35, 12));
  EXPECT_EQ(band(*c, 0).items, (std::vector<ReportItemP>{other, item}));
  EXPECT_EQ(events(), (std::vector<Emitted>{change()}));
  // A right press selects without starting a move.
  press(*c, at(*c, band(*c, 0), 101, 21), MouseButton::Right);
  EXPECT_EQ(c->drag, dkNone);
  EXPECT_EQ(events(), (std::vector<Emitted>{selection(other->name)}));
  // A press on nothing selects nothing; a press on a bar its band.
  press(*c, {620, 400});
  press(*c, {300, barRect(*c, band(*c, 1)).y + 5});
  EXPECT_EQ(events(), (std::vector<Emitted>{selection(""), selection("b")}));
}

TEST_F(InteractionTest, BandEdge) {
  auto c = twoBands();
  kbgui::GuiLock hold;
  ReportBand& a = band(*c, 0);
  const Rect b0 = bodyRect(*c, a);
  const double edge = b0.y + b0.h;
  // Dragged up within 6 px of the lowest item's bottom (15 mm): stops there, with a guide.
  press(*c, {300, edge});
  EXPECT_EQ(c->drag, dkBandEdge);
  move(*c, {300, edge - 14 * 3 - 1});
  EXPECT_EQ(a.height, 15);
  ASSERT_EQ(c->guides.size(), 1u);
  EXPECT_EQ(c->guides[0].y1, b0.y + 45);
  EXPECT_EQ(c->mouseCursor(0, 0), 8);
  move(*c, {300, edge - 80});  // far above: never shorter than its lowest item
  EXPECT_EQ(a.height, 15);
  EXPECT_TRUE(c->guides.empty());
  move(*c, {300, edge + 10.2});  // 33.4 mm to halves
  EXPECT_EQ(a.height, 33.5);
  EXPECT_EQ(c->measure, "hauteur 33.5 mm");
  release(*c, {300, edge + 10});
  EXPECT_EQ(events(), (std::vector<Emitted>{selection("a"), change()}));
  // An empty band dragged to 0.4 mm gets 2 mm.
  ReportBand& bb = band(*c, 1);
  const Rect b1 = bodyRect(*c, bb);
  press(*c, {300, b1.y + b1.h});
  move(*c, {300, b1.y + 1.2});
  EXPECT_EQ(bb.height, 2);
  release(*c, {300, b1.y + 1.2});
}

TEST_F(InteractionTest, Resize) {
  struct Case {
    const char* what;
    int handle;
    double dxMm, dyMm;
    double x, y, w, h;
  };
  // The item: (20, 5) 40 x 10 in a 30 mm band 180 wide; nothing else to snap to
  // nearby except the band's edges and centre (90).
  const Case cases[] = {
      {"top-left past the bottom-right corner", 0, 60, 30, 60, 15, 0, 0},
      {"right-middle: the top edge stays", 3, 10.2, 7, 20, 5, 50, 10},
      {"right edge to the centre line", 3, 29, 0, 20, 5, 70, 10},
      {"wider than the band", 7, -200, 0, 0, 5, 180, 10},
      {"bottom grows the band", 5, 0, 40, 20, 5, 40, 50},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto c = twoBands();
    kbgui::GuiLock hold;
    auto item = band(*c, 0).items[0];
    selectItem(*c, item);
    events();
    const auto h = handleRects(itemRect(*c, band(*c, 0), *item))[static_cast<size_t>(k.handle)];
    const double px = h.x + 3.5, py = h.y + 3.5;
    press(*c, {px, py});
    ASSERT_EQ(c->drag, dkResize);
    move(*c, {px + k.dxMm * 3, py + k.dyMm * 3});
    release(*c, {px + k.dxMm * 3, py + k.dyMm * 3});
    EXPECT_DOUBLE_EQ(item->x, k.x);
    EXPECT_DOUBLE_EQ(item->y, k.y);
    EXPECT_DOUBLE_EQ(item->w, k.w);
    EXPECT_DOUBLE_EQ(item->h, k.h);
    EXPECT_EQ(events(), (std::vector<Emitted>{change()}));
    EXPECT_GE(band(*c, 0).height, item->y + item->h - 0.25);
  }
  // A click on a handle without moving emits Change too.
  auto c = twoBands();
  kbgui::GuiLock hold;
  selectItem(*c, band(*c, 0).items[0]);
  events();
  press(*c, {116, 51});
  release(*c, {116, 51});
  EXPECT_EQ(events(), (std::vector<Emitted>{change()}));
}

TEST_F(InteractionTest, Keys) {
  auto c = twoBands();
  kbgui::GuiLock hold;
  auto item = band(*c, 0).items[0];
  constexpr std::uint32_t kRight = 1073741903, kLeft = 1073741904, kDown = 1073741905, kUp = 1073741906;
  EXPECT_FALSE(c->onKey({kRight, 0, false}));  // arrows need an item
  EXPECT_TRUE(c->onKey({27, 0, false}));       // Escape with nothing: handled, nothing
  EXPECT_FALSE(c->onKey({'a', 0, false}));
  EXPECT_TRUE(events().empty());
  selectItem(*c, item);
  events();
  EXPECT_TRUE(c->onKey({kRight, 0x0002, false}));  // right Shift: 5 mm
  EXPECT_EQ(item->x, 25);
  EXPECT_TRUE(c->onKey({kRight, 0, false}));
  EXPECT_EQ(item->x, 25.5);
  c->onKey({kUp, 0, false});
  c->onKey({kDown, 0x0001, false});
  EXPECT_EQ(item->y, 9.5);
  item->x = 139.7;  // arrows keep the fraction, and clamp at the end
  c->onKey({kRight, 0, false});
  EXPECT_DOUBLE_EQ(item->x, 140);
  c->onKey({kLeft, 0, false});
  EXPECT_DOUBLE_EQ(item->x, 139.5);
  EXPECT_EQ(events(), std::vector<Emitted>(6, change()));
  // Escape climbs: item to band, band to nothing.
  c->onKey({27, 0, false});
  c->onKey({27, 0, false});
  EXPECT_EQ(events(), (std::vector<Emitted>{selection("a"), selection("")}));
  // Delete an item: its band is selected; Delete a band: nothing is.
  selectItem(*c, item);
  c->onKey({127, 0, false});
  EXPECT_TRUE(band(*c, 0).items.empty());
  EXPECT_EQ(c->selKind, 1);
  c->onKey({8, 0, false});
  EXPECT_EQ(c->design->bands.size(), 1u);
  EXPECT_EQ(c->selKind, 0);
  EXPECT_EQ(events(), (std::vector<Emitted>{selection(item->name), selection("a"), change(), selection(""), change()}));
  EXPECT_TRUE(c->onKey({127, 0, false}));  // nothing selected
  EXPECT_TRUE(events().empty());
}

TEST_F(InteractionTest, ProgramDeletesWhatIsDragged) {
  struct Case {
    const char* what;
    bool removeBand;
    int handle;  // -1: a move
  };
  const Case cases[] = {{"band removed during a move", true, -1},
                        {"item removed during a move", false, -1},
                        {"band removed during a resize", true, 4},
                        {"item removed during a resize", false, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto c = twoBands();
    kbgui::GuiLock hold;
    auto item = band(*c, 0).items[0];
    std::weak_ptr<ReportBand> gone = c->design->bands[0];
    std::pair<double, double> p = at(*c, band(*c, 0), 25, 8);
    if (k.handle >= 0) {
      selectItem(*c, item);
      const auto h = handleRects(itemRect(*c, band(*c, 0), *item))[static_cast<size_t>(k.handle)];
      p = {h.x + 3.5, h.y + 3.5};
    }
    press(*c, p);
    if (k.removeBand)
      c->design->bands.erase(c->design->bands.begin());
    else
      band(*c, 0).items.clear();
    const double before[4] = {item->x, item->y, item->w, item->h};
    move(*c, {p.first + 40, p.second + 100});
    move(*c, {p.first + 80, p.second + 10});
    release(*c, {p.first + 80, p.second + 10});
    EXPECT_EQ(item->x, before[0]);
    EXPECT_EQ(item->y, before[1]);
    EXPECT_EQ(item->w, before[2]);
    EXPECT_EQ(item->h, before[3]);
    for (const auto& b : c->design->bands) EXPECT_TRUE(b->items.empty() || b->items[0] != item);
    // Arrow keys on the orphan: handled, nothing moves.
    EXPECT_TRUE(c->onKey({1073741903, 0, false}));
    EXPECT_EQ(item->x, before[0]);
    c->draw(drawing(), win->theme);  // the overlay finds no band: no outline, no crash
  }
  // A band edge drag on a band the program removed changes nothing.
  auto c = twoBands();
  kbgui::GuiLock hold;
  auto a = c->design->bands[0];
  const Rect b0 = bodyRect(*c, *a);
  press(*c, {300, b0.y + b0.h});
  c->design->bands.erase(c->design->bands.begin());
  move(*c, {300, b0.y + b0.h + 60});
  EXPECT_EQ(a->height, 30);
}

}  // namespace
}  // namespace varno::testing
