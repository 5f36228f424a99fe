// Spin: construction, stepping from arrows, keys and wheel, the clamp's
// order, reading the text, and what stays the Input's.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/controls/spin.h"
#include "tests/gui/controls/controls_fixture.h"

namespace kbgui::testctl {
namespace {

// Drives a Spin straight through its handlers: a case sets the text, calls onKey, onWheel, onMouse
// or onText, then compares content, the caret and the events drained by takeEmitted. The number is
// held as text, so a step reads content, takes min when that is no number, adds or subtracts,
// clamps and writes the result back. Change is expected only where the written text differs from
// the old one. Tests that call handlers hold GuiLock while they do so.
class SpinTest : public ControlsFixture {};

TEST(SpinClamp, LowerBoundTestedFirst) {
  struct Case {
    double v, lo, hi, want;
  };
  // With lo 10 and hi 0, 5 is below lo and gives 10 at once, while 10 passes the lower test, is
  // above hi and gives 0. Testing hi first would turn 5 into 0.
  const Case cases[] = {
      {5, 0, 10, 5},       {-1, 0, 10, 0},       {11, 0, 10, 10},
      {5, 10, 0, 10},      {10, 10, 0, 0},       {-3, 10, 0, 10},  // lo > hi
      {INFINITY, 0, 1, 1}, {-INFINITY, 0, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(clampLowFirst(c.v, c.lo, c.hi), c.want) << c.v;
  // NaN fails both comparisons and comes through unchanged. It needs isnan because NaN is not
  // equal even to itself.
  EXPECT_TRUE(std::isnan(clampLowFirst(NAN, 0, 1)));
}

TEST_F(SpinTest, Construction) {
  struct Case {
    double value, min, max, step;
    const char* text;
  };
  // The value is clamped before it becomes text, so 250 in 0..100 shows as 100. NaN slips through
  // the clamp and shows as nan.
  const Case cases[] = {
      {250, 0, 100, 1, "100"},       {2.5, 0, 10, 0.5, "2.5"}, {-4, 0, 10, 1, "0"},
      {1.0 / 3, 0, 1, 0.1, "0.333"}, {5, 10, 0, 1, "10"},      {NAN, 0, 10, 1, "nan"},
  };
  for (const Case& c : cases) {
    auto s = newSpin(c.value, c.min, c.max, c.step);
    EXPECT_EQ(s->content, c.text);
    EXPECT_EQ(s->caret, static_cast<std::int64_t>(s->content.size()));
    EXPECT_EQ(s->anchor, s->caret);
  }
  auto s = newSpin(1, 0, 10, 1);
  EXPECT_EQ(s->kind, InputKind::ikDecimal);
  EXPECT_FALSE(s->multiLine);
  EXPECT_EQ(s->rightInset, 22);
  EXPECT_TRUE(s->focusable);
  // The number lives in content; text stays empty.
  EXPECT_EQ(s->text, "");
  EXPECT_EQ(s->typeName(), "Spin");
  EXPECT_EQ(s->valueText(), "1");
  EXPECT_EQ(s->maxLength, 0);
  EXPECT_EQ(s->preferredSize(drawing(), win->theme), (Size{120, 34}));
}

TEST_F(SpinTest, Stepping) {
  // Each case: a Spin's text and settings, one input, the text after and
  // whether Change was sent.
  enum Input_ { Up, Down, PageUp, PageDown, WheelUp, WheelFlat, WheelDown };
  struct Case {
    const char* what;
    std::string text;
    double min, max, step;
    Input_ input;
    std::string after;
    bool change;
  };
  // A page key moves ten steps: 5 + 10 = 15, and 5 - 10 = -5 is clamped to 0. With bounds 10 and
  // 0, 5 + 1 = 6 is below lo and gives 10, but 10 + 1 = 11 is above hi and gives 0.
  const Case cases[] = {
      {"Up", "5", 0, 100, 1, Up, "6", true},
      {"Down", "5", 0, 100, 1, Down, "4", true},
      {"Page Up", "5", 0, 100, 1, PageUp, "15", true},
      {"Page Down clamps", "5", 0, 100, 1, PageDown, "0", true},
      {"Up at max", "100", 0, 100, 1, Up, "100", false},
      {"min = max: first step rewrites", "3", 7, 7, 1, Up, "7", true},
      {"min = max: then nothing", "7", 7, 7, 1, Down, "7", false},
      {"step 0 normalises blanks", " 5 ", 0, 10, 0, Up, "5", true},
      {"step 0 on a normal text", "5", 0, 10, 0, Up, "5", false},
      {"negative step: up lowers", "5", 0, 10, -2, Up, "3", true},
      {"lo > hi: from 5 up gives lo", "5", 10, 0, 1, Up, "10", true},
      {"lo > hi: from 10 up gives hi", "10", 10, 0, 1, Up, "0", true},
      {"letters: Up from min", "abc", 0, 100, 1, Up, "1", true},
      {"letters: Down to min", "abc", 0, 100, 1, Down, "0", true},
      {"decimal comma reads as min", "1,5", 0, 100, 1, Up, "1", true},
      {"Unicode blanks around",
       "\xE2\x80\x83"
       "7\xC2\xA0",
       0, 100, 1, Up, "8", true},
      {"hexadecimal is no number", "0x10", 0, 100, 1, Up, "1", true},
      {"decimal step", "2.5", 0, 10, 0.5, Up, "3", true},
      {"any positive wheel steps once", "5", 0, 100, 1, WheelUp, "6", true},
      {"a flat wheel steps down", "5", 0, 100, 1, WheelFlat, "4", true},
      {"wheel down", "5", 0, 100, 1, WheelDown, "4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = put(newSpin(0, c.min, c.max, c.step), {0, 0, 120, 34});
    GuiLock hold;
    s->setValueText(c.text);
    // A selection away from the end, so the caret checks after a change cannot pass on leftover
    // positions.
    s->caret = 0;
    s->anchor = 1;
    // The handlers return true even where the text stays the same, as with Up at max.
    switch (c.input) {
      case Up: EXPECT_TRUE(s->onKey(KeyInput{SDLK_UP, SDL_KMOD_LCTRL, false})); break;
      case Down: EXPECT_TRUE(s->onKey(KeyInput{SDLK_DOWN, 0, true})); break;
      case PageUp: EXPECT_TRUE(s->onKey(KeyInput{SDLK_PAGEUP, 0, false})); break;
      case PageDown: EXPECT_TRUE(s->onKey(KeyInput{SDLK_PAGEDOWN, 0, false})); break;
      // Only the sign of the second amount counts: 7.5 is one step up, while 0 and -0.1 are each
      // one step down.
      case WheelUp: EXPECT_TRUE(s->onWheel(0, 7.5)); break;
      case WheelFlat: EXPECT_TRUE(s->onWheel(3, 0)); break;
      case WheelDown: EXPECT_TRUE(s->onWheel(0, -0.1)); break;
    }
    EXPECT_EQ(s->content, c.after);
    // Stays empty when no change is due, so an unwanted event fails the comparison too.
    std::vector<Emitted> want;
    if (c.change) {
      want.push_back({EventKind::Change, 0, c.after});
      // The write collapses the selection to the end of the new text.
      EXPECT_EQ(s->caret, static_cast<std::int64_t>(c.after.size()));
      EXPECT_EQ(s->anchor, s->caret);
    }
    EXPECT_EQ(takeEmitted(), want);
  }
}

TEST_F(SpinTest, ArrowPressesAndCursor) {
  // Arrow column: (120 - 23, 2, 21, 30), middle at y = 17.
  auto s = put(newSpin(5, 0, 100, 1), {0, 0, 120, 34});
  GuiLock hold;
  EXPECT_EQ(s->arrowArea(), (Rect{97, 2, 21, 30}));
  struct Case {
    MouseAction action;
    double x, y;
    MouseButton button;
    const char* after;
  };
  // The rows share one Spin and must run in this order: 5, 6, 7, 6, 5. The column ends before x =
  // 97 + 21 = 118 and y = 2 + 30 = 32, so 117.9 and 31.9 still hit it.
  const Case cases[] = {
      {MouseAction::Down, 100, 5, MouseButton::Left, "6"},
      {MouseAction::Down, 100, 16.9, MouseButton::Right, "7"},  // any button
      {MouseAction::Down, 100, 17, MouseButton::Left, "6"},     // the middle steps down
      {MouseAction::Down, 117.9, 31.9, MouseButton::Left, "5"},
      {MouseAction::Up, 100, 5, MouseButton::Left, "5"},    // a release does nothing
      {MouseAction::Down, 118, 5, MouseButton::Left, "5"},  // right of the column: the Input's
      {MouseAction::Move, 100, 5, MouseButton::None, "5"},
  };
  for (const Case& c : cases) {
    s->onMouse(MouseInput{c.action, c.x, c.y, c.button, 1, 0});
    EXPECT_EQ(s->content, c.after) << c.x << "," << c.y;
  }
  EXPECT_EQ(takeEmitted().size(), 4u);
  // The cursor follows the same half-open range: 0 over the arrows, 1 on either side of them.
  EXPECT_EQ(s->mouseCursor(100, 5), 0);
  EXPECT_EQ(s->mouseCursor(96.9, 5), 1);
  EXPECT_EQ(s->mouseCursor(118, 5), 1);
}

TEST_F(SpinTest, TextStaysTheInputs) {
  auto s = put(newSpin(5, 0, 10, 1), {0, 0, 120, 34});
  GuiLock hold;
  // Typed text is filtered as decimal and never clamped.
  s->onText("99,5x");
  // The typed comma becomes a point and the x is dropped; 99.5 then lands after the 5 already
  // there.
  EXPECT_EQ(s->content, "599.5");
  EXPECT_EQ(takeEmitted(), (std::vector<Emitted>{{EventKind::Change, 0, "599.5"}}));
  // Reading does not clamp either, although max is 10.
  EXPECT_EQ(s->valueNum(), 599.5);
  // Left and Home are the Input's.
  EXPECT_TRUE(s->onKey(KeyInput{SDLK_HOME, 0, false}));
  EXPECT_EQ(s->caret, 0);
  // setValueNum clamps and writes silently; setValueText does not clamp.
  s->setValueNum(42);
  EXPECT_EQ(s->content, "10");
  s->setValueText("-3");
  EXPECT_EQ(s->content, "-3");
  s->setValueText(" 7 ");
  EXPECT_EQ(s->valueNum(), 7);
  s->setValueText("1,5");
  EXPECT_EQ(s->valueNum(), 0);  // min
  // Neither the Home key nor the setters sent an event.
  EXPECT_TRUE(takeEmitted().empty());
}

}  // namespace
}  // namespace kbgui::testctl
