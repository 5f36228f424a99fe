// Gantt Chart: tasks as horizontal bars on a numeric time scale, one row
// each, the label in a column on the left, the bar filled by the task's
// progress; the tick values run along a strip at the top. The wheel scrolls
// the rows; a press on a row or Up and Down select a task (Selection).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

// Times are plain numbers in the program's unit. Stored unchecked: NaN,
// infinities and negative durations reach draw, which stays bounded.
struct GanttTask {
  std::string label;
  double start = 0;
  double duration = 0;
  double progress = 0;  // 0..1; clamped when set afterwards and when drawn
};

// Invariant: none on the indexes: `selected` and `scrollRow` are only
// compared or clamped into range before use.
class Gantt : public Control {
 public:
  Gantt();

  std::vector<GanttTask> tasks;
  double labelWidth = 140;
  std::int64_t selected = -1;
  std::int64_t scrollRow = 0;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  bool onWheel(double dx, double dy) override;
  std::string typeName() override;
};

std::shared_ptr<Gantt> newGantt();

// The range of the scale: (0, 10) without tasks, else whole units around
// every task, at least one unit wide.
std::pair<double, double> bounds(const Gantt& chart);
// The whole-unit tick step for a scale in pixels per unit.
double ganttTickStep(double scale);

}  // namespace kbgui
