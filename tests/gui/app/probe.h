// Controls for the UI loop's tests: they record the input that reaches them
// and answer as the test tells them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/core/control.h"

namespace kbgui::testui {

// Input handlers here append one line of text per call to got, so a test can compare the whole
// sequence, order included. Handlers with a result return a public field that the test sets
// beforehand, and none of the overrides calls its base class. Wheel amounts go through one
// formatter, so both classes write them alike.
inline std::string number(double v) { return formatNumber(v); }

inline std::string describe(const MouseInput& m) {
  static const char* const actions[] = {"down", "up", "move"};
  // The enum's value picks the word, so Down, Up and Move must stay numbered 0, 1 and 2. The
  // button goes out as its number: a double press of button value 1 reads "mouse down 1 2".
  return std::string("mouse ") + actions[static_cast<int>(m.action)] + " " +
         std::to_string(static_cast<int>(m.button)) + " " + std::to_string(m.clicks);
}

class Probe : public Control {
 public:
  explicit Probe(const std::string& n, bool canFocus = false) : Control("") {
    name = n;
    focusable = canFocus;
  }
  std::vector<std::string> got;
  bool keyAnswer = false;
  bool wheelAnswer = false;
  bool wantsTab = false;
  bool wantsText = false;
  int cursor = 0;
  bool throwOnDraw = false;

  void draw(Drawing&, const Theme&) override {
    if (throwOnDraw) throw std::runtime_error("dessin impossible");
  }
  void onMouse(const MouseInput& m) override { got.push_back(describe(m)); }
  bool onKey(KeyInput k) override {
    got.push_back("key " + std::to_string(k.key));
    return keyAnswer;
  }
  void onText(const std::string& s) override { got.push_back("text " + s); }
  bool onWheel(double dx, double dy) override {
    got.push_back("wheel " + number(dx) + " " + number(dy));
    return wheelAnswer;
  }
  bool acceptsText() override { return wantsText; }
  bool acceptsTab() override { return wantsTab; }
  int mouseCursor(double, double) override { return cursor; }
};

// A container that records the wheel offered to it.
class ProbeBox : public Supercontrol {
 public:
  explicit ProbeBox(const std::string& n) : Supercontrol(LayoutKind::LayoutAbsolute, 2, 0, 0) { name = n; }
  std::vector<std::string> got;
  // Takes the wheel by default, where Probe refuses it.
  bool wheelAnswer = true;
  bool onWheel(double dx, double dy) override {
    got.push_back("wheel " + number(dx) + " " + number(dy));
    return wheelAnswer;
  }
};

}  // namespace kbgui::testui
