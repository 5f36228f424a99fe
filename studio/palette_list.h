// What the form designer's and the report designer's palettes share: a
// narrow control listing rows under headers, each row a glyph in a tinted
// box and a label, scrolled by the wheel, and the press-move-release
// gesture that either clicks a row or drags it onto a canvas. Each palette
// says what its rows are and what a drag, a drop and a click do; drawing,
// the wheel and the gesture itself are done here.
//
// Invariants:
// - pressRow is the row under the press (-1 for none or a header) from the
//   press to the release; dragging turns true once the pointer has moved
//   past the drag threshold from (pressX, pressY), and both are reset at
//   the release.
// - scroll stays within [0, the rows' height + margins - the control's].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/core/control.h"

namespace varno {

// One row as drawn: a header shows its text alone.
struct PaletteListRow {
  bool header = false;
  std::string text;
  std::string glyph;
};

class PaletteList : public kbgui::Control {
 public:
  using kbgui::Control::Control;

  void draw(kbgui::Drawing& d, const kbgui::Theme& theme) override;
  void onMouse(const kbgui::MouseInput& m) override;
  bool onWheel(double dx, double dy) override;
  // The choosable row at window y: -1 for a header, above or below the rows.
  std::int64_t choosableAt(const kbgui::Theme& theme, double y) const;

  std::int64_t hoverRow = -1;
  std::int64_t pressRow = -1;
  double pressX = 0, pressY = 0;
  bool dragging = false;
  double scroll = 0;

  // The index of the row at window y among count rows, -1 above or below
  // them (headers included: the caller tells them apart).
  std::int64_t indexAt(const kbgui::Theme& theme, double y, std::size_t count) const;
  void drawRows(kbgui::Drawing& d, const kbgui::Theme& theme, const std::vector<PaletteListRow>& rows);
  // The wheel's step over count rows.
  void scrollRows(const kbgui::Theme& theme, double dy, std::size_t count);
  // A press: remembers the row and where it was.
  void startGesture(std::int64_t row, double x, double y);
  // True once the pointer at (x, y) has moved far enough from the press to
  // drag the row (dragging then stays true until the release).
  bool dragFrom(double x, double y);

 protected:
  // The rows as drawn, headers included.
  virtual std::vector<PaletteListRow> listRows() const = 0;
  // Whether a canvas takes what the palette adds.
  virtual bool bound() const = 0;
  // The pressed row carried to (x, y): the canvas shows where it would go.
  virtual void dragRow(std::int64_t row, double x, double y) = 0;
  // The pressed row released at (x, y) after a drag, or clicked.
  virtual void dropRow(std::int64_t row, double x, double y) = 0;
  virtual void clickRow(std::int64_t row) = 0;
  // The release, wherever it happened: the canvas forgets the drag.
  virtual void endGesture() = 0;

 private:
  // The window's theme, else the platform's.
  const kbgui::Theme& paletteTheme() const;
};

// The height of a palette row in the theme.
double paletteRowHeight(const kbgui::Theme& theme);

}  // namespace varno
