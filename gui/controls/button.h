// Button: a push button that reports Click. A click by mouse is the UI
// loop's generic click (press and release on the same control); the Button
// itself handles Return, keypad Enter and Space while focused. Its face,
// `drawPanel`, is shared with other button-like controls.
#pragma once

#include <memory>
#include <string>

#include "gui/core/control.h"

namespace kbgui {

// Invariant: a Button is focusable and keeps its preferred size across a
// layout's cross axis (`stretch` false).
class Button : public Control {
 public:
  Button(const std::string& text, bool isDefault, bool isCancel);

  bool isDefault;     // Return in the window activates it; face emphasized
  bool isCancel;      // Escape in the window activates it
  bool flat = false;  // face only while hovered, pressed or focused

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  bool onKey(KeyInput k) override;
  std::string typeName() override;
  bool isDefaultButton() override;
  bool isCancelButton() override;
};

std::shared_ptr<Button> newButton(const std::string& text, bool isDefault = false, bool isCancel = false);

// A button face over r for the control, in the theme's button style;
// `emphasized` draws it in the accent (the default button).
void drawPanel(Drawing& d, const Theme& theme, const Control& control, const Rect& r, bool emphasized);

}  // namespace kbgui
