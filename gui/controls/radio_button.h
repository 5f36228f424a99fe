// Radio Button: a group of options of which at most one is selected, one
// per row or side by side. A choice by mouse or arrow keys is reported as
// Change with the 1-based option and its caption; the value text is the
// selected option's number ("0" for none).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

// Invariant: none on `selected`: the constructor stores it unchanged and
// the API may write any value. Every use treats a value outside 0..n - 1
// as "no option selected" and starts the arrow keys' search from inside
// the list, so no value makes them walk beyond it. An option without an
// entry in `disabled` is enabled.
class RadioButton : public Control {
 public:
  RadioButton(std::vector<std::string> options, std::int64_t selected, bool horizontal);

  std::vector<std::string> options;
  std::int64_t selected;
  bool horizontal;
  std::vector<bool> disabled;

  double optionRowHeight(const Theme& theme) const;
  // The area of option i: a row, or a column as wide as its caption.
  Rect radioRect(std::size_t i, Drawing& d, const Theme& theme) const;
  bool optionEnabled(std::int64_t i) const;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  std::string typeName() override;

 private:
  void choose(std::int64_t i);
};

std::shared_ptr<RadioButton> newRadioButton(const std::vector<std::string>& options, std::int64_t selected,
                                            bool horizontal = false);

}  // namespace kbgui
