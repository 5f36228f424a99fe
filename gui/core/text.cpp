// Fonts and text of the drawing context: choosing and loading the TrueType
// font from the theme, measuring, drawing through a cache of rendered
// textures, fitting into rectangles with an ellipsis, and SDL's 8x8 bitmap
// font when no TrueType font is available.
#include "gui/core/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "gui/core/font_file.h"
#include "gui/core/drawing.h"
#include "gui/core/numeric.h"

namespace kbgui {

// ---------------------------------------------------------------------------
// UTF-8

namespace {

// Decodes one character at s[i]; sets `next` past it.
char32_t decodeAt(const std::string& s, std::size_t i, std::size_t& next) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  int len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    next = i + 1;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    next = i + 1;
    return b0;  // begins no valid sequence
  }
  std::size_t k = i + 1;
  for (int n = 1; n < len; ++n, ++k) {
    if (k >= s.size()) {
      next = s.size();
      return 0xFFFD;  // cut short by the end of the text
    }
    if ((byte(k) & 0xC0) != 0x80) {
      next = i + 1;
      return b0;
    }
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid.
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    next = i + 1;
    return b0;
  }
  next = k;
  return cp;
}

}  // namespace

std::vector<char32_t> utf8Decode(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0, next = 0; i < s.size(); i = next) out.push_back(decodeAt(s, i, next));
  return out;
}

std::size_t utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t i = 0, next = 0; i < s.size(); i = next, ++n) decodeAt(s, i, next);
  return n;
}

// ---------------------------------------------------------------------------
// Font

