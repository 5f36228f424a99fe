// A Grid in a window of the recording SDL fake (Linux theme: rows 30 high,
// header 34), with helpers to fill it and to read the events it sent with
// their column.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "gui/controls/grid/grid_edit.h"
#include "gui/controls/grid/grid_geometry.h"
#include "gui/controls/grid/grid_model.h"
#include "gui/core/events.h"
#include "tests/gui/controls/controls_fixture.h"
#include "tests/gui/controls/lists_fixture.h"

namespace kbgui::testctl {

struct GridEvent {
  EventKind kind;
  int index;
  std::string text;
  int column;
  friend bool operator==(const GridEvent&, const GridEvent&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const GridEvent& e) {
  return os << eventKindName(e.kind) << "(" << e.index << ", \"" << e.text << "\", " << e.column << ")";
}

inline std::vector<GridEvent> takeGridEvents() {
  std::vector<GridEvent> out;
  Event ev;
  while (eventChannel().tryReceive(ev)) out.push_back({ev.kind, ev.index, ev.text, ev.column});
  return out;
}

inline GridEvent change(int row, const std::string& text, int col) { return {EventKind::Change, row, text, col}; }
inline GridEvent selection(int row, const std::string& text, int col) { return {EventKind::Selection, row, text, col}; }
inline GridEvent validate(int row, const std::string& text) { return {EventKind::Validate, row, text, 0}; }

class GridFixture : public ControlsFixture {
 protected:
  std::shared_ptr<Grid> g;

  // A grid at (0, 0, w, h) in the window: inner from (2, 2), header rows
  // y 2..36, body rows of 30 from y 36.
  std::shared_ptr<Grid> makeGrid(bool multi = false, bool editable = true, FillMode fill = FillMode::FillProgram,
                                 Rect r = {0, 0, 400, 300}) {
    g = put(newGrid(multi, editable, fill), r);
    return g;
  }
  std::shared_ptr<GridColumn> col(const std::string& name, GridColumnKind kind, double width = 100,
                                  std::vector<std::string> choices = {}, std::int64_t decimals = -1) {
    GuiLock hold;
    return addColumn(*g, name, "", kind, width, choices, decimals);
  }
  void line(const std::vector<std::string>& cells) {
    GuiLock hold;
    addLine(*g, cells);
  }
  std::vector<std::string> column(std::size_t c) const {
    std::vector<std::string> out;
    for (const GridRow& r : g->rows) out.push_back(cellText(r, static_cast<std::int64_t>(c)));
    return out;
  }
  // The middle of a body row (visual index, scrolled to the top) and of a
  // column's cell.
  static double rowY(int visualIndex) { return 36 + 30.0 * visualIndex + 15; }
  double colX(std::int64_t c) const { return colLeft(*g, c) + 10; }
};

}  // namespace kbgui::testctl
