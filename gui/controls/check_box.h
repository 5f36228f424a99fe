// Check Box: one or several options, each on or off, drawn one row per
// option as boxes with a tick or as pill switches. A change by mouse or
// Space is reported as Change with the 1-based option and its caption; the
// value text is the checked options as a bit mask ("1"/"0" for a single
// option).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

// Invariant: `options` and `checked` have the same length (the
// constructors and the API append an option with its state). `focusIndex`
// may be written out of range by anyone: every use clamps it into
// 0..n - 1 first, and with no option keys and clicks change nothing.
class CheckBox : public Control {
 public:
  CheckBox(std::vector<std::string> options, std::vector<bool> checked, bool switchStyle);

  std::vector<std::string> options;
  std::vector<bool> checked;
  bool switchStyle;
  std::int64_t focusIndex = 0;

  // The height of one option's row: the whole control for fewer than two.
  double optionRowHeight(const Theme& theme) const;
  Rect optionRect(std::size_t i, const Theme& theme) const;
  Rect boxRect(std::size_t i, const Theme& theme) const;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  std::string typeName() override;

 private:
  // focusIndex clamped into range; false when there is no option.
  bool clampFocus();
  void toggle(std::size_t i);
};

// One option with the given state.
std::shared_ptr<CheckBox> newCheckBox(const std::string& text, bool checked, bool switchStyle);
// A copy of the options, all clear.
std::shared_ptr<CheckBox> newCheckBox(const std::vector<std::string>& options, bool switchStyle);

// "on", "true" and "yes" in any ASCII case, or a decimal integer: the text
// a Check Box takes as its value, as a bit mask (0 for anything else).
std::int64_t checkMaskOf(const std::string& s);

}  // namespace kbgui
