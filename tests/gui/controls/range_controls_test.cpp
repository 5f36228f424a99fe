// Progress Bar, Slider and Range Slider on the recording fake: the shared
// mapping of values to the track and back, the steps of keys, wheel and
// mouse, the value texts and the events they send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "gui/app/api.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/range_slider.h"
#include "gui/controls/range_track.h"
#include "gui/controls/slider.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/lists_fixture.h"

namespace kbgui {
namespace {

using testctl::change;
using testctl::ControlsFixture;
using testctl::Emitted;
using testctl::kNaN;
using testctl::moveTo;
using testctl::takeEmitted;

MouseInput press(double x, double y) { return {MouseAction::Down, x, y, MouseButton::Left, 1, 0}; }
KeyInput key(std::uint32_t k) { return {k, 0, false}; }

TEST(RangeTrack, FractionClampsAndCopesWithBadBounds) {
  struct Case {
    double v, min, max, want;
  } cases[] = {{5, 0, 10, 0.5}, {-3, 0, 10, 0}, {150, 0, 100, 1}, {4, 4, 4, 0}, {5, 10, 0, 0}, {1, 0, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(fraction(c.v, c.min, c.max), c.want) << c.v << " " << c.min << ".." << c.max;
  }
  EXPECT_TRUE(std::isnan(fraction(kNaN, 0, 1)));  // passes the clamp, drawn as nothing
}

TEST(RangeTrack, TrackAndThumbPoint) {
  EXPECT_EQ(trackOf({10, 20, 200, 28}, false), (Rect{21, 32, 178, 4}));
  EXPECT_EQ(trackOf({10, 20, 28, 160}, true), (Rect{22, 31, 4, 138}));
  EXPECT_EQ(trackOf({0, 0, 10, 10}, false).w, 0);
  const Point h = pointFor({21, 32, 178, 4}, false, 0.5);
  EXPECT_DOUBLE_EQ(h.x, 110);
  EXPECT_DOUBLE_EQ(h.y, 34);
  const Point v = pointFor({22, 31, 4, 138}, true, 1);  // the top is the maximum
  EXPECT_DOUBLE_EQ(v.y, 31);
}

TEST(RangeTrack, ValueFromPointerSnapsAndStaysInBounds) {
  const Rect t{0, 0, 100, 4};
  struct Case {
    double min, max, step, x, want;
  } cases[] = {
      {0, 10, 4, 90, 8},    // 9 snaps to 8
      {0, 10, 4, 100, 10},  // 12 after snapping, kept at the bound
      {0, 200, 0, 33, 66},  // no snapping
      {0, 10, 4, -50, 0},   // left of the track
      {0, 10, 1, 25, 3},    // 2.5 rounds half away from zero
      {10, 0, 0, 30, 7},    // reversed bounds: between the smaller and the larger
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(valueFrom(t, false, c.min, c.max, c.step, c.x, 0), c.want)
        << c.min << ".." << c.max << " step " << c.step << " x " << c.x;
  }
  const Rect vt{0, 0, 4, 100};
  EXPECT_DOUBLE_EQ(valueFrom(vt, true, 0, 10, 0, 0, 0), 10);                   // top: max
  EXPECT_DOUBLE_EQ(valueFrom(vt, true, 0, 10, 0, 0, 100), 0);                  // bottom: min
  EXPECT_DOUBLE_EQ(valueFrom({0, 0, 0.5, 4}, false, 0, 10, 0, 0.25, 0), 2.5);  // length 1
}

class RangeFixture : public ControlsFixture {};

TEST_F(RangeFixture, ProgressBarValueTextsAndPercent) {
  auto p = put(newProgressBar(150, 0, 100, true), {0, 0, 300, 30});
  EXPECT_EQ(p->valueText(), "150");  // kept until a clamping write
  EXPECT_EQ(percentText(fraction(p->value, p->min, p->max)), "100 %");
  EXPECT_EQ(percentText(0.4), "40 %");
  EXPECT_EQ(percentText(0.005), "1 %");
  EXPECT_EQ(percentText(0), "0 %");
  p->setValueText("  42\u00a0");
  EXPECT_EQ(p->value, 42);
  p->setValueText("4 2");
  EXPECT_EQ(p->value, 42);
  p->setValueNum(-5);
  EXPECT_EQ(p->value, 0);
  EXPECT_EQ(p->typeName(), "Progress Bar");
  EXPECT_TRUE(takeEmitted().empty());
}

TEST_F(RangeFixture, ProgressBarFillIsNeverShorterThanTheTrackIsThick) {
  // Narrower than the percentage column: the track has no length, yet a
  // positive value still draws a fill as long as it is thick: 4 px, inside
  // the 6 px track's 1 px edge (Linux theme).
  auto p = put(newProgressBar(0.005, 0, 1, true), {10, 10, 40, 30});
  sdl.clearLog();
  p->draw(drawing(), win->theme);
  // The zero-length track draws nothing: every span is the fill's.
  const auto spans = sdl.calls("SDL_RenderFillRect");
  ASSERT_FALSE(spans.empty());
  double left = 1e9, right = -1e9;
  for (const std::string& line : spans) {
    double x = 0, y = 0, w = 0, h = 0;
    std::sscanf(line.c_str(), "SDL_RenderFillRect %lf %lf %lf %lf", &x, &y, &w, &h);
    left = std::min(left, x);
    right = std::max(right, x + w);
  }
  EXPECT_EQ(left, 11);
  EXPECT_EQ(right, 15);
}

TEST_F(RangeFixture, SliderKeysWheelAndMouse) {
  auto s = put(newSlider(0, 0, 200, 0, false), {0, 0, 222, 28});  // track 11..211
  struct Step {
    std::uint32_t key;
    double want;
  } steps[] = {{SDLK_RIGHT, 2}, {SDLK_UP, 4},       {SDLK_PAGEUP, 24}, {SDLK_LEFT, 22},
               {SDLK_DOWN, 20}, {SDLK_PAGEDOWN, 0}, {SDLK_END, 200},   {SDLK_HOME, 0}};
  for (const Step& st : steps) {
    EXPECT_TRUE(s->onKey(key(st.key)));
    EXPECT_DOUBLE_EQ(s->value, st.want);
  }
  EXPECT_FALSE(s->onKey(key(SDLK_SPACE)));
  // Home at min changes nothing and sends nothing.
  takeEmitted();
  s->onKey(key(SDLK_HOME));
  EXPECT_TRUE(takeEmitted().empty());

  EXPECT_TRUE(s->onWheel(0, 1));
  EXPECT_DOUBLE_EQ(s->value, 2);
  EXPECT_TRUE(s->onWheel(0, 0));  // dy = 0 steps down
  EXPECT_DOUBLE_EQ(s->value, 0);

  s->onMouse(press(11 + 33.3, 14));  // unsnapped
  EXPECT_NEAR(s->value, 33.3, 1e-9);
  s->onMouse(moveTo(211, 14));  // not pressed: a motion does nothing
  EXPECT_NEAR(s->value, 33.3, 1e-9);
  s->pressed = true;
  s->onMouse(moveTo(211, 14));
  EXPECT_DOUBLE_EQ(s->value, 200);
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{change(0, "2"), change(0, "0"), change(0, "33.3"), change(0, "200")}));
  s->onWheel(0, 1);  // at max: nothing
  EXPECT_TRUE(takeEmitted().empty());
}

TEST_F(RangeFixture, SliderStepsSnapAndVertical) {
  auto s = put(newSlider(0, 0, 10, 4, false), {0, 0, 122, 28});  // track 11..111
  s->onMouse(press(11 + 90, 14));
  EXPECT_DOUBLE_EQ(s->value, 8);
  s->onMouse(press(111, 14));
  EXPECT_DOUBLE_EQ(s->value, 10);
  s->onKey(key(SDLK_LEFT));  // key steps are not snapped
  EXPECT_DOUBLE_EQ(s->value, 6);

  auto v = put(newSlider(5, 0, 10, 1, true), {0, 0, 28, 122});  // track y 11..111
  v->onKey(key(SDLK_UP));
  EXPECT_DOUBLE_EQ(v->value, 6);
  v->onMouse(press(14, 11));
  EXPECT_DOUBLE_EQ(v->value, 10);
  v->onMouse(press(14, 111));
  EXPECT_DOUBLE_EQ(v->value, 0);
}

TEST_F(RangeFixture, SliderOutOfBoundsAndNaN) {
  auto s = put(newSlider(150, 0, 100, 1, false), {0, 0, 222, 28});
  EXPECT_EQ(s->valueText(), "150");
  s->setValueNum(kNaN);  // a NaN passes the clamp
  EXPECT_TRUE(std::isnan(s->value));
  takeEmitted();
  s->onKey(key(SDLK_HOME));  // from NaN to 0 counts as a change
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{change(0, "0")}));
  s->setValueText("abc");
  EXPECT_DOUBLE_EQ(s->value, 0);
  s->setValueText(" 250 ");
  EXPECT_DOUBLE_EQ(s->value, 100);
  EXPECT_TRUE(takeEmitted().empty());
}

