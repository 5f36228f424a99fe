/*
 * Stacks bands on pages as they are added and decides where pages break. add finds the band,
 * measures it with growthOf, begins a page when the row would reach into the footer's space, then
 * moves y down by the row's height. startPage closes the previous page with the current footer and
 * copies the current header into the new one, so the order of setHeader, setFooter and add calls
 * decides what each page shows. Heights rest on the line breaker and line height that the drawing
 * uses too.
 */
#include "reports/etats/report_run.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "reports/etats/line_breaking.h"
#include "reports/design_props.h"

namespace varno {

namespace {

constexpr double kRunPtPerMm = 72 / 25.4;

void runCheckOpen(const ReportRun& run) {
  if (run.finished) throw ReportError("l'état est déjà terminé");
}

}  // namespace

ReportRunP newRun(ReportDesignP design, std::string pdfPath, std::string programDir) {
  auto run = std::make_shared<ReportRun>();
  run->design = std::move(design);
  run->pdfPath = std::move(pdfPath);
  run->programDir = std::move(programDir);
  // Either band may be absent from the design; the slot then stays empty and takes no height.
  run->header.band = findBand(*run->design, "entete");
  run->footer.band = findBand(*run->design, "pied");
  return run;
}

ReportBandP bandOf(const ReportRun& run, std::string_view name) {
  if (ReportBandP band = findBand(*run.design, name)) return band;
  std::string names;
  for (const ReportBandP& b : run.design->bands) {
    if (!names.empty()) names += ", ";
    names += b->name;
  }
  throw ReportError("zone « " + displayableText(name) + " » inconnue dans l'état « " +
                    displayableText(run.design->name) + " » (zones : " + names + ")");
}

double textHeightMm(const ReportItem& item, std::string_view text) {
  const int font = textFont(item);
  const double size = textSize(item);
  const bool wrap = isTrueProp(getProp(item, rprop::kWrap));
  const auto lines = layoutLines(text, font, wrap, size, availableWidthPt(item.w));
  // Two lines at size 10 take 24 pt, about 8.47 mm. Empty text still counts as one line.
  return size * static_cast<double>(lines.size()) * 1.2 / kRunPtPerMm;
}

std::pair<double, double> growthOf(const ReportBand& band, int64_t page, int64_t pages, bool keepUnknown,
                                   const ReportVars& vars) {
  double growth = 0, threshold = std::numeric_limits<double>::infinity();
  if (!isTrueProp(getProp(band, rprop::kGrows))) return {growth, threshold};
  for (const ReportItemP& item : band.items) {
    if (item->kind != "texte" || !isTrueProp(getProp(*item, rprop::kWrap))) continue;
    const std::string text = substitute(getProp(*item, rprop::kText), page, pages, keepUnknown, vars);
    const double need = textHeightMm(*item, text);
    // An excess of up to 0.01 mm is taken as rounding and does not make the band grow.
    if (need > item->h + 0.01) {
      growth = std::max(growth, need - item->h);
      // Growth and threshold may come from different texts: bottoms at 5 and 8 with excesses of 4
      // and 5 give growth 5 and threshold 5.
      threshold = std::min(threshold, item->y + item->h);
    }
  }
  return {growth, threshold};
}

double bandHeightFor(const ReportBand& band, int64_t page, int64_t pages, bool keepUnknown, const ReportVars& vars) {
  return band.height + growthOf(band, page, pages, keepUnknown, vars).first;
}

double slotHeight(const ReportRun& run, const BandSlot& slot) {
  if (!slot.band) return 0;
  return bandHeightFor(*slot.band, 1, 1, run.sampleMode, slot.vars);
}

void startPage(ReportRun& run) {
  // Must come before the push_back, after which back() is the new page.
  if (!run.pages.empty()) run.pages.back().footer = run.footer;
  ReportPage page;
  page.header = run.header;
  run.pages.push_back(std::move(page));
  run.y = marginTop(*run.design) + slotHeight(run, run.header);
}

void add(ReportRun& run, std::string_view bandName, const ReportVars& vars) {
  runCheckOpen(run);
  // Looked up before any page is begun, so an unknown name throws with the run unchanged.
  ReportBandP band = bandOf(run, bandName);
  if (run.pages.empty()) startPage(run);
  const double h = bandHeightFor(*band, pageCount(run), 0, run.sampleMode, vars);
  const double pageH = pageSize(*run.design).second;
  const double mb = marginBottom(*run.design);
  const double fh = slotHeight(run, run.footer);
  // A page without rows takes the row whatever its height, so neither an oversized band nor a
  // forced break leaves an empty page. With a page of 297, a margin of 10 and a footer of 15 the
  // limit is 272: at y 260 a row of 12 stays and one of 13 moves on.
  if (!run.pages.back().rows.empty() &&
      (isTrueProp(getProp(*band, rprop::kBreakBefore)) || run.y + h > pageH - mb - fh + 0.001))
    startPage(run);
  run.pages.back().rows.push_back({band, vars, run.y, h});
  run.y += h;
}

void setHeader(ReportRun& run, std::string_view bandName, const ReportVars& vars) {
  runCheckOpen(run);
  ReportBandP band = bandName.empty() ? nullptr : bandOf(run, bandName);
  run.header = {band, vars};
  // Once the page has rows, they are stacked under the old header's height, so the new one waits
  // for the next page.
  if (!run.pages.empty() && run.pages.back().rows.empty()) {
    run.pages.back().header = run.header;
    run.y = marginTop(*run.design) + slotHeight(run, run.header);
  }
}

void setFooter(ReportRun& run, std::string_view bandName, const ReportVars& vars) {
  runCheckOpen(run);
  ReportBandP band = bandName.empty() ? nullptr : bandOf(run, bandName);
  // Only stored here: startPage or render copies it into a page, and the next add reserves its
  // height.
  run.footer = {band, vars};
}

int64_t pageCount(const ReportRun& run) { return static_cast<int64_t>(run.pages.size()); }

ReportRunP sampleRun(ReportDesignP design, std::string pdfPath, std::string programDir) {
  ReportRunP run = newRun(std::move(design), std::move(pdfPath), std::move(programDir));
  // Set before the rows are added, as their heights are measured with unknown placeholders kept as
  // text.
  run->sampleMode = true;
  const ReportVars none;
  // A copy of the list: add never changes the design, but the loop should
  // not depend on that.
  const std::vector<ReportBandP> bands = run->design->bands;
  for (const ReportBandP& band : bands) {
    if (band->name == "entete" || band->name == "pied") continue;
    for (int k = 0; k < 3; ++k) add(*run, band->name, none);
  }
  return run;
}

}  // namespace varno
