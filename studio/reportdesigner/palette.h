// The report designer's palette: a narrow control listing the band kinds
// and the item kinds. A click on a row adds that band or item to the
// canvas's design at a sensible place; a drag drops it where the pointer
// is released, with a preview on the canvas meanwhile. Also the canvas
// operations that add things: addBand, newItemOfKind, dropNew, targetBand,
// nearestBand (the GUI package calls addBand too).
//
// Invariants:
// - While a row is dragged the palette owns the canvas's drop fields
//   (drag = dkPaletteDrop, dropLabel, dropRect, dropBand, dropActive) and
//   clears them all at the release, wherever it happens.
// - Header and footer bands exist at most once; body bands go between
//   them.
// - Nothing fails on user input: a press outside the rows, a drop outside
//   the canvas or on a design without bands adds nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "studio/palette_list.h"
#include "studio/reportdesigner/canvas.h"

namespace varno {

struct PaletteRow {
  const char* label;
  const char* glyph;  // "" for the two headers
};
inline constexpr int kPaletteRows = 13;
extern const std::array<PaletteRow, kPaletteRows> kPaletteRowTable;
// Rows 1..3: "zone", "entete", "pied".
bool isBandRow(const std::string& label);

class ReportPalette : public PaletteList {
 public:
  explicit ReportPalette(ReportCanvasP canvas);

  ReportCanvasP canvas;

  kbgui::Size preferredSize(kbgui::Drawing& d, const kbgui::Theme& theme) override;

 protected:
  std::vector<PaletteListRow> listRows() const override;
  bool bound() const override { return canvas != nullptr; }
  void dragRow(std::int64_t row, double x, double y) override;
  void dropRow(std::int64_t row, double x, double y) override;
  void clickRow(std::int64_t row) override;
  void endGesture() override;
};
using ReportPaletteP = std::shared_ptr<ReportPalette>;

ReportPaletteP newReportPalette(ReportCanvasP canvas);

// The choosable row at window y; -1 for a header, above or below the rows.
std::int64_t rowAt(const ReportPalette& p, const kbgui::Theme& theme, double y);

ReportBandP addBand(ReportCanvas& c, const std::string& kind, const ReportBandP& after);
ReportItemP newItemOfKind(ReportCanvas& c, const std::string& label, double x, double y);
void dropNew(ReportCanvas& c, const std::string& label, double x, double y);
ReportBandP targetBand(const ReportCanvas& c);
ReportBandP nearestBand(const ReportCanvas& c, double y);

}  // namespace varno
