/*
 * Turns the pages of a run into PDF drawing calls. render walks the pages and gives each header,
 * row and footer to drawBand, which paints the background, works out how far growing texts push
 * other items down, and passes the items in order to drawItem, which picks the drawing by kind.
 * Rows keep the height they were placed with, while headers and footers are measured again with
 * the real page numbers. Lengths stay in millimetres from the top until the drawing calls, where
 * they are scaled and y is flipped. finish renders, saves and then updates the run.
 */
#include "reports/etats/report_draw.h"

#include <algorithm>
#include <filesystem>

#include "reports/etats/line_breaking.h"
#include "reports/design_props.h"
#include "reports/pdfimage.h"
#include "reports/pdfserial.h"

namespace varno {

namespace {

constexpr double kDrawK = kReportPtPerMm;

// An empty result leaves out a background or border; texts and lines fall back to black.
std::optional<pdf::PdfRgb> rdItemColor(const ReportItem& item, std::string_view key) {
  return rgbOf(propView(item, key));
}

// An item's box on the page: left edge and width in points, top edge and
// height in mm from the page's top (texts convert the height only once
// they know their lines).
struct ItemBox {
  double xPt;
  double wPt;
  double top;
  double hMm;
};

void rdDrawText(const BandDraw& at, const ReportItem& item, const ItemBox& box, bool extensible) {
  pdf::PdfDoc& pdf = at.pdf;
  const auto [xPt, wPt, top, boxH] = box;
  const double pageH = at.pageH;
  const std::string text = substitute(propView(item, rprop::kText), at.page, at.pages, at.run.sampleMode, at.vars);
  const int font = textFont(item);
  const double size = textSize(item);
  const bool wrap = isTrueProp(propView(item, rprop::kWrap));
  // The same width the run measured with, so that a band grows exactly as
  // much as its drawn lines need.
  const auto lines = layoutLines(text, font, wrap, size, availableWidthPt(item.w));
  const auto count = static_cast<double>(lines.size());
  const double lineH = 1.2 * size;
  // Grows under the same condition as growthOf, wrapping text in an extensible band, and never
  // shrinks the box. Three lines at size 10 take 36 pt, so a box of 8 mm becomes 12.7 mm. The
  // factor 1.2 must stay equal to the one in textHeightMm.
  const double hMm = extensible && wrap ? std::max(boxH, count * lineH / kDrawK) : boxH;
  const double hPt = hMm * kDrawK;
  // The bottom edge is taken from the grown height, so the top edge stays put and the growth goes
  // downward.
  const double yPt = (pageH - top - hMm) * kDrawK;
  const auto fill = rdItemColor(item, rprop::kBackground);
  const auto stroke = rdItemColor(item, rprop::kBorder);
  if (fill || stroke) pdf::rect(pdf, xPt, yPt, wPt, hPt, stroke, fill, fnum(propView(item, rprop::kThickness), 0.5), 0);
  const pdf::PdfRgb colour = rdItemColor(item, rprop::kColour).value_or(pdf::PdfRgb{0, 0, 0});
  const double block = count * lineH;
  const std::string_view vertical = propView(item, rprop::kVertical);
  double offset = 0;
  if (vertical == "milieu")
    offset = (hPt - block) / 2;
  else if (vertical == "bas")
    offset = hPt - block;
  // A block taller than its box gives a negative offset; it then starts at the top and is cut at
  // the bottom. In a box of 30 pt, a block of 12 pt gets 9 for "milieu" and 18 for "bas".
  if (!(offset > 0)) offset = 0;
  pdf::clip(pdf, xPt, yPt, wPt, hPt + 0.01);
  const double topPt = (pageH - top) * kDrawK - offset;
  const double pad = (lineH - size) / 2;
  const bool underline = isTrueProp(propView(item, rprop::kUnderline));
  const std::string_view align = propView(item, rprop::kAlign);
  const double asc = pdf::ascent(font, size), desc = pdf::descent(font, size);
  for (size_t i = 0; i < lines.size(); ++i) {
    const double tw = pdf::textWidth(font, lines[i], size);
    // The 1-point margin here and on the right is the one availableWidthPt takes off the width, so
    // wrapped lines fit between the two.
    double x = xPt + 1;
    if (align == "centre")
      x = xPt + (wPt - tw) / 2;
    else if (align == "droite")
      x = xPt + wPt - 1 - tw;
    // Each line has a slot of lineH; the ascent is taken off below the pad and half of what ascent
    // and descent leave of the size. With size 10, ascent 7 and descent 2, the first baseline is 1
    // + 7 + 0.5 = 8.5 pt below the top of the block and the next one 12 pt lower.
    const double baseline = topPt - static_cast<double>(i) * lineH - pad - asc - (size - asc - desc) / 2;
    pdf::text(pdf, font, size, x, baseline, lines[i], colour, underline);
  }
  // Ends the clip set before the loop, so that the next item is not cut to this box.
  pdf::unclip(pdf);
}

void rdDrawImage(const BandDraw& at, const ReportItem& item, const ItemBox& box) {
  pdf::PdfDoc& pdf = at.pdf;
  const auto [xPt, wPt, top, hMm] = box;
  const double pageH = at.pageH;
  // Unknown placeholders vanish here even in a preview, unlike in texts; a path left empty draws
  // nothing.
  std::string path = substitute(getProp(item, rprop::kPath), at.page, at.pages, false, at.vars);
  if (path.empty()) return;
  path = resolveUnder(at.run.programDir, path);
  const auto [iw, ih] = pdf::imageSize(pdf, path);
  const double yPt = (pageH - top - hMm) * kDrawK, hPt = hMm * kDrawK;
  if (iw <= 0 || ih <= 0) {
    pdf::rect(pdf, xPt, yPt, wPt, hPt, pdf::PdfRgb{0.7, 0.7, 0.7}, std::nullopt, 0.5, 0);
    return;
  }
  const std::string mode = getProp(item, rprop::kMode);
  if (mode == "etirer") {
    pdf::image(pdf, path, xPt, yPt, wPt, hPt);
    return;
  }
  double dw = 0, dh = 0;
  if (mode == "centre") {
    // Each side takes 0.75 pt per unit of the picture's size, capped by the box: 200 x 100 becomes
    // 150 x 75 pt where there is room.
    dw = std::min(wPt, static_cast<double>(iw) * 0.75);
    dh = std::min(hPt, static_cast<double>(ih) * 0.75);
  } else {
    // For every other mode, the smaller ratio keeps the proportions and fits both sides, enlarging
    // small pictures too: 200 x 100 in a box of 100 x 100 pt is scaled by 0.5 to 100 x 50.
    const double s = std::min(wPt / static_cast<double>(iw), hPt / static_cast<double>(ih));
    dw = static_cast<double>(iw) * s;
    dh = static_cast<double>(ih) * s;
  }
  pdf::image(pdf, path, xPt + (wPt - dw) / 2, yPt + (hPt - dh) / 2, dw, dh);
}

}  // namespace

std::string resolveUnder(const std::string& base, const std::string& path) {
  if (base.empty() || (!path.empty() && path[0] == '/')) return path;
  // The path is worked out on its text alone, so the file need not exist: "img/../logo.png" under
  // "/app" gives "/app/logo.png".
  return (std::filesystem::path(base) / path).lexically_normal().string();
}

void drawItem(const BandDraw& at, const ReportItem& item, const ItemPlace& place) {
  pdf::PdfDoc& pdf = at.pdf;
  const double pageH = at.pageH;
  const ItemBox box{(marginLeft(*at.run.design) + item.x) * kDrawK, item.w * kDrawK, place.bandY + item.y + place.shift,
                    item.h};
  const auto [xPt, wPt, top, hMm] = box;
  // Only texts are told that the band grows; the other kinds keep their design height, and an
  // unknown kind draws nothing.
  if (item.kind == "texte") {
    rdDrawText(at, item, box, place.extensible);
  } else if (item.kind == "rectangle") {
    pdf::rect(pdf, xPt, (pageH - top - hMm) * kDrawK, wPt, hMm * kDrawK, rdItemColor(item, rprop::kBorder),
              rdItemColor(item, rprop::kBackground), fnum(propView(item, rprop::kThickness), 0.5),
              fnum(propView(item, rprop::kRadius), 0) * kDrawK);
  } else if (item.kind == "ligne") {
    pdf::line(pdf, xPt, (pageH - top) * kDrawK, xPt + wPt, (pageH - top - hMm) * kDrawK,
              fnum(propView(item, rprop::kThickness), 0.5),
              rdItemColor(item, rprop::kColour).value_or(pdf::PdfRgb{0, 0, 0}),
              isTrueProp(propView(item, rprop::kDashed)));
  } else if (item.kind == "image") {
    rdDrawImage(at, item, box);
  }
}

void drawBand(const BandDraw& at, const ReportBand& band, double y, double h) {
  const ReportDesign& design = *at.run.design;
  // Painted before the items, which would otherwise be covered, and over the grown height h.
  if (const auto fill = rgbOf(propView(band, rprop::kBackground)))
    pdf::rect(at.pdf, marginLeft(design) * kDrawK, (at.pageH - y - h) * kDrawK, bandWidth(design) * kDrawK, h * kDrawK,
              std::nullopt, fill, 0.5, 0);
  const bool extensible = isTrueProp(propView(band, rprop::kGrows));
  const auto [growth, threshold] = growthOf(band, at.page, at.pages, at.run.sampleMode, at.vars);
  for (const ReportItemP& item : band.items) {
    // An item starting at or below the threshold moves by the whole growth. If a text at y 0,
    // height 5, needs 9, growth is 4 and the threshold 5: an item at y 5 moves to 9, one at y 2
    // stays. The 0.01 absorbs rounding.
    const double shift = growth > 0 && item->y >= threshold - 0.01 ? growth : 0;
    drawItem(at, *item, ItemPlace{y, shift, extensible});
  }
}

std::shared_ptr<pdf::PdfDoc> render(ReportRun& run) {
  // A run without rows still gets one page, which shows its header and footer and makes
  // pages.back() valid below.
  if (run.pages.empty()) startPage(run);
  if (!run.finished) {
    // startPage gives a page its footer only when the next page begins, so the last page receives
    // its own here.
    run.pages.back().footer = run.footer;
    run.finished = true;
  }
  const auto [w, h] = pageSize(*run.design);
  auto doc = pdf::newPdf(run.design->name);
  const int64_t n = pageCount(run);
  const double top = marginTop(*run.design);
  const double bottom = marginBottom(*run.design);
  for (int64_t i = 1; i <= n; ++i) {
    const ReportPage& page = run.pages[static_cast<size_t>(i - 1)];
    pdf::addPage(*doc, w * kDrawK, h * kDrawK);
    if (const ReportBandP& band = page.header.band) {
      const double g = growthOf(*band, i, n, run.sampleMode, page.header.vars).first;
      drawBand(BandDraw{*doc, run, i, n, h, page.header.vars}, *band, top, band->height + g);
    }
    for (const PlacedRow& row : page.rows) drawBand(BandDraw{*doc, run, i, n, h, row.vars}, *row.band, row.y, row.h);
    if (const ReportBandP& band = page.footer.band) {
      const double fh = band->height + growthOf(*band, i, n, run.sampleMode, page.footer.vars).first;
      // The footer's bottom edge rests on the bottom margin, so growth raises its top: on a page
      // of 297 mm with a margin of 10, a footer of 15 starts at 272.
      drawBand(BandDraw{*doc, run, i, n, h, page.footer.vars}, *band, h - bottom - fh, fh);
    }
  }
  return doc;
}

std::string finish(ReportRun& run) {
  auto doc = render(run);
  pdf::save(*doc, run.pdfPath);
  run.saved = true;
  // Assigned rather than appended: each call renders a new document, so repeated calls do not pile
  // up old errors.
  run.imageErrors = doc->imageErrors;
  return run.pdfPath;
}

}  // namespace varno
