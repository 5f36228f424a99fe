// Drawing the items of a report design on the designer canvas as they
// print: texts broken by the report's own line breaker and placed with the
// PDF font metrics, drawn with the TrueType family nearest the PDF font;
// rectangles, lines and pictures in the report's units.
//
// Invariants:
// - The costly parts come from the canvas's caches: fonts per (family,
//   style, pixel size), text lines per (font, pixel size, text) as white
//   textures tinted when drawn, pictures per resolved path. A redraw of an
//   unchanged design opens no file, decodes nothing and renders no line.
// - Failures are cached too (a nil font, a nil texture), so a font, a line
//   or a picture that cannot be made is not tried again at every frame.
// - The text cache is emptied wholesale at kTextCacheEntries entries or
//   before an entry that would pass kTextCacheBytes.
// - Pixel sizes saturate and stay within [4, kMaxFontPx] whatever the size
//   property holds.
// - Only fontFor, drawTtf and imageFor call SDL and SDL_ttf themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "studio/reportdesigner/canvas.h"

namespace varno {

constexpr double kPtPerMmScreen = 2.834645669291339;
constexpr std::size_t kTextCacheEntries = 2001;
constexpr std::size_t kTextCacheBytes = std::size_t{48} << 20;
constexpr int kMaxFontPx = 1024;

// Pixels per point at the canvas's zoom.
inline double pixelsPerPoint(const ReportCanvas& c) { return c.zoom / kPtPerMmScreen; }

// 0 Sans, 1 "times", 2 "courier": the family test is exact.
int fontFamilyNumber(const std::string& family);
std::vector<std::string> fontFiles(const std::string& family, int style);
std::int64_t fontKey(const std::string& family, int style, int px);
// floor(size x P), saturated, within [4, kMaxFontPx].
int fontPixels(double sizePt, double pixelsPerPt);

kbgui::TTF_Font* fontFor(ReportCanvas& c, const kbgui::Theme& theme, const std::string& family, int style, int px);
std::pair<double, double> drawTtf(ReportCanvas& c, kbgui::Drawing& d, kbgui::TTF_Font* font, const std::string& key,
                                  kbgui::Color colour, double x, double y, const std::string& text);
CachedTexture imageFor(ReportCanvas& c, kbgui::Drawing& d, const std::string& path);

void drawText(ReportCanvas& c, kbgui::Drawing& d, const kbgui::Theme& theme, const ReportItem& item,
              const kbgui::Rect& r);
void drawItem(ReportCanvas& c, kbgui::Drawing& d, const kbgui::Theme& theme, const ReportBand& band,
              const ReportItem& item);

// The destination of a picture of iw x ih pixels in r by mode ("etirer",
// "centre", anything else fits).
kbgui::Rect pictureRect(const kbgui::Rect& r, double iw, double ih, const std::string& mode, double pixelsPerPt);
// The placeholder label of a picture: "image" for an empty chemin, else its
// last path component as written.
std::string pictureLabel(const std::string& chemin);

}  // namespace varno
