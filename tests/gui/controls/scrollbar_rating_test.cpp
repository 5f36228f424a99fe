// Scrollbar and Rating on the recording fake: the bar's geometry and the
// steps of arrows, track, thumb and wheel; the stars' clicks, keys and
// drawing, including a count of stars no screen could hold.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/controls/calendar.h"
#include "gui/controls/rating.h"
#include "gui/controls/scrollbar.h"
#include "gui/controls/slider.h"
#include "gui/controls/spin.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/lists_fixture.h"

namespace kbgui {
namespace {

using testctl::change;
using testctl::ControlsFixture;
using testctl::Emitted;
using testctl::moveTo;
using testctl::takeEmitted;

MouseInput down(double x, double y, MouseButton b = MouseButton::Left) { return {MouseAction::Down, x, y, b, 1, 0}; }
MouseInput up(double x, double y, MouseButton b = MouseButton::Left) { return {MouseAction::Up, x, y, b, 1, 0}; }

class ScrollbarTest : public ControlsFixture {};

TEST_F(ScrollbarTest, Geometry) {
  auto h = put(newScrollbar(0, 100, 100, false), {0, 0, 200, 16});
  h->position = 50;
  ScrollbarGeometry g = h->geometry();
  EXPECT_EQ(g.first, (Rect{0, 0, 16, 16}));
  EXPECT_EQ(g.second, (Rect{184, 0, 16, 16}));
  EXPECT_EQ(g.track, (Rect{16, 0, 168, 16}));
  EXPECT_EQ(g.thumb, (Rect{16 + 42, 3, 84, 10}));  // T = 168 x 100 / 200, o = 84 x 0.5

  // A 5 px thumb is drawn 20 long; min = max fills the track.
  auto v = put(newScrollbar(0, 1000, 5, true), {0, 0, 16, 200});
  g = v->geometry();
  EXPECT_EQ(g.track, (Rect{0, 16, 16, 168}));
  EXPECT_EQ(g.thumb, (Rect{3, 16, 10, 20}));
  v->max = 0;
  EXPECT_EQ(v->geometry().thumb, (Rect{3, 16, 10, 168}));
  // A bar built on 10..20 starts at 0: its thumb lies before the track.
  auto off = put(newScrollbar(10, 20, 5, false), {0, 0, 200, 16});
  EXPECT_EQ(off->valueText(), "0");
  EXPECT_LT(off->geometry().thumb.x, off->geometry().track.x);
}

TEST_F(ScrollbarTest, ArrowsTrackAndWheel) {
  struct Case {
    double page;
    double x;  // press on a horizontal bar (0,0,200,16) at position 50
    double want;
  } cases[] = {
      {10, 5, 49},  {10, 195, 51},    // arrows move by page / 10
      {10, 20, 40}, {10, 180, 60},    // track before and after the thumb
      {500, 5, 0},  {500, 195, 100},  // arrows by 50, track presses to the ends
      {5, 5, 49},                     // a step is at least 1
  };
  for (const Case& c : cases) {
    auto s = put(newScrollbar(0, 100, c.page, false), {0, 0, 200, 16});
    s->position = 50;
    s->onMouse(down(c.x, 8));
    EXPECT_DOUBLE_EQ(s->position, c.want) << "page " << c.page << " x " << c.x;
  }
  auto s = put(newScrollbar(0, 100, 10, true), {0, 0, 16, 200});
  s->position = 50;
  takeEmitted();
  EXPECT_TRUE(s->onWheel(0, 1));  // a notch up: 3 small steps towards min
  EXPECT_DOUBLE_EQ(s->position, 47);
  EXPECT_TRUE(s->onWheel(5, -2));
  EXPECT_DOUBLE_EQ(s->position, 53);
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{change(0, "47"), change(0, "53")}));
}