TEST_F(RangeFixture, RangeSliderPressPicksTheNearerThumb) {
  // Track 11..111 on 0..100: x = 11 + v.
  struct Case {
    double low, high, x;
    int active;
    std::string text;
  } cases[] = {
      {50, 50, 61, 0, "50;50"},                            // a tie takes the low thumb
      {50, 50, 62, 1, "50;51"},                            // right of both: the high one
      {50, 50, 40, 0, "29;50"}, {20, 80, 50, 0, "39;80"},  // 39 is nearer 20
      {20, 80, 71, 1, "20;60"},                            // 60 is nearer 80
  };
  for (const Case& c : cases) {
    auto r = put(newRangeSlider(c.low, c.high, 0, 100, 1), {0, 0, 122, 28});
    takeEmitted();
    r->onMouse(press(c.x, 14));
    EXPECT_EQ(r->active, c.active) << c.x;
    EXPECT_EQ(r->valueText(), c.text);
    const auto ev = takeEmitted();
    if (c.text == "50;50") {
      EXPECT_TRUE(ev.empty());
    } else {
      EXPECT_EQ(ev, (std::vector<Emitted>{change(c.active + 1, c.text)}));
    }
  }
}

TEST_F(RangeFixture, RangeSliderDragNeverPassesTheOtherThumb) {
  auto r = put(newRangeSlider(20, 80, 0, 100, 0), {0, 0, 122, 28});
  r->onMouse(press(31, 14));
  r->pressed = true;
  r->onMouse(moveTo(111, 14));
  EXPECT_EQ(r->valueText(), "80;80");
  r->onMouse({MouseAction::Up, 0, 14, MouseButton::Left, 1, 0});
  EXPECT_EQ(r->valueText(), "80;80");  // releases do nothing
}

