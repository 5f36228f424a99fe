// A window for the controls' tests on the recording SDL fake: a Drawing
// measured by the fake (8 px a character, 16 high, with a TrueType path so
// that the fake's font is used), the Linux theme, and the events the
// controls emit read straight from the event channel.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "tests/gui/harness/fake_sdl.h"

namespace kbgui::testctl {

inline const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline Theme fakeFontTheme(bool mac = false) {
  Theme t = mac ? themeMacOS(false) : themeLinux(false);
  t.fonts = {kDejaVu};
  return t;
}

// One emitted event, as the tests compare it.
struct Emitted {
  EventKind kind;
  int index;
  std::string text;
  friend bool operator==(const Emitted&, const Emitted&) = default;
};

// The Change a control emits for its item `index` with `text`.
inline Emitted change(int index, const std::string& text) { return {EventKind::Change, index, text}; }

// The bounds and values that are no number, which every control must survive.
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline std::ostream& operator<<(std::ostream& os, const Emitted& e) {
  return os << eventKindName(e.kind) << "(" << e.index << ", \"" << e.text << "\")";
}

inline std::vector<Emitted> takeEmitted() {
  std::vector<Emitted> out;
  Event ev;
  while (eventChannel().tryReceive(ev)) out.push_back({ev.kind, ev.index, ev.text});
  return out;
}

class ControlsFixture : public ::testing::Test {
 protected:
  fake::FakeSdl sdl;
  std::shared_ptr<Window> win;

  void SetUp() override {
    win = newWindow("Essai", 400, 300, nullptr, fakeFontTheme(), LayoutKind::LayoutAbsolute);
    GuiLock hold;
    win->drawing = std::make_shared<Drawing>(nullptr);
    win->drawing->configure(win->theme);
    takeEmitted();
  }
  void TearDown() override {
    GuiLock hold;
    win->drawing.reset();
    win->destroyed = true;
    takeEmitted();
  }

  // Adds c to the window at r (its rect as a layout would set it).
  template <typename T>
  std::shared_ptr<T> put(std::shared_ptr<T> c, Rect r) {
    addChild(win, c);
    GuiLock hold;
    c->rect = r;
    return c;
  }
  Drawing& drawing() { return *win->drawing; }
};

}  // namespace kbgui::testctl
