// The Markdown view's eight fonts: regular, bold, italic, bold italic, a
// monospaced font for code and three bold heading sizes, opened from the
// theme's font list (code from `monoFonts`), with one cache of rendered
// text textures per font.
//
// When no TrueType file opens, every slot falls back to the drawing's
// bitmap text: measured by the drawing (plus 1 px for bold styles, drawn
// twice 1 px apart) and all slots as high as its text line. Layout then
// still runs, with exact numbers, on a drawing without a renderer.
//
// UI thread only: fonts and textures belong to the window's renderer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/core/colors_themes.h"
#include "gui/core/drawing.h"

namespace kbgui::markdown {

// A text style is the index of its font slot.
enum MdStyle : std::uint8_t {
  styleRegular = 0,
  styleBold = 1,
  styleItalic = 2,
  styleBoldItalic = 3,
  styleMono = 4,
  styleHeading1 = 5,
  styleHeading2 = 6,
  styleHeading3 = 7,
};
inline constexpr int kStyleCount = 8;

// Styles the fallback draws twice, 1 px apart, and measures 1 px wider.
bool isBoldStyle(int style);

// Hashing that lets a map keyed by std::string be searched with a
// string_view, without building a string for each look-up.
struct MdTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One rendered text in white, tinted when drawn.
struct MdCachedText {
  SDL_Texture* texture = nullptr;
  double width = 0;
  double height = 0;
};

// The fonts of one view and their texture caches.
//
// Invariants: `fontKey` names the theme the slots were opened for (empty
// before the first ensureFonts); after ensureFonts every height is above
// 0; a cache only holds textures made for its slot's current font, and
// never more than kCacheLimit + 1 entries.
struct MdFonts {
  static constexpr std::size_t kCacheLimit = 1501;  // a new text past this empties the cache
  // Measured widths of short texts per slot: a document repeats its words,
  // and shaping a word costs far more than finding it again.
  static constexpr std::size_t kWidthCacheLimit = 8192;
  static constexpr std::size_t kWidthCacheMaxBytes = 48;

  std::string fontKey;
  std::array<double, kStyleCount> fontHeights{};
  std::array<TTF_Font*, kStyleCount> fonts{};
  std::array<std::unordered_map<std::string, MdCachedText>, kStyleCount> textCaches;
  // The width of a space per slot, measured at first use after
  // ensureFonts (layout asks for it around every word); below 0: unknown.
  std::array<double, kStyleCount> spaceWidths{-1, -1, -1, -1, -1, -1, -1, -1};
  std::array<std::unordered_map<std::string, double, MdTextHash, std::equal_to<>>, kStyleCount> widthCaches;

  MdFonts() = default;
  MdFonts(const MdFonts&) = delete;
  MdFonts& operator=(const MdFonts&) = delete;
  ~MdFonts();

  // Closes the fonts and destroys the textures (they die with the view).
  void release();
};

// The monospaced font candidates, first the toolkit's own copy in the
// resource folder (KBGUI_PATH, else the executable's folder).
std::vector<std::string> monoFonts();

// Makes the slots match the theme. True when they were reopened, so the
// caller must lay its document out again.
bool ensureFonts(MdFonts& f, Drawing& d, const Theme& theme);

double measure(MdFonts& f, Drawing& d, int style, std::string_view text);
// The width of a space for the style (italic and mono use the regular
// space, bold italic the bold one).
double spaceW(MdFonts& f, Drawing& d, int style);
void drawText(MdFonts& f, Drawing& d, int style, const std::string& text, Color colour, double x, double y);

}  // namespace kbgui::markdown
