/*
 * Draws a sample text through SDL_ttf into a texture that is kept between frames and rebuilt only
 * when the path, size or sample changes. Each preview that tries to load a font enters a shared
 * list, through which releaseFontPreviews finds the textures made by a renderer about to go.
 */
#include "gui/controls/font_preview.h"

#include <algorithm>
#include <vector>

#include "gui/core/font_file.h"
#include "gui/sdl3.h"

namespace kbgui {

const char* const fontPreviewHint = "(aperçu réel indisponible : la boîte à outils n'a pas le rendu TrueType)";

FontPreview::FontPreview(const std::string& p, double s, bool u, const std::string& text)
    : Control(""), path(p), size(s), underline(u), sample(text) {}

std::shared_ptr<FontPreview> newFontPreview(const std::string& path, double size, bool underline,
                                            const std::string& sample) {
  return std::make_shared<FontPreview>(path, size, underline, sample);
}

namespace {

// The previews that hold a font or a texture; read and written under the
// UI lock, on the UI thread. Weak: a preview dropped by everyone goes.
std::vector<std::weak_ptr<Control>>& previewsHolding() {
  // Allocated once and never deleted, so it outlives other static objects at exit.
  static auto* list = new std::vector<std::weak_ptr<Control>>();
  return *list;
}

}  // namespace

void releaseFontPreviews(SDL_Renderer* renderer) {
  auto& list = previewsHolding();
  std::vector<std::weak_ptr<Control>> kept;
  for (const auto& weak : list) {
    std::shared_ptr<Control> c = weak.lock();
    // The cast holds because draw is the one place that adds entries, and it adds its own
    // FontPreview.
    auto* preview = static_cast<FontPreview*>(c.get());
    if (!preview || (!preview->font && !preview->texture)) continue;
    if (preview->textureRenderer == renderer) {
      preview->releaseResources();
      continue;
    }
    kept.push_back(weak);
  }
  list = std::move(kept);
}

Size FontPreview::preferredSize(Drawing&, const Theme&) { return {300, 90}; }

void FontPreview::releaseResources() {
  if (texture) SDL_DestroyTexture(texture);
  if (font) TTF_CloseFont(font);
  texture = nullptr;
  font = nullptr;
  textureSize = {};
  textureRenderer = nullptr;
  // A key built by draw contains two bars and so never equals the empty string: the next draw is
  // sure to rebuild.
  cacheKey.clear();
}

void FontPreview::draw(Drawing& d, const Theme& theme) {
  d.fillRoundRect(rect, theme.border, theme.fieldRadius);
  d.fillRoundRect(shrink(rect, 1), theme.field, theme.fieldRadius - 1);
  d.pushClip(shrink(rect, 2));
  const std::string key = path + "|" + formatNumber(size) + "|" + sample;
  if (key != cacheKey) {
    releaseResources();
    // Stored before the attempt, so a font that fails to open is not tried again on every frame,
    // only once the key changes.
    cacheKey = key;
    if (!path.empty()) {
      auto self = weak_from_this();
      auto& list = previewsHolding();
      bool listed = std::any_of(list.begin(), list.end(), [&](const std::weak_ptr<Control>& w) {
        // Two weak pointers name the same object when neither orders before the other; this needs
        // no lock() and works for expired entries too.
        return !w.owner_before(self) && !self.owner_before(w);
      });
      if (!listed) list.push_back(self);
      textureRenderer = d.renderer;
      font = openFontFile(path, static_cast<float>(size));
      if (font) {
        SDL_Color fg{theme.text.r, theme.text.g, theme.text.b, 255};
        SDL_Surface* surface = TTF_RenderText_Blended(font, sample.data(), sample.size(), fg);
        if (surface) {
          texture = SDL_CreateTextureFromSurface(d.renderer, surface);
          SDL_DestroySurface(surface);
          float tw = 0, th = 0;
          if (texture && SDL_GetTextureSize(texture, &tw, &th)) textureSize = {tw, th};
        }
      }
    }
  }
  if (texture) {
    const double tw = textureSize.w, th = textureSize.h;
    // Centred, but never less than 8 pixels in: a 400 pixel texture in a 300 pixel view would
    // start at -50, so it starts at 8 and the clip cuts its right end.
    const double tx = rect.x + std::max((rect.w - tw) / 2, 8.0);
    const double ty = rect.y + (rect.h - th) / 2;
    d.drawTexture(texture, {tx, ty, tw, th});
    if (underline) {
      d.fillRect({tx, ty + 0.9 * th, std::min(tw, rect.w - 16), std::max(size / 14, 1.0)}, theme.text);
    }
  } else {
    d.textIn(rect, sample, theme.text, TextAlign::Center, 0);
    d.textIn({rect.x, rect.y + rect.h - 22, rect.w, 20}, fontPreviewHint, theme.secondary, TextAlign::Center, 0);
  }
  d.popClip();
}

}  // namespace kbgui