TEST_F(ScrollbarTest, ThumbDrag) {
  auto s = put(newScrollbar(0, 100, 100, false), {0, 0, 200, 16});  // thumb 84 long
  takeEmitted();
  s->onMouse(down(16 + 10, 8));  // on the thumb: a drag, no event
  EXPECT_TRUE(s->dragging);
  EXPECT_TRUE(takeEmitted().empty());
  s->onMouse(moveTo(16 + 10 + 42, 30));  // half the free room, off the bar
  EXPECT_DOUBLE_EQ(s->position, 50);
  s->onMouse(moveTo(1000, 8));
  s->onMouse(moveTo(2000, 8));  // stays at max: one event only
  EXPECT_DOUBLE_EQ(s->position, 100);
  s->onMouse(up(500, 500, MouseButton::Right));  // any release ends it
  EXPECT_FALSE(s->dragging);
  s->onMouse(moveTo(0, 8));
  EXPECT_DOUBLE_EQ(s->position, 100);
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{change(0, "50"), change(0, "100")}));

  // min = max: arrows and track go to min (once), a drag does nothing.
  auto flat = put(newScrollbar(7, 7, 10, false), {0, 0, 200, 16});
  flat->onMouse(down(5, 8));
  flat->onMouse(down(195, 8));
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{change(0, "7")}));
  // A track shorter than the 20 px thumb: no room to drag.
  auto tiny = put(newScrollbar(0, 100, 1, false), {0, 0, 40, 16});
  tiny->dragging = true;
  tiny->onMouse(moveTo(30, 8));
  EXPECT_DOUBLE_EQ(tiny->position, 0);
}

TEST_F(ScrollbarTest, ValueSetters) {
  auto s = put(newScrollbar(10, 20, 5, false), {0, 0, 200, 16});
  s->setValueText(" 15 ");
  EXPECT_EQ(s->valueNum(), 15);
  s->setValueNum(99);
  EXPECT_EQ(s->valueText(), "20");
  s->setValueText("x");
  EXPECT_EQ(s->valueText(), "20");
  EXPECT_TRUE(takeEmitted().empty());
  EXPECT_FALSE(s->focusable);
  EXPECT_FALSE(s->stretch);
}

class RatingTest : public ControlsFixture {};

TEST(StarPoints, TopTipFirstThenClockwise) {
  const auto pts = starPoints(50, 50, 10);
  ASSERT_EQ(pts.size(), 10u);
  EXPECT_NEAR(pts[0].x, 50, 1e-9);
  EXPECT_NEAR(pts[0].y, 40, 1e-9);
  EXPECT_GT(pts[1].x, 50);  // clockwise on the screen: to the right next
  EXPECT_NEAR(std::hypot(pts[1].x - 50, pts[1].y - 50), 4.5, 1e-9);
  EXPECT_NEAR(std::hypot(pts[2].x - 50, pts[2].y - 50), 10, 1e-9);
}

TEST_F(RatingTest, ClicksSetAndClear) {
  auto r = put(newRating(5, 3), {0, 0, 300, 28});  // stars every 30 px
  struct Click {
    double x;
    MouseButton b;
    double want;
    bool sent;
  } clicks[] = {
      {75, MouseButton::Left, 0, true},    // star 3 is the value: cleared
      {130, MouseButton::Left, 5, true},   // star 5
      {280, MouseButton::Left, 0, true},   // beyond the last star counts as it: cleared
      {40, MouseButton::Right, 0, false},  // other buttons do nothing
  };
  for (const Click& c : clicks) {
    takeEmitted();
    r->onMouse(up(c.x, 14, c.b));
    EXPECT_DOUBLE_EQ(r->value, c.want) << c.x;
    const auto ev = takeEmitted();
    EXPECT_EQ(ev.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(ev[0].index, static_cast<int>(c.want));
    }
  }
  r->onMouse(up(400, 14));  // outside the rectangle: nothing
  EXPECT_DOUBLE_EQ(r->value, 0);
  r->onMouse(moveTo(65, 14));
  EXPECT_EQ(r->hoverStar, 3);
  r->onMouse(down(65, 14));  // presses do nothing
  EXPECT_DOUBLE_EQ(r->value, 0);
}

