// The Panel on the recording fake and its clock: which bars show, the
// viewport, thumbs, the overlay fade and the frames it asks for, wheel,
// bar presses and drags, focus scrolling, and scrolling by id.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/app/api.h"
#include "gui/app/panel_api.h"
#include "gui/controls/panel.h"
#include "gui/core/layout.h"
#include "gui/core/tree.h"
#include "tests/gui/controls/controls_fixture.h"

namespace kbgui {
namespace {

using testctl::ControlsFixture;

std::shared_ptr<Control> sized(double w, double h) {
  auto c = newContainer(LayoutKind::LayoutAbsolute, 1, 0, 0);
  c->requestedWidth = w;
  c->requestedHeight = h;
  return c;
}

class PanelTest : public ControlsFixture {
 protected:
  // A panel at (10, 10) of w x h holding one child of the content size.
  std::shared_ptr<Panel> panel(double w, double h, double cw, double ch,
                               PanelBarMode mode = PanelBarMode::BarsClassic) {
    auto p = put(newPanel(LayoutKind::LayoutVertical, mode, 1, 0, 0), {10, 10, w, h});
    addChild(std::static_pointer_cast<Supercontrol>(p), sized(cw, ch));
    layout(*p);
    return p;
  }
  void layout(Panel& p) {
    GuiLock hold;
    layoutControl(p, p.rect, drawing(), win->theme);
  }
};

TEST_F(PanelTest, WhichBarsShow) {
  struct Case {
    double cw, ch;
    PanelBarMode mode;
    bool v, h;
    Rect viewport;
  } cases[] = {
      {180, 150, PanelBarMode::BarsClassic, true, false, {10, 10, 185, 100}},
      {190, 150, PanelBarMode::BarsClassic, true, true, {10, 10, 185, 85}},
      {250, 90, PanelBarMode::BarsClassic, true, true, {10, 10, 185, 85}},  // h bar forces v
      {250, 80, PanelBarMode::BarsClassic, false, true, {10, 10, 200, 85}},
      {180, 100.5, PanelBarMode::BarsClassic, false, false, {10, 10, 200, 100}},
      {180, 100.6, PanelBarMode::BarsClassic, true, false, {10, 10, 185, 100}},
      {190, 150, PanelBarMode::BarsOverlay, true, false, {10, 10, 200, 100}},
      {250, 150, PanelBarMode::BarsHidden, false, false, {10, 10, 200, 100}},
  };
  for (const Case& c : cases) {
    auto p = panel(200, 100, c.cw, c.ch, c.mode);
    EXPECT_EQ(p->showVBar, c.v) << c.cw << "x" << c.ch;
    EXPECT_EQ(p->showHBar, c.h) << c.cw << "x" << c.ch;
    EXPECT_EQ(p->viewport, c.viewport) << c.cw << "x" << c.ch;
  }
  auto hidden = panel(200, 100, 250, 150, PanelBarMode::BarsHidden);
  EXPECT_TRUE(hidden->hitChildren(205, 50));
  EXPECT_TRUE(hidden->onWheel(0, -1));  // still scrolls
  EXPECT_EQ(hidden->scrollY, 40);
}

TEST_F(PanelTest, ChildrenAreShiftedByTheOffsetsAndThePanelKeepsItsRect) {
  auto p = panel(200, 100, 180, 400);
  api::panelScrollTo(p->id, 0, 120);
  layout(*p);
  EXPECT_EQ(p->rect, (Rect{10, 10, 200, 100}));
  EXPECT_EQ(p->children[0]->rect, (Rect{10, -110, 180, 400}));
  EXPECT_EQ(p->maxScrollY, 300);
}

TEST_F(PanelTest, ThumbsAndTracks) {
  auto p = panel(200, 100, 190, 150);  // both classic bars
  EXPECT_EQ(p->vTrack(), (Rect{195, 10, 15, 85}));
  EXPECT_EQ(p->hTrack(), (Rect{10, 95, 185, 15}));
  // inner 81 long; 85 x 81 / 150 = 45.9; offset 0 at the top.
  const Rect t = p->thumbV();
  EXPECT_EQ(t.y, 12);
  EXPECT_NEAR(t.h, 45.9, 1e-9);
  api::panelScrollTo(p->id, 0, 1e9);
  EXPECT_EQ(p->scrollY, p->maxScrollY);
  EXPECT_NEAR(p->thumbV().y + p->thumbV().h, 12 + 81, 1e-9);
  // A track shorter than 18 px still gets an 18 px thumb.
  auto low = panel(200, 14, 180, 400);
  EXPECT_EQ(low->thumbV().h, 18);
}

TEST_F(PanelTest, OverlayFadesOnTheClockAndStopsAskingForFrames) {
  auto p = panel(200, 100, 180, 400, PanelBarMode::BarsOverlay);
  EXPECT_EQ(p->overlayAlpha(), 0);  // never active
  sdl.ticks = 10000;
  EXPECT_TRUE(p->onWheel(0, -1));
  struct Case {
    std::uint64_t at;
    double alpha;
  } cases[] = {{10000, 1}, {10900, 1}, {11075, 0.5}, {11249, 1 - 349.0 / 350}, {11250, 0}, {11251, 0}};
  for (const Case& c : cases) {
    sdl.ticks = c.at;
    EXPECT_NEAR(p->overlayAlpha(), c.alpha, 1e-12) << c.at;
    GuiLock hold;
    win->redrawAgain = false;
    p->drawOverlay(drawing(), win->theme);
    EXPECT_EQ(win->redrawAgain, c.alpha > 0) << c.at;
  }
  // Resting on a bar keeps it opaque, whatever the clock.
  sdl.ticks = 50000;
  p->hovered = true;
  p->onMouse({MouseAction::Move, 205, 50, MouseButton::None, 0, 0});
  EXPECT_TRUE(p->hoverVBar);
  EXPECT_EQ(p->overlayAlpha(), 1);
  // A faded bar still takes the mouse in its strip: the panel is hit, not
  // the child beneath.
  p->hoverVBar = false;
  sdl.ticks = 90000;
  EXPECT_EQ(p->overlayAlpha(), 0);
  EXPECT_FALSE(p->hitChildren(205, 50));
  win->root->rect = {0, 0, 400, 300};
  EXPECT_EQ(controlAt(win->root, 205, 50), p);
  EXPECT_EQ(controlAt(win->root, 100, 50), p->children[0]);
}

TEST_F(PanelTest, Wheel) {
  auto p = panel(200, 100, 400, 400);
  api::panelScrollTo(p->id, 100, 100);
  EXPECT_TRUE(p->onWheel(0, 1));  // dy = 1: up by 40
  EXPECT_EQ(p->scrollY, 60);
  sdl.modifiers = SDL_KMOD_LSHIFT;  // Shift with dx = 0: sideways
  EXPECT_TRUE(p->onWheel(0, 1));
  EXPECT_EQ(p->scrollX, 60);
  EXPECT_EQ(p->scrollY, 60);
  sdl.modifiers = 0;
  auto fits = panel(200, 100, 100, 50);
  EXPECT_FALSE(fits->onWheel(0, 1));
  EXPECT_EQ(fits->lastActivity, 0u);
}

TEST_F(PanelTest, BarPressesAndThumbDrag) {
  auto p = panel(200, 100, 180, 1000);  // v bar only, viewport 185 x 100
  api::panelScrollTo(p->id, 0, 500);
  const Rect thumb = p->thumbV();
  p->onMouse({MouseAction::Down, 200, thumb.y - 3, MouseButton::Left, 1, 0});  // above: page up
  EXPECT_EQ(p->scrollY, 410);
  p->onMouse({MouseAction::Down, 200, thumb.y + thumb.h + 20, MouseButton::Left, 1, 0});
  EXPECT_EQ(p->scrollY, 500);
  p->onMouse({MouseAction::Down, 100, 50, MouseButton::Left, 1, 0});  // content: nothing
  EXPECT_EQ(p->scrollY, 500);
  // Alt: the thumb centres on the pointer, and follows it.
  p->onMouse({MouseAction::Down, 200, 12, MouseButton::Left, 1, SDL_KMOD_LALT});
  EXPECT_EQ(p->dragAxis, 1);
  EXPECT_EQ(p->scrollY, 0);
  p->onMouse({MouseAction::Move, 200, 1000, MouseButton::None, 0, 0});
  EXPECT_EQ(p->scrollY, p->maxScrollY);
  p->onMouse({MouseAction::Up, 200, 1000, MouseButton::Left, 1, 0});
  EXPECT_EQ(p->dragAxis, 0);
  // A drag from the thumb keeps the grab offset.
  layout(*p);
  const Rect t2 = p->thumbV();
  p->onMouse({MouseAction::Down, 200, t2.y + 5, MouseButton::Left, 1, 0});
  p->onMouse({MouseAction::Move, 200, 12 + 5, MouseButton::None, 0, 0});
  EXPECT_EQ(p->scrollY, 0);
}

TEST_F(PanelTest, EnsureVisibleAndFocus) {
  auto p = put(newPanel(LayoutKind::LayoutVertical, PanelBarMode::BarsOverlay, 1, 0, 0), {0, 0, 200, 100});
  auto top = addChild(std::static_pointer_cast<Supercontrol>(p), sized(180, 40));
  auto gap = addChild(std::static_pointer_cast<Supercontrol>(p), sized(180, 200));
  auto field = addChild(std::static_pointer_cast<Supercontrol>(p), sized(180, 30));
  auto tall = addChild(std::static_pointer_cast<Supercontrol>(p), sized(180, 300));
  layout(*p);
  field->focusable = true;
  {
    GuiLock hold;
    setFocusInternal(win, field);  // at 240..270: scrolled to 8 px above the bottom
  }
  EXPECT_EQ(p->scrollY, 270 + 8 - 100);
  layout(*p);
  api::panelEnsureVisible(p->id, tall->id);  // taller than the viewport: top at the top
  EXPECT_EQ(p->scrollY, 270);
  layout(*p);
  api::panelEnsureVisible(p->id, top->id);
  EXPECT_EQ(p->scrollY, 0);
  (void)gap;
}

TEST_F(PanelTest, ScriptOperationsClampAndIgnoreOtherIds) {
  auto p = panel(200, 100, 180, 400);
  api::panelScrollTo(p->id, -50, 1e9);
  EXPECT_EQ(p->scrollX, 0);
  EXPECT_EQ(p->scrollY, 300);
  api::panelScrollBy(p->id, 5, -20);
  EXPECT_EQ(p->scrollY, 280);
  api::panelScrollTo(p->id, std::nan(""), std::nan(""));
  EXPECT_EQ(p->scrollY, 0);
  win->dirty = false;
  api::panelScrollTo(p->children[0]->id, 0, 0);  // not a Panel
  api::panelScrollBy(999999, 1, 1);
  api::panelEnsureVisible(p->children[0]->id, p->id);
  EXPECT_FALSE(win->dirty);
  api::panelEnsureVisible(p->id, 999999);  // missing child: redrawn all the same
  EXPECT_TRUE(win->dirty);
  // Offsets set before the first layout are lost.
  auto fresh = put(newPanel(LayoutKind::LayoutVertical, PanelBarMode::BarsClassic, 1, 0, 0), {0, 0, 200, 100});
  addChild(std::static_pointer_cast<Supercontrol>(fresh), sized(180, 400));
  api::panelScrollTo(fresh->id, 0, 50);
  layout(*fresh);
  EXPECT_EQ(fresh->scrollY, 0);
}

TEST_F(PanelTest, PreferredSizeIsCapped) {
  auto p = panel(200, 100, 600, 200);
  EXPECT_EQ(p->preferredSize(drawing(), win->theme), (Size{400, 200}));
  auto q = panel(200, 100, 100, 900);
  EXPECT_EQ(q->preferredSize(drawing(), win->theme), (Size{100, 300}));
}

}  // namespace
}  // namespace kbgui
