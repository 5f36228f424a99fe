/*
 * Opens one font per text style and uses them to measure and draw text, falling back to Drawing's
 * own text calls for a style whose font is missing. ensureFonts rebuilds the slots when the
 * theme's font settings change; measure, spaceW and drawText then index fonts, heights and caches
 * by the same style number. Widths and rendered textures are cached separately, and both are
 * dropped on a rebuild because they depend on the opened fonts.
 */
#include "gui/controls/markdown/markdown_fonts.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/kb_assert.h"
#include "gui/core/font_file.h"
#include "base/dynlib.h"
#include "base/paths.h"
#include "gui/core/control.h"

namespace kbgui::markdown {

namespace {

// Where each slot's font comes from.
struct SlotSpec {
  bool mono;
  TTF_FontStyleFlags style;
  double sizeFactor;  // of the theme's font size
};

// Indexed by style number, so the rows must stay in the order of the style constants. At a theme
// size of 20, heading 1 opens at 20 * 1.42 = 28.4.
constexpr SlotSpec kSlots[kStyleCount] = {
    {false, TTF_STYLE_NORMAL, 1.0},                   // regular
    {false, TTF_STYLE_BOLD, 1.0},                     // bold
    {false, TTF_STYLE_ITALIC, 1.0},                   // italic
    {false, TTF_STYLE_BOLD | TTF_STYLE_ITALIC, 1.0},  // bold italic
    {true, TTF_STYLE_NORMAL, 0.93},                   // mono
    {false, TTF_STYLE_BOLD, 1.42},                    // heading 1
    {false, TTF_STYLE_BOLD, 1.2},                     // heading 2
    {false, TTF_STYLE_BOLD, 1.06},                    // heading 3 to 6
};

bool isFile(const std::string& path) {
  // The error_code overload makes a missing or unreadable path count as no file instead of
  // throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string firstFile(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    if (isFile(p)) return p;
  }
  return {};
}

// The toolkit's resource folder: KBGUI_PATH when it names a folder, else
// the folder of the running executable (never the working directory,
// which a user can choose).
std::string resourceFolder() { return varno::libraryFolder().value_or(""); }

// The cache owns its textures, so they are destroyed before the map forgets them. References and
// iterators into the cache are invalid afterwards.
void emptyCache(std::unordered_map<std::string, MdCachedText>& cache) {
  for (auto& [text, entry] : cache) {
    if (entry.texture) SDL_DestroyTexture(entry.texture);
  }
  cache.clear();
}

}  // namespace

bool isBoldStyle(int style) {
  return style == styleBold || style == styleBoldItalic || style == styleHeading1 || style == styleHeading2 ||
         style == styleHeading3;
}

MdFonts::~MdFonts() {
  // Nothing is released here: by the time a view goes (with its closed
  // window, or at the end of the process), SDL or the renderer that owns
  // the textures may be gone. `release` is for owners that know both are
  // still alive.
}

// Nulling each slot makes a second call harmless and sends measure and drawText to their fallback.
// fontKey is kept, so ensureFonts reopens nothing until the key changes.
void MdFonts::release() {
  for (int s = 0; s < kStyleCount; ++s) {
    emptyCache(textCaches[s]);
    if (fonts[s]) TTF_CloseFont(fonts[s]);
    fonts[s] = nullptr;
  }
}

// Candidates in order of preference: the first that exists wins, so the toolkit's own copy comes
// ahead of system fonts.
std::vector<std::string> monoFonts() {
  return {
      resourceFolder() + "/ttf/DejaVuSansMono.ttf",
      "/System/Library/Fonts/SFNSMono.ttf",
      "/System/Library/Fonts/Menlo.ttc",
      "/System/Library/Fonts/Monaco.ttf",
      "C:/Windows/Fonts/CascadiaMono.ttf",
      "C:/Windows/Fonts/consola.ttf",
      "C:/Windows/Fonts/cour.ttf",
      "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
      "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
      "/usr/share/fonts/dejavu-sans-mono-fonts/DejaVuSansMono.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
      "/usr/share/fonts/noto/NotoSansMono-Regular.ttf",
      "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",
  };
}

