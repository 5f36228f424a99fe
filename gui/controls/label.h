// Label: one or more lines of read-only text. Every line feed of its text
// starts a new line; the block is centred vertically in the control. A link
// Label draws in the accent colour, underlined, with the pointing hand.
#pragma once

#include <memory>
#include <string>

#include "gui/core/control.h"

namespace kbgui {

// Invariant: `align` is one TextAlign value for every line (any other value
// draws left-aligned); a Label is never focusable.
class Label : public Control {
 public:
  Label(const std::string& text, TextAlign align, bool link);

  TextAlign align;
  bool link;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  int mouseCursor(double x, double y) override;
  std::string typeName() override;
};

std::shared_ptr<Label> newLabel(const std::string& text, TextAlign align = TextAlign::Left, bool link = false);

// The lines of a Label's text: split at every line feed, so an empty text
// is one empty line and a trailing line feed adds an empty last line.
std::vector<std::string> labelLines(const std::string& text);

}  // namespace kbgui
