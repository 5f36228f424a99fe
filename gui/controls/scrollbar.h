// Scrollbar: a stand-alone scroll bar with an arrow at each end, a track
// and a thumb as long as the page is against the whole range. It scrolls
// nothing itself: a program follows its Change events. No focus, no keys.
#pragma once

#include <memory>

#include "gui/controls/bounded.h"
#include "gui/core/control.h"

namespace kbgui {

// The four parts of a bar, which tile it: first arrow (top or left),
// second arrow (bottom or right), track between them, thumb on the track.
struct ScrollbarGeometry {
  Rect first, second, track, thumb;
};

// Invariant: `position` starts at 0 whatever the bounds and is clamped
// only by user input and setValueNum; it may reach `max` (not max - page).
class Scrollbar : public Control, public MinMaxBounds {
 public:
  Scrollbar(double min, double max, double page, bool vertical);

  double position = 0;
  double page;  // the thumb's share and a track press's step
  bool vertical;
  bool dragging = false;
  double dragOffset = 0;  // from the thumb's start to the pointer, along the bar

  ScrollbarGeometry geometry() const;
  // One arrow or wheel step: page / 10, at least 1 (also for NaN).
  double smallStep() const;
  // The one way user input moves the position: clamps, emits Change when
  // it differs (a NaN counts as different).
  void applyValue(double v);

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onWheel(double dx, double dy) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  double valueNum() override;
  void setValueNum(double v) override;
  std::string typeName() override;
};

std::shared_ptr<Scrollbar> newScrollbar(double min, double max, double page, bool vertical);

}  // namespace kbgui
