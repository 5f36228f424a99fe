// Table: a read-only grid of text with a header of captions, row selection
// (single or multiple), sorting by a clicked column, column widths the
// user drags, and vertical and horizontal scrolling. A press or a
// navigation key reports Selection with the 1-based row and the row's
// cells joined by a tab.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/core/control.h"
#include "gui/core/number_text.h"  // readStrictFloat

namespace kbgui {

struct TableColumn {
  std::string caption;
  double width = 0;  // pixels; the user drags it down to 24
  TextAlign align = TextAlign::Left;
};

// Invariant: `flags` has exactly one entry per row, at the same index; a
// row may hold fewer or more cells than there are columns. `current` is -1
// or a row, except after selectRow with a row outside the table: every
// reader checks it. `resizeColumn` is -1 or a column being dragged.
class Table : public Control {
 public:
  explicit Table(bool multiSelect);

  std::vector<TableColumn> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> flags;
  std::int64_t current = -1;
  bool multiSelect;
  std::int64_t topRow = 0;
  double scrollX = 0;
  std::int64_t sortColumn = -1;
  bool sortAscending = true;
  std::int64_t resizeColumn = -1;
  double resizeStartX = 0;
  double resizeStartWidth = 0;

  void addColumn(const std::string& caption, double width, TextAlign align);
  // The new row count.
  std::int64_t addLine(const std::vector<std::string>& cells);
  void selectRow(std::int64_t row, bool extend);
  // Stable sort of the rows by a column (any column: one that names no
  // cell gives every row the empty key); flags and `current` follow their
  // rows. Records column and direction.
  void sortBy(std::int64_t column, bool ascending);

  std::int64_t rowCount() const { return static_cast<std::int64_t>(rows.size()); }
  bool validRow(std::int64_t r) const { return r >= 0 && r < rowCount(); }
  bool validColumn(std::int64_t j) const { return j >= 0 && j < static_cast<std::int64_t>(columns.size()); }
  double headerHeight() const;
  double totalWidth() const;
  std::int64_t tableVisibleCount() const;
  double maxScrollX() const;
  std::int64_t columnEdgeAt(double x) const;
  std::int64_t columnAt(double x) const;
  Rect rowRect(std::int64_t r) const;
  void ensureVisible();
  // The row's cells joined by tabs.
  std::string rowText(std::int64_t r) const;

  std::string typeName() override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void draw(Drawing& d, const Theme& theme) override;
  int mouseCursor(double x, double y) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  bool onWheel(double dx, double dy) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;

 private:
  double rowHeight() const;
  void emitRow(std::int64_t r);
};

std::shared_ptr<Table> newTable(bool multiSelect);

// The order of two cell texts: numerically when both are numbers, else
// byte by byte with A-Z read as a-z (a prefix first). -1, 0 or 1. Not a
// strict weak order over mixed columns ("10" < "1a" < "9" < "10"): only
// mergeSortBy (gui/core/cell_order.h) may use it.
int compareCellTexts(std::string_view a, std::string_view b);

}  // namespace kbgui
