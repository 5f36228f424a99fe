// Progress Bar: a value shown as the filled part of a thin rounded track,
// with an optional percentage at its right. It takes no input and never
// the focus.
#pragma once

#include <memory>

#include "gui/controls/bounded.h"
#include "gui/core/control.h"

namespace kbgui {

// Invariant: none between value and bounds. The constructor and the bound
// setters store what they are given; only setValueNum clamps, and drawing
// copes with anything through `fraction`.
class ProgressBar : public Control, public MinMaxBounds {
 public:
  ProgressBar(double value, double min, double max, bool showPercent);

  double value;
  bool showPercent;  // a 56 px column at the right shows the percentage

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  double valueNum() override;
  void setValueNum(double v) override;
  std::string typeName() override;
};

std::shared_ptr<ProgressBar> newProgressBar(double value, double min, double max, bool showPercent);

// The percentage text: round(f x 100), halves away from zero, then " %".
std::string percentText(double f);

}  // namespace kbgui
