// The palette: the catalogue's control kinds under their category headers,
// beside a form canvas. A click adds a new control of the kind to the
// container around the canvas's selection; a drag carries a ghost over the
// canvas and drops it where the drop rules say. The palette emits nothing:
// what it adds reaches the program as the canvas's Selection and Change.
//
// The rows are never stored: each use builds them from the catalogue, so
// user kinds added at run time show at the next repaint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "studio/formdesigner/canvas.h"
#include "studio/palette_list.h"

namespace varno::designer {

struct PaletteRow {
  bool header = false;
  std::string text;   // the category in capitals, or the kind
  std::string kind;   // empty for a header
  std::string glyph;  // empty for a header
};

class PaletteView : public PaletteList {
 public:
  explicit PaletteView(FormCanvasP canvas);

  FormCanvasP canvas;

  kbgui::Size preferredSize(kbgui::Drawing& d, const kbgui::Theme& theme) override;

 protected:
  std::vector<PaletteListRow> listRows() const override;
  bool bound() const override { return canvas != nullptr; }
  void dragRow(std::int64_t row, double x, double y) override;
  void dropRow(std::int64_t row, double x, double y) override;
  void clickRow(std::int64_t row) override;
  void endGesture() override;
};
using PaletteViewP = std::shared_ptr<PaletteView>;

PaletteViewP newPaletteView(const FormCanvasP& canvas);
std::vector<PaletteRow> rows();
// The entry row at a vertical position; -1 for a header or outside.
std::int64_t rowAt(const PaletteView& p, const kbgui::Theme& theme, double y);
// Adds a node of the kind where the drop rules place the point.
void dropNew(FormCanvas& c, const std::string& kind, double x, double y);
// The click of a kind: the container around the selection, at the bottom
// middle of its content area (a page goes to the nearest tab control).
void clickAdd(FormCanvas& c, const std::string& kind);

}  // namespace varno::designer