namespace {

std::string decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

bool isFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void Drawing::configure(const Theme& theme) {
  std::string key = theme.name + "|" + decimal(theme.fontSize) + "|" + decimal(theme.bitmapScale);
  if (key == fontKey) return;
  fontKey = std::move(key);
  bitmapScale = (theme.bitmapScale > 1 && std::isfinite(theme.bitmapScale)) ? theme.bitmapScale : 1.0;
  clearCache();
  clearMeasures();
  if (font) TTF_CloseFont(font);
  font = nullptr;
  fontHeight = 0;
  for (const std::string& path : theme.fonts) {
    if (!isFile(path)) continue;
    TTF_Font* f = openFontFile(path, static_cast<float>(theme.fontSize));
    if (!f) continue;
    font = f;
    fontHeight = TTF_GetFontHeight(f);
    break;
  }
}

void Drawing::dispose() {
  clearCache();
  clearMeasures();
  if (font) TTF_CloseFont(font);
  font = nullptr;
}

void Drawing::clearCache() {
  flushTexts();  // held copies still name the textures
  atlas.clear();
  for (auto& [s, cached] : textCache)
    if (cached.texture) SDL_DestroyTexture(cached.texture);
  textCache.clear();
  textCacheBytes = 0;
}

void Drawing::clearMeasures() {
  widthCache.clear();
  fitCache.clear();
}

// ---------------------------------------------------------------------------
// Measuring

double Drawing::textWidth(const std::string& s) {
  if (s.empty()) return 0;
  const double bitmap = static_cast<double>(utf8Length(s)) * 8 * bitmapScale;
  if (!font) return bitmap;
  if (auto it = widthCache.find(s); it != widthCache.end()) return it->second;
  int w = 0, h = 0;
  const double width = TTF_GetStringSize(font, s.c_str(), s.size(), &w, &h) ? w : bitmap;
  if (widthCache.size() >= kWidthCacheEntries) widthCache.clear();
  widthCache.emplace(s, width);
  return width;
}

double Drawing::textHeight() const { return font ? fontHeight : 8 * bitmapScale; }

std::string Drawing::ellipsize(const std::string& s, double maxWidth) {
  if (textWidth(s) <= maxWidth) return s;
  // A width that is not a number fits no prefix; it is not kept (it would
  // never compare equal again).
  const auto fitted = fitCache.find(s);
  if (fitted != fitCache.end() && fitted->second.maxWidth == maxWidth) return fitted->second.text;
  const double dots = textWidth("...");
  std::string prefix;
  for (char32_t c : utf8Decode(s)) {
    std::string longer = prefix;
    utf8Append(longer, c);
    if (!(textWidth(longer) + dots <= maxWidth)) break;
    prefix = std::move(longer);
  }
  std::string result = prefix + "...";
  if (fitted != fitCache.end()) {
    fitted->second = {maxWidth, result};
  } else {
    if (fitCache.size() >= kWidthCacheEntries) fitCache.clear();
    fitCache.emplace(s, Fitted{maxWidth, result});
  }
  return result;
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

// The part of a rendered text to keep, in surface pixels.
struct InkBox {
  int x = 0, y = 0, w = 0, h = 0;
};

// The smallest box holding every pixel of the surface whose alpha is not 0
// (empty when there is none). A surface whose pixels cannot be read here
// (another format, no pixels) is kept whole.
InkBox inkOf(const SDL_Surface& s) {
  const InkBox whole{0, 0, s.w, s.h};
  if (s.format != SDL_PIXELFORMAT_ARGB8888 || !s.pixels || s.w <= 0 || s.h <= 0 || s.pitch < s.w * 4) return whole;
  int left = s.w, right = -1, top = s.h, bottom = -1;
  for (int y = 0; y < s.h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(s.pixels) + static_cast<std::size_t>(y) * static_cast<std::size_t>(s.pitch));
    int first = -1, last = -1;
    for (int x = 0; x < s.w; ++x) {
      if ((row[x] >> 24) == 0) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first < 0) continue;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

// A texture of the box of the surface (the whole surface when the box is).
SDL_Texture* textureOfPart(SDL_Renderer* renderer, SDL_Surface& s, const InkBox& box) {
  if (box.x == 0 && box.y == 0 && box.w == s.w && box.h == s.h) return SDL_CreateTextureFromSurface(renderer, &s);
  auto* start = static_cast<std::uint8_t*>(s.pixels) +
                static_cast<std::size_t>(box.y) * static_cast<std::size_t>(s.pitch) +
                static_cast<std::size_t>(box.x) * 4;
  SDL_Surface* part = SDL_CreateSurfaceFrom(box.w, box.h, s.format, start, s.pitch);
  if (!part) return nullptr;
  SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer, part);
  SDL_DestroySurface(part);
  return tex;
}

}  // namespace

void Drawing::text(const std::string& s, double x, double y, Color col) {
  if (clippedOut || s.empty() || col.a == 0 || !allFinite(x, y)) return;
  const double px = roundHalfAway(x), py = roundHalfAway(y);
  if (!font) {
    flushTexts();
    setColor(col);
    const double scale = bitmapScale;
    if (scale != 1) {
      // SDL scales the clip with the drawing: give it the clip at the same
      // scale while the text is drawn, then put both back.
      SDL_SetRenderScale(renderer, static_cast<float>(scale), static_cast<float>(scale));
      applyClip(scale);
      SDL_RenderDebugText(renderer, static_cast<float>(px / scale), static_cast<float>(py / scale), s.c_str());
      SDL_SetRenderScale(renderer, 1, 1);
      applyClip(1.0);
      sendClip(wantedClip);
    } else {
      sendClip(wantedClip);
      SDL_RenderDebugText(renderer, static_cast<float>(px), static_cast<float>(py), s.c_str());
    }
    return;
  }
  auto it = textCache.find(s);
  if (it == textCache.end()) {
    if (textCache.size() > kTextCacheEntries) clearCache();
    SDL_Surface* surface = TTF_RenderText_Blended(font, s.c_str(), s.size(), {255, 255, 255, 255});
    if (!surface) return;
    CachedText made;
    if (!cacheInk(*surface, made)) {
      SDL_DestroySurface(surface);
      return;
    }
    SDL_DestroySurface(surface);
    it = textCache.emplace(s, made).first;
  }
  const CachedText& cached = it->second;
  if (!cached.texture && cached.page < 0) return;  // blanks only
  HeldText held;
  held.texture = cached.texture ? cached.texture : atlas.texture(cached.page);
  held.whole = cached.texture != nullptr;
  held.src = cached.src;
  held.dst = {static_cast<float>(px + cached.dx), static_cast<float>(py + cached.dy), static_cast<float>(cached.width),
              static_cast<float>(cached.height)};
  held.color = col;
  held.clip = wantedClip;
  heldTexts.hold(held);
  if (!batchingTexts) flushTexts();
}

bool Drawing::cacheInk(SDL_Surface& surface, CachedText& made) {
  const InkBox ink = inkOf(surface);
  made.dx = ink.x;
  made.dy = ink.y;
  if (ink.w <= 0 || ink.h <= 0) return true;  // blanks: nothing to keep
  made.width = ink.w;
  made.height = ink.h;
  // Pixels of the surface that inkOf could not read are kept whole in a
  // texture of their own, as are texts too large for an atlas slot.
  const bool readable = surface.format == SDL_PIXELFORMAT_ARGB8888 && surface.pixels;
  if (readable && TextAtlas::fits(ink.w, ink.h)) {
    // A page about to be emptied may hold slots of held copies: they go out
    // first, and the texts of that page are forgotten.
    if (!atlas.hasRoom(ink.w, ink.h)) flushTexts();
    AtlasSlot slot;
    int emptied = -1;
    if (atlas.place(ink.w, ink.h, slot, emptied)) {
      if (emptied >= 0) std::erase_if(textCache, [&](const auto& e) { return e.second.page == emptied; });
      const auto* start = static_cast<const std::uint8_t*>(surface.pixels) +
                          static_cast<std::size_t>(ink.y) * static_cast<std::size_t>(surface.pitch) +
                          static_cast<std::size_t>(ink.x) * 4;
      atlas.write(slot, start, surface.pitch);
      made.page = slot.page;
      made.src = {float(slot.x), float(slot.y), float(slot.w), float(slot.h)};
      return true;
    }
  }
  SDL_Texture* tex = textureOfPart(renderer, surface, ink);
  if (!tex) return false;
  float tw = 0, th = 0;
  SDL_GetTextureSize(tex, &tw, &th);
  made.texture = tex;
  made.width = tw;
  made.height = th;
  const std::size_t bytes = static_cast<std::size_t>(tw) * static_cast<std::size_t>(th) * 4;
  if (textCacheBytes + bytes > kTextCacheBytes) clearCache();
  textCacheBytes += bytes;
  return true;
}

void Drawing::beginTextBatch() { batchingTexts = true; }

void Drawing::endTextBatch() {
  flushTexts();
  batchingTexts = false;
  // Between frames the renderer holds the drawing's clip.
  sendClip(wantedClip);
}

void Drawing::flushTexts() {
  if (heldTexts.empty()) return;
  atlas.upload();
  // Each copy as under the clip it was drawn with.
  for (const HeldText& t : heldTexts.held()) {
    clipFor(t.dst, 0, t.clip);
    SDL_SetTextureColorMod(t.texture, t.color.r, t.color.g, t.color.b);
    SDL_SetTextureAlphaMod(t.texture, t.color.a);
    SDL_RenderTexture(renderer, t.texture, t.whole ? nullptr : &t.src, &t.dst);
  }
  heldTexts.clear();
}

void Drawing::textIn(const Rect& r, const std::string& s, Color col, TextAlign align, double pad) {
  const std::string t = ellipsize(s, r.w - 2 * pad);
  const double tw = textWidth(t);
  double x;
  switch (align) {
    case TextAlign::Right: x = r.x + r.w - tw - pad; break;
    case TextAlign::Center:
      x = r.x + (r.w - tw) / 2;  // pad plays no part in centring
      break;
    default: x = r.x + pad; break;
  }
  text(t, x, r.y + (r.h - textHeight()) / 2, col);
}

}  // namespace kbgui
