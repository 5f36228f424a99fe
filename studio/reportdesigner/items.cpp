/*
 * Draws one report item at a time, turning its stored sizes into pixels with the canvas zoom.
 * drawItem chooses the drawing by item kind: a text goes on to drawText, which breaks it into
 * lines and places each one, and a picture goes through imageFor and pictureRect. fontFor, drawTtf
 * and imageFor look in the caches held by ReportCanvas first and fill them on a miss, failures
 * included. The texture caches hold raw SDL pointers, so an entry's texture has to be destroyed
 * before the entry is dropped.
 */
#include "studio/reportdesigner/items.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "gui/core/font_file.h"
#include "gui/core/numeric.h"
#include "reports/etats/line_breaking.h"
#include "reports/etats/report_draw.h"
#include "reports/design_props.h"
#include "pictures/imagedecode.h"
#include "reports/pdfwriter.h"

namespace varno {

using kbgui::Color;
using kbgui::Drawing;
using kbgui::Rect;
using kbgui::Theme;

namespace {

constexpr Color kItWhite{255, 255, 255, 255};
constexpr Color kItBlack{0, 0, 0, 255};
constexpr Color kItFrame{200, 205, 215, 255};
constexpr Color kItPlaceholder{170, 175, 185, 255};
constexpr Color kItPlaceholderText{120, 125, 135, 255};

bool itIsFile(const std::string& path) {
  // The error_code form makes a path that cannot be examined read as "no file" instead of throwing
  // in the middle of a draw.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The width of a report line in the PDF writer's metrics: the same lines
// are placed with these numbers on paper.
double itStrokeWidth(const ReportItem& item, double p) {
  // The floor of one pixel keeps thin lines visible when zoomed out: at p = 1 the default 0.5 pt
  // would be half a pixel and is drawn as 1, while at p = 4 it is drawn as 2.
  return std::max(fnum(getProp(item, rprop::kThickness), 0.5) * p, 1.0);
}

// The map does not own its textures, so they are destroyed before it is cleared. Every iterator or
// reference into textCache is invalid afterwards, and the byte count restarts with it.
void itClearTexts(ReportCanvas& c) {
  for (auto& [key, entry] : c.textCache)
    if (entry.texture) kbgui::SDL_DestroyTexture(entry.texture);
  c.textCache.clear();
  c.textCacheBytes = 0;
}

}  // namespace

// --- Fonts ----------------------------------------------------------------------------

int fontFamilyNumber(const std::string& family) {
  if (family == "times") return 1;
  if (family == "courier") return 2;
  return 0;
}

// Lists candidate paths in order of preference without checking that they exist; fontFor does
// that. The family number picks the row and the style the column, with 1 for bold, 2 for italic
// and 3 for both. "times" with style 3 gives LiberationSerif-BoldItalic.ttf in two folders, then
// Times New Roman Bold Italic.ttf, timesbi.ttf and DejaVuSerif-BoldItalic.ttf.
std::vector<std::string> fontFiles(const std::string& family, int style) {
  static const char* const kS[3] = {"Sans", "Serif", "Mono"};
  static const char* const kT[4] = {"Regular", "Bold", "Italic", "BoldItalic"};
  static const char* const kM[3][4] = {
      {"Arial.ttf", "Arial Bold.ttf", "Arial Italic.ttf", "Arial Bold Italic.ttf"},
      {"Times New Roman.ttf", "Times New Roman Bold.ttf", "Times New Roman Italic.ttf",
       "Times New Roman Bold Italic.ttf"},
      {"Courier New.ttf", "Courier New Bold.ttf", "Courier New Italic.ttf", "Courier New Bold Italic.ttf"}};
  static const char* const kW[3][4] = {{"arial.ttf", "arialbd.ttf", "ariali.ttf", "arialbi.ttf"},
                                       {"times.ttf", "timesbd.ttf", "timesi.ttf", "timesbi.ttf"},
                                       {"cour.ttf", "courbd.ttf", "couri.ttf", "courbi.ttf"}};
  static const char* const kD[3][4] = {
      {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"},
      {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"},
      {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
       "DejaVuSansMono-BoldOblique.ttf"}};
  const int f = fontFamilyNumber(family);
  // The clamp keeps the column inside the four-entry tables whatever style the caller passes.
  const int s = std::clamp(style, 0, 3);
  const std::string name = std::string("Liberation") + kS[f] + "-" + kT[s] + ".ttf";
  return {"/usr/share/fonts/truetype/liberation/" + name, "/usr/share/fonts/truetype/liberation2/" + name,
          std::string("/System/Library/Fonts/Supplemental/") + kM[f][s], std::string("C:/Windows/Fonts/") + kW[f][s],
          std::string("/usr/share/fonts/truetype/dejavu/") + kD[f][s]};
}

std::int64_t fontKey(const std::string& family, int style, int px) {
  return (std::int64_t{fontFamilyNumber(family)} * 4 + style) * 1000 + px;
}

// Rounds down: 11 pt at 1.3 pixels per point is 14.3 and gives 14, while 2 pt at 1 is raised to 4.
// An infinite product ends at kMaxFontPx.
int fontPixels(double sizePt, double pixelsPerPt) {
  const double px = std::floor(sizePt * pixelsPerPt);
  if (!(px >= 4)) return 4;  // NaN too
  return px >= kMaxFontPx ? kMaxFontPx : kbgui::saturatingInt(px);
}

// Returns the first candidate that both exists and opens, so a damaged file only moves the search
// on. The result may be null, and drawText then falls back to the canvas's own text drawing.
kbgui::TTF_Font* fontFor(ReportCanvas& c, const Theme& theme, const std::string& family, int style, int px) {
  const std::int64_t key = fontKey(family, style, px);
  if (auto it = c.fontCache.find(key); it != c.fontCache.end()) return it->second;
  kbgui::TTF_Font* font = nullptr;
  for (const std::string& path : fontFiles(family, style)) {
    if (!itIsFile(path)) continue;
    font = kbgui::openFontFile(path, static_cast<float>(px));
    if (font) break;
  }
  if (!font) {
    for (const std::string& path : theme.fonts) {
      if (!itIsFile(path)) continue;
      font = kbgui::openFontFile(path, static_cast<float>(px));
      if (!font) continue;
      // A theme font is one file for all styles, so bold and italic are synthesized here. The
      // style bits are those of SDL_ttf, 1 for bold and 2 for italic. The files tried above
      // already carry their style in the face and need no such call.
      kbgui::TTF_SetFontStyle(font, static_cast<kbgui::TTF_FontStyleFlags>(style));
      break;
    }
  }
  // Stored even when null: the next frame then finds the entry and skips the whole search through
  // the file system.
  c.fontCache.emplace(key, font);
  return font;
}

// Draws one line of text with its top left corner at x, y and returns its size in pixels, or zeros
// when nothing was drawn. The text is rendered only when key is not in the cache, so key has to
// change with anything that alters the glyphs; the colour is not part of it.
std::pair<double, double> drawTtf(ReportCanvas& c, Drawing& d, kbgui::TTF_Font* font, const std::string& key,
                                  Color colour, double x, double y, const std::string& text) {
  if (!font || text.empty()) return {0, 0};
  auto it = c.textCache.find(key);
  if (it == c.textCache.end()) {
    // Flushing before the insertion is harmless to the lookup above: it was the end iterator, and
    // it is assigned again once the new entry is in.
    if (c.textCache.size() >= kTextCacheEntries) itClearTexts(c);
    CachedTexture entry;
    // Rendered in white because the colour modulation below multiplies each channel: white times
    // the wanted colour gives exactly that colour, so one texture serves every colour.
    if (kbgui::SDL_Surface* surface =
            kbgui::TTF_RenderText_Blended(font, text.c_str(), text.size(), {255, 255, 255, 255})) {
      entry.texture = kbgui::SDL_CreateTextureFromSurface(d.renderer, surface);
      // The texture has its own copy of the pixels, so the surface can go at once, whether or not
      // the texture was made.
      kbgui::SDL_DestroySurface(surface);
    }
    std::size_t bytes = 0;
    if (entry.texture) {
      float w = 0, h = 0;
      kbgui::SDL_GetTextureSize(entry.texture, &w, &h);
      entry.w = w;
      entry.h = h;
      // Four bytes per pixel: a line of 400 x 20 pixels counts for 32000 bytes of the budget.
      bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
      if (c.textCacheBytes + bytes > kTextCacheBytes) itClearTexts(c);
    }
    // A line that could not be rendered (wider than the renderer allows)
    // is remembered as such until the next flush.
    c.textCacheBytes += bytes;
    it = c.textCache.emplace(key, entry).first;
  }
  const CachedTexture& cached = it->second;
  if (!cached.texture) return {0, 0};
  // Set at each draw, since the same texture may have been tinted for an item of another colour
  // just before.
  kbgui::SDL_SetTextureColorMod(cached.texture, colour.r, colour.g, colour.b);
  d.drawTexture(cached.texture, {kbgui::roundHalfAway(x), kbgui::roundHalfAway(y), cached.w, cached.h});
  return {cached.w, cached.h};
}

// --- Pictures --------------------------------------------------------------------------

CachedTexture imageFor(ReportCanvas& c, Drawing& d, const std::string& path) {
  if (auto it = c.imageCache.find(path); it != c.imageCache.end()) return it->second;
  CachedTexture entry;
  try {
    // The guarded reader: regular files only (a FIFO would block the UI
    // thread), a size bound and a pixel bound before anything is built.
    const picture::DecodedImage img = picture::decodeImageFile(path);
    // The width is limited to a quarter of INT32_MAX because the row pitch, w * 4, must fit in an
    // int; both sizes must also survive the casts below.
    if (img.width > 0 && img.height > 0 && img.width <= INT32_MAX / 4 && img.height <= INT32_MAX) {
      const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
      kbgui::SDL_Texture* tex =
          kbgui::SDL_CreateTexture(d.renderer, kbgui::SDL_PIXELFORMAT_ABGR8888, kbgui::SDL_TEXTUREACCESS_STATIC, w, h);
      if (tex) {
        kbgui::SDL_UpdateTexture(tex, nullptr, img.pixels.data(), w * 4);
        entry = {tex, static_cast<double>(w), static_cast<double>(h)};
      }
    }
  } catch (const std::exception&) {
    // A missing, unreadable or damaged picture shows the placeholder.
  }
  c.imageCache.emplace(path, entry);
  return entry;
}

// "etirer" fills r and ignores proportions. "centre" counts a picture pixel as 0.75 pt, so 100 x
// 40 pixels at p = 1 take 75 x 30, each side cut to the box separately. Any other mode scales to
// fit: 300 x 100 in a box of 120 x 60 uses the factor 0.4, giving 120 x 40 with 10 pixels left
// above and below.
Rect pictureRect(const Rect& r, double iw, double ih, const std::string& mode, double p) {
  if (mode == "etirer") return r;
  double w = 0, h = 0;
  if (mode == "centre") {
    w = std::min(iw * 0.75 * p, r.w);
    h = std::min(ih * 0.75 * p, r.h);
  } else {
    // Divides by the picture's size, so iw and ih must be above zero; imageFor creates a texture
    // only for such pictures.
    const double s = std::min(r.w / iw, r.h / ih);
    w = iw * s;
    h = ih * s;
  }
  return {r.x + (r.w - w) * 0.5, r.y + (r.h - h) * 0.5, w, h};
}

std::string pictureLabel(const std::string& chemin) {
  if (chemin.empty()) return "image";
  const auto slash = chemin.find_last_of('/');
  return slash == std::string::npos ? chemin : chemin.substr(slash + 1);
}

// --- Items ---------------------------------------------------------------------------------

void drawText(ReportCanvas& c, Drawing& d, const Theme& theme, const ReportItem& item, const Rect& r) {
  const double p = pixelsPerPoint(c);
  const std::string text = getProp(item, rprop::kText);
  const int font = textFont(item);
  const double size = textSize(item);
  const bool wrap = isTrueProp(getProp(item, rprop::kWrap));
  // The wrapping width is in points, not pixels, so the line breaks do not depend on the zoom. The
  // 2 taken off is one point of margin on each side, matching the x positions used below.
  double width = r.w / p - 2;
  if (!(width > 1)) width = 1;
  const auto lines = layoutLines(text, font, wrap, size, width);
  const double lineH = 1.2 * size * p;
  const auto n = static_cast<double>(lines.size());
  const std::string vertical = getProp(item, rprop::kVertical);
  double offset = 0;
  if (vertical == "milieu")
    offset = (r.h - n * lineH) * 0.5;
  else if (vertical == "bas")
    offset = r.h - n * lineH;
  // A text taller than its box starts at the top instead of above it. With r.h = 60 and lines of
  // 14.4, two lines in "milieu" start at 15.6, but five lines need 72, which gives -6 and so 0.
  if (!(offset > 0)) offset = 0;
  const int px = fontPixels(size, p);
  // The same numbering as the columns of fontFiles: bold adds 1 and italic adds 2.
  const int style = 2 * static_cast<int>(isTrueProp(getProp(item, rprop::kItalic))) +
                    static_cast<int>(isTrueProp(getProp(item, rprop::kBold)));
  kbgui::TTF_Font* ttf = fontFor(c, theme, getProp(item, rprop::kFont), style, px);
  const Color colour = toColor(getProp(item, rprop::kColour), kItBlack);
  const bool underline = isTrueProp(getProp(item, rprop::kUnderline));
  const std::string align = getProp(item, rprop::kAlign);
  const double fontH = ttf ? kbgui::TTF_GetFontHeight(ttf) : d.textHeight();
  d.pushClip(r);
  // Lines outside the clip draw nothing: they are skipped, so a text of a
  // million lines costs the lines that show.
  const Rect clip = d.visibleArea();
  for (size_t k = 0; k < lines.size(); ++k) {
    const double y = r.y + offset + static_cast<double>(k) * lineH;
    // y grows with k, so the first line below the clip ends the loop; lines above it are only
    // skipped, as later ones may still show.
    if (!(y < clip.y + clip.h)) break;
    if (y + lineH < clip.y) continue;
    const std::string& line = lines[k];
    // The width comes from the PDF metrics rather than from the TrueType font on screen, so
    // alignment and underline length follow the printed line even when the screen glyphs are
    // slightly wider or narrower.
    const double lw = pdf::textWidth(font, line, size) * p;
    double x = r.x + p;
    if (align == "centre")
      x = r.x + (r.w - lw) * 0.5;
    else if (align == "droite")
      x = r.x + r.w - p - lw;
    if (ttf) {
      const std::string key = std::to_string(font) + "/" + std::to_string(px) + "/" + line;
      drawTtf(c, d, ttf, key, colour, x, y + (lineH - fontH) * 0.5, line);
    } else {
      d.text(line, x, y + (lineH - fontH) * 0.5, colour);
    }
    if (underline) d.line(x, y + 0.82 * lineH, x + lw, y + 0.82 * lineH, colour, 1);
  }
  d.popClip();
}

// A kind that matches none of the branches draws nothing. For backgrounds and borders, rgbOf
// decides whether there is a colour to draw at all.
void drawItem(ReportCanvas& c, Drawing& d, const Theme& theme, const ReportBand& band, const ReportItem& item) {
  const Rect r = itemRect(c, band, item);
  const double p = pixelsPerPoint(c);
  if (item.kind == "texte") {
    if (rgbOf(getProp(item, rprop::kBackground))) d.fillRect(r, toColor(getProp(item, rprop::kBackground), kItWhite));
    if (rgbOf(getProp(item, rprop::kBorder)))
      d.strokeRect(r, toColor(getProp(item, rprop::kBorder), kItWhite), itStrokeWidth(item, p));
    else
      dashedRect(d, r, kItFrame);  // the extent of a borderless text, on screen only
    drawText(c, d, theme, item, r);
  } else if (item.kind == "rectangle") {
    // The radius is multiplied by the zoom itself, so it is in the same unit as positions and
    // sizes, whereas stroke widths are in points and use p: at zoom 4 a radius of 2 is 8 pixels.
    const double radius = fnum(getProp(item, rprop::kRadius), 0) * c.zoom;
    const std::string fill = getProp(item, rprop::kBackground), bordure = getProp(item, rprop::kBorder);
    if (rgbOf(fill)) d.fillRoundRect(r, toColor(fill, kItWhite), radius);
    if (rgbOf(bordure)) d.strokeRoundRect(r, toColor(bordure, kItWhite), radius, itStrokeWidth(item, p));
  } else if (item.kind == "ligne") {
    const Color colour = toColor(getProp(item, rprop::kColour), kItBlack);
    if (isTrueProp(getProp(item, rprop::kDashed)))
      dashedLine(d, colour, r.x, r.y, r.x + r.w, r.y + r.h);
    else
      d.line(r.x, r.y, r.x + r.w, r.y + r.h, colour, itStrokeWidth(item, p));
  } else if (item.kind == "image") {
    const std::string chemin = getProp(item, rprop::kPath);
    // The run resolves pictures the same way, so both find the same file.
    const std::string path = resolveUnder(c.programDir, chemin);
    // A path holding a brace names a variable that has a value only when the report runs, so no
    // file is looked for and the placeholder is drawn.
    if (!path.empty() && path.find('{') == std::string::npos) {
      const CachedTexture entry = imageFor(c, d, path);
      if (entry.texture) {
        d.drawTexture(entry.texture, pictureRect(r, entry.w, entry.h, getProp(item, rprop::kMode), p));
        // Leaving here keeps the placeholder below for the cases where no texture is available.
        return;
      }
    }
    d.strokeRect(r, kItPlaceholder, 1);
    d.line(r.x, r.y, r.x + r.w, r.y + r.h, kItPlaceholder, 1);
    d.line(r.x + r.w, r.y, r.x, r.y + r.h, kItPlaceholder, 1);
    d.textIn(r, pictureLabel(chemin), kItPlaceholderText, kbgui::TextAlign::Center, 0);
  }
}

}  // namespace varno