TEST_F(RatingTest, KeysAndEnds) {
  auto r = put(newRating(5, 2.5), {0, 0, 150, 28});
  takeEmitted();
  EXPECT_TRUE(r->onKey({SDLK_RIGHT, 0, false}));
  EXPECT_DOUBLE_EQ(r->value, 3.5);
  r->value = 5;
  EXPECT_TRUE(r->onKey({SDLK_RIGHT, SDL_KMOD_CTRL, false}));  // at the end: sent unchanged
  r->value = 0.5;
  EXPECT_TRUE(r->onKey({SDLK_LEFT, 0, false}));
  EXPECT_TRUE(r->onKey({SDLK_LEFT, 0, false}));
  EXPECT_FALSE(r->onKey({SDLK_UP, 0, false}));
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{change(3, "3.5"), change(5, "5"), change(0, "0"), change(0, "0")}));
  r->setValueNum(9);
  EXPECT_EQ(r->valueText(), "5");
  r->setValueText("-1");
  EXPECT_EQ(r->valueNum(), 0);
}

// The colour of star i in the last draw: the fill colour set before its
// polygon's spans.
int litStars(fake::FakeSdl& sdl) {
  int lit = 0;
  for (const std::string& line : sdl.calls("SDL_SetRenderDrawColor")) {
    if (line == "SDL_SetRenderDrawColor 245 179 1 255") ++lit;
  }
  return lit;
}

TEST_F(RatingTest, StarsLightFromTheirHalfAndHoverPreviews) {
  auto r = put(newRating(5, 2.5), {0, 0, 150, 28});
  sdl.clearLog();
  r->draw(drawing(), win->theme);
  EXPECT_EQ(litStars(sdl), 3);
  r->value = 2.49;
  sdl.clearLog();
  r->draw(drawing(), win->theme);
  EXPECT_EQ(litStars(sdl), 2);
  r->hovered = true;
  r->hoverStar = 4;
  sdl.clearLog();
  r->draw(drawing(), win->theme);
  EXPECT_EQ(litStars(sdl), 4);
  r->grayed = true;  // grayed: no preview, lit stars in the disabled colour
  sdl.clearLog();
  r->draw(drawing(), win->theme);
  EXPECT_EQ(litStars(sdl), 0);
}

TEST_F(RatingTest, ABillionStarsDrawOnlyWhatMeetsTheClip) {
  auto r = put(newRating(1000000000, 1e9), {0, 0, 1e12, 28});
  drawing().pushClip({0, 0, 400, 300});
  sdl.clearLog();
  r->draw(drawing(), win->theme);
  drawing().popClip();
  EXPECT_LE(litStars(sdl), 16);
  EXPECT_GE(litStars(sdl), 13);
  r->onMouse(up(1e11, 14));
  EXPECT_DOUBLE_EQ(r->value, 0);  // past the last star, which was the value: cleared
  takeEmitted();
}

// The wheel reaches read-only controls (a read-only text pane scrolls),
// so the controls whose wheel changes a value refuse it themselves.
TEST_F(ControlsFixture, ReadOnlyValueControlsIgnoreTheWheel) {
  auto bar = put(newScrollbar(0, 100, 10, true), {0, 0, 16, 200});
  auto slider = put(newSlider(5, 0, 10, 1, false), {0, 0, 122, 28});
  auto spin = put(newSpin(5, 0, 10, 1), {0, 40, 120, 34});
  auto cal = put(newCalendar("20240315"), {0, 80, 278, 288});
  bar->position = 50;
  for (Control* c : std::initializer_list<Control*>{bar.get(), slider.get(), spin.get(), cal.get()}) {
    c->readOnly = true;
    EXPECT_FALSE(c->onWheel(0, 1)) << c->typeName();
  }
  EXPECT_DOUBLE_EQ(bar->position, 50);
  EXPECT_DOUBLE_EQ(slider->value, 5);
  EXPECT_EQ(spin->valueText(), "5");
  EXPECT_EQ(cal->shownMonth, 3);
  EXPECT_TRUE(takeEmitted().empty());
  slider->readOnly = false;
  EXPECT_TRUE(slider->onWheel(0, 1));
  EXPECT_DOUBLE_EQ(slider->value, 6);
}

}  // namespace
}  // namespace kbgui
