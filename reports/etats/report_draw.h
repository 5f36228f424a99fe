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
void drawBand(pdf::PdfDoc& pdf, const ReportRun& run, const ReportBand& band, int64_t page, int64_t pages, double y,
              double h, double pageH, const ReportVars& vars);
void drawItem(pdf::PdfDoc& pdf, const ReportRun& run, const ReportItem& item, int64_t page, int64_t pages,
              bool extensible, double bandY, double pageH, double shift, const ReportVars& vars);
// Renders and writes the PDF; returns its path. The run is marked saved
// only once the file is written, so a failed write can be tried again.
std::string finish(ReportRun& run);

// `path` under `base` ("." and ".." resolved) unless it is absolute or
// base is empty.
std::string resolveUnder(const std::string& base, const std::string& path);

}  // namespace varno
