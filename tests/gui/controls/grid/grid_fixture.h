// A Grid inside a window on the recording SDL fake, the events it sends
// read from the event channel with their column, and small builders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gui/controls/grid/grid_model.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "tests/gui/harness/fake_sdl.h"

namespace kbgui::testgrid {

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

inline std::vector<GridEvent> takeEvents() {
  std::vector<GridEvent> out;
  Event ev;
  while (eventChannel().tryReceive(ev)) out.push_back({ev.kind, ev.index, ev.text, ev.column});
  return out;
}

// The first cell of every row: enough to tell records apart.
inline std::vector<std::string> firstCells(const Grid& g) {
  std::vector<std::string> out;
  for (const GridRow& r : g.rows) out.push_back(r.cells.empty() ? "?" : r.cells[0]);
  return out;
}

class GridFixture : public ::testing::Test {
 protected:
  fake::FakeSdl sdl;
  std::shared_ptr<Window> win;
  std::shared_ptr<Grid> grid;

  void SetUp() override {
    win = newWindow("Grille", 600, 400, nullptr, themeLinux(false), LayoutKind::LayoutAbsolute);
    grid = addChild(win, newGrid(true, true, FillManual));
    GuiLock hold;
    win->drawing = std::make_shared<Drawing>(nullptr);
    win->drawing->configure(win->theme);
    takeEvents();
  }
  void TearDown() override {
    GuiLock hold;
    win->drawing.reset();
    win->destroyed = true;
    takeEvents();
  }
  // Rows whose first cells are the given texts, under one text column "k"
  // and a number column "n".
  void fill(const std::vector<std::string>& keys) {
    GuiLock hold;
    if (grid->columns.empty()) {
      addColumn(*grid, "k", "Key", ColumnText, 100, {}, -1);
      addColumn(*grid, "n", "Number", ColumnNumber, 80, {}, 2);
    }
    for (const std::string& k : keys) addLine(*grid, {k, ""});
  }
};

}  // namespace kbgui::testgrid
