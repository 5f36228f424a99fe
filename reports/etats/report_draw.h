// Drawing a report run into PDF pages once the page count is known, and
// writing the file.
//
// Invariants:
// - Design geometry is millimetres from the page's top-left corner, y
//   downward; the writer takes points from the bottom-left corner, y
//   upward. A box (x, top, w, h) becomes x k, (pageH - top - h) k, w k, h k
//   with k = 72 / 25.4.
// - Each page draws its header, its rows in order, then its footer; texts
//   are substituted with the real page number and the final count.
// - Rendering fixes the last page's footer and marks the run finished; a
//   finished run renders the same pages again.
// - A picture that cannot be read becomes a grey frame; the run goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "reports/etats/report_run.h"
#include "reports/pdfwriter.h"

namespace varno {

constexpr double kReportPtPerMm = 72 / 25.4;

std::shared_ptr<pdf::PdfDoc> render(ReportRun& run);

// What every item of one band on one page is drawn with: the document, the
// run, the page's number and the final count, the page height in mm and
// the variables the band was added with.
struct BandDraw {
  pdf::PdfDoc& pdf;
  const ReportRun& run;
  int64_t page;
  int64_t pages;
  double pageH;
  const ReportVars& vars;
};

// Where an item of a band goes: the band's top in mm, how far a growing
// text above moves the item down, and whether the band grows with its
// texts.
struct ItemPlace {
  double bandY;
  double shift;
  bool extensible;
};

// The band's background and items, the band at y (mm from the top of the
// page) with its height h grown to what its texts need.
void drawBand(const BandDraw& at, const ReportBand& band, double y, double h);
void drawItem(const BandDraw& at, const ReportItem& item, const ItemPlace& place);
// Renders and writes the PDF; returns its path. The run is marked saved
// only once the file is written, so a failed write can be tried again;
// the pictures it could not place are then in run.imageErrors.
std::string finish(ReportRun& run);

// `path` under `base` ("." and ".." resolved) unless it is absolute or
// base is empty.
std::string resolveUnder(const std::string& base, const std::string& path);

}  // namespace varno