TEST_F(RangeFixture, RangeSliderKeys) {
  auto r = put(newRangeSlider(0, 0.25, 0, 0.5, 0), {0, 0, 122, 28});
  takeEmitted();
  EXPECT_TRUE(r->onKey(key(SDLK_LEFT)));   // low at min: sent unchanged
  EXPECT_TRUE(r->onKey(key(SDLK_SPACE)));  // silently to the high thumb
  EXPECT_EQ(r->active, 1);
  EXPECT_TRUE(r->onKey(key(SDLK_RIGHT)));  // step 1 even on 0..0.5
  EXPECT_FALSE(r->onKey(key(SDLK_UP)));
  EXPECT_FALSE(r->onKey(key(SDLK_HOME)));
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{change(1, "0;0.25"), change(2, "0;0.5")}));
}

TEST_F(RangeFixture, RangeSliderValueText) {
  auto r = put(newRangeSlider(10, 20, 0, 100, 1), {0, 0, 122, 28});
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"90;10", "90;90"},   {"30", "90;90"},      {"30;x", "30;90"},
      {" 5 ; 7 ;9", "5;7"}, {"-20;500", "0;100"}, {"x;50", "0;100"},
  };
  for (const Case& c : cases) {
    r->setValueText(c.text);
    EXPECT_EQ(r->valueText(), c.want) << c.text;
  }
  EXPECT_EQ(r->valueNum(), 0);
  r->setValueNum(42);
  EXPECT_EQ(r->valueText(), "0;100");
  EXPECT_TRUE(takeEmitted().empty());
}

TEST_F(RangeFixture, RangeControlsJoinTheBoundsApi) {
  auto p = put(newProgressBar(1, 0, 10, false), {0, 0, 100, 30});
  auto s = put(newSlider(1, 0, 10, 1, false), {0, 0, 100, 30});
  auto r = put(newRangeSlider(1, 2, 0, 10, 1), {0, 0, 100, 30});
  for (std::int64_t id : {p->id, s->id, r->id}) {
    api::setMinBound(id, -5);
    api::setMaxBound(id, 50);
    EXPECT_EQ(api::minBound(id), -5);
    EXPECT_EQ(api::maxBound(id), 50);
  }
  EXPECT_EQ(s->value, 1);  // bounds change no value
}

}  // namespace
}  // namespace kbgui
