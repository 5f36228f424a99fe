// A report run: the rows a program adds to a design, stacked band by band
// on pages, with the header and footer each page will show. Nothing is
// drawn here; drawing happens once the page count is known
// (report_draw.h).
//
// Invariants:
// - Lengths are millimetres from the page's top-left corner, y downward.
// - On every page the rows are stacked without gaps from the top margin +
//   the header's height; `y` is the bottom of the current page's last row
//   (or where its first row goes).
// - A row's height is measured when it is added, with {page} the current
//   page and {nombre de page} 0, and kept when it is drawn.
// - The run shares the design and never changes it; variables are copied
//   into slots and rows.
// - `pages` is empty until the first row (or rendering) begins page 1.
// - Once `finished`, add / setHeader / setFooter refuse and change nothing.
// - One thread at a time (the owning interpreter's lock); no lock here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "reports/etats/placeholders.h"
#include "reports/design_model.h"

namespace varno {

// A request the run cannot honour (unknown band, finished run): the
// package reports it with its function's name in front.
class ReportError : public ValueError {
 public:
  using ValueError::ValueError;
};

struct BandSlot {
  ReportBandP band;  // none: no header or no footer
  ReportVars vars;
};

struct PlacedRow {
  ReportBandP band;
  ReportVars vars;
  double y = 0;
  double h = 0;  // growth included
};

struct ReportPage {
  BandSlot header;  // copied when the page begins; setHeader replaces it while the page has no row
  BandSlot footer;  // empty while current; fixed when the page is closed
  std::vector<PlacedRow> rows;
};

struct ReportRun {
  ReportDesignP design;
  std::string pdfPath;
  std::string programDir;   // base of relative image paths; may be empty
  bool sampleMode = false;  // previews keep unknown placeholders visible
  std::vector<ReportPage> pages;
  BandSlot header;  // for the pages begun from now on
  BandSlot footer;  // for the current page and the next ones
  double y = 0;
  bool finished = false;  // rendered: no further change
  bool saved = false;     // its PDF was written once
  // The pictures the written PDF lacks, one text per path ("logo.png :
  // cannot open: ..."): a picture that cannot be placed leaves its frame
  // empty without stopping the report.
  std::vector<std::string> imageErrors;
};
using ReportRunP = std::shared_ptr<ReportRun>;

ReportRunP newRun(ReportDesignP design, std::string pdfPath, std::string programDir);
// The band of that name (findBand); ReportError naming the bands otherwise.
ReportBandP bandOf(const ReportRun& run, std::string_view name);

// The height in mm the text needs in the text item.
double textHeightMm(const ReportItem& item, std::string_view text);
// (growth, threshold) of an extensible band: how much its wrapping texts
// need beyond their boxes, and the highest bottom edge among them
// (+infinity when none grows).
std::pair<double, double> growthOf(const ReportBand& band, int64_t page, int64_t pages, bool keepUnknown,
                                   const ReportVars& vars);
double bandHeightFor(const ReportBand& band, int64_t page, int64_t pages, bool keepUnknown, const ReportVars& vars);
// 0 without band; else its height measured on page 1 of 1.
double slotHeight(const ReportRun& run, const BandSlot& slot);

void startPage(ReportRun& run);
void add(ReportRun& run, std::string_view bandName, const ReportVars& vars);
// An empty band name means no header (no footer).
void setHeader(ReportRun& run, std::string_view bandName, const ReportVars& vars);
void setFooter(ReportRun& run, std::string_view bandName, const ReportVars& vars);
int64_t pageCount(const ReportRun& run);
// A preview run: every band but "entete" and "pied" three times.
ReportRunP sampleRun(ReportDesignP design, std::string pdfPath, std::string programDir);

}  // namespace varno