// Returns true only when the fonts were rebuilt, which tells the caller that earlier measurements
// no longer hold. The key joins every theme value that counts as a change; a new setting that
// affects fonts must be added to it.
bool ensureFonts(MdFonts& f, Drawing& d, const Theme& theme) {
  std::string key = theme.name + "|" + formatNumber(theme.fontSize) + "|" + formatNumber(theme.bitmapScale) + "|";
  for (std::size_t i = 0; i < theme.fonts.size(); ++i) {
    if (i > 0) key += ";";
    key += theme.fonts[i];
  }
  if (key == f.fontKey) return false;

  f.fontKey = std::move(key);
  f.fontHeights.fill(0);
  // -1 marks a space width as not yet measured; spaceW fills it on first use.
  f.spaceWidths.fill(-1);
  for (auto& cache : f.widthCaches) cache.clear();
  // Must run before the slots are refilled, or the old fonts and their textures would leak.
  f.release();

  const std::string textPath = firstFile(theme.fonts);
  std::string monoPath = firstFile(monoFonts());
  if (monoPath.empty()) monoPath = textPath;

  // Without a text font all slots stay null, the mono one included, even if a mono file was found.
  if (!textPath.empty()) {
    for (int s = 0; s < kStyleCount; ++s) {
      const SlotSpec& spec = kSlots[s];
      const std::string& path = spec.mono ? monoPath : textPath;
      TTF_Font* font = openFontFile(path, static_cast<float>(theme.fontSize * spec.sizeFactor));
      // A failed open leaves this slot null with height 0, which the loop below replaces by
      // Drawing's text height.
      if (!font) continue;
      if (spec.style != TTF_STYLE_NORMAL) TTF_SetFontStyle(font, spec.style);
      f.fonts[s] = font;
      f.fontHeights[s] = TTF_GetFontHeight(font);
    }
  }
  for (double& h : f.fontHeights) {
    if (!(h > 0)) h = d.textHeight();
  }
  return true;
}

// Empty text is 0 wide. Otherwise the width comes from the cache, then from the font, and from
// Drawing if the slot is null or the font call fails.
double measure(MdFonts& f, Drawing& d, int style, std::string_view text) {
  if (text.empty()) return 0;
  if (TTF_Font* font = f.fonts[style]) {
    auto& cache = f.widthCaches[style];
    const bool cacheable = text.size() <= MdFonts::kWidthCacheMaxBytes;
    if (cacheable) {
      if (auto it = cache.find(text); it != cache.end()) return it->second;
    }
    int w = 0, h = 0;
    if (TTF_GetStringSize(font, text.data(), text.size(), &w, &h)) {
      if (cacheable) {
        // A full cache is emptied outright rather than evicting single entries, which bounds its
        // size without tracking use.
        if (cache.size() >= MdFonts::kWidthCacheLimit) cache.clear();
        cache.emplace(std::string(text), w);
      }
      return w;
    }
  }
  // The extra 1 covers the second, shifted pass with which drawText imitates bold.
  return d.textWidth(std::string(text)) + (isBoldStyle(style) ? 1 : 0);
}

double spaceW(MdFonts& f, Drawing& d, int style) {
  // Italic and mono borrow the regular space and bold italic the bold one, so gaps stay even where
  // styles mix within a line. Headings measure their own.
  int spaceStyle = style;
  if (style == styleItalic || style == styleMono) spaceStyle = styleRegular;
  if (style == styleBoldItalic) spaceStyle = styleBold;
  double& w = f.spaceWidths[spaceStyle];
  if (w < 0) w = measure(f, d, spaceStyle, " ");
  return w;
}

void drawText(MdFonts& f, Drawing& d, int style, const std::string& text, Color colour, double x, double y) {
  if (text.empty() || colour.a == 0) return;
  if (f.fonts[style]) {
    auto& cache = f.textCaches[style];
    auto it = cache.find(text);
    if (it == cache.end()) {
      if (cache.size() >= MdFonts::kCacheLimit) emptyCache(cache);
      // Rendered in white so that one texture serves every colour: the colour mod below scales 255
      // to the wanted channel value. That is why the cache key is the text alone.
      SDL_Surface* surface =
          TTF_RenderText_Blended(f.fonts[style], text.data(), text.size(), SDL_Color{255, 255, 255, 255});
      if (!surface) return;
      SDL_Texture* texture = SDL_CreateTextureFromSurface(d.renderer, surface);
      // Freed before the texture check so that a failed upload doesn't leak the surface. Failures
      // draw nothing and aren't cached, so the next draw tries again.
      SDL_DestroySurface(surface);
      if (!texture) return;
      float w = 0, h = 0;
      SDL_GetTextureSize(texture, &w, &h);
      it = cache.emplace(text, MdCachedText{texture, w, h}).first;
      KB_ASSERT(cache.size() <= MdFonts::kCacheLimit + 1);
    }
    const MdCachedText& entry = it->second;
    // Set on every draw, because the shared texture keeps the colour and alpha of its last use.
    SDL_SetTextureColorMod(entry.texture, colour.r, colour.g, colour.b);
    SDL_SetTextureAlphaMod(entry.texture, colour.a);
    d.drawTexture(entry.texture, Rect{std::round(x), std::round(y), entry.width, entry.height});
    return;
  }
  // Centres Drawing's text in the slot's height, so it lines up with the layout made from
  // fontHeights.
  const double top = y + (f.fontHeights[style] - d.textHeight()) / 2;
  d.text(text, x, top, colour);
  if (isBoldStyle(style)) d.text(text, x + 1, top, colour);
}

}  // namespace kbgui::markdown
