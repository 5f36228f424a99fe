#include "gui/controls/image.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "gui/controls/bmp_file.h"

namespace kbgui {

namespace {

// Every Image that made a texture, so that a renderer's end can reach them
// wherever they are now (another window, or out of every tree). Touched
// only on the UI thread under the GUI lock; expired entries are dropped
// as the list is walked.
std::vector<std::weak_ptr<Control>>& texturedImages() {
  static auto* list = new std::vector<std::weak_ptr<Control>>();  // outlives static destructors
  return *list;
}

}  // namespace

Image::Image(const std::string& path_, ImageFit fit_) : Control(std::string()), fit(fit_) { setValueText(path_); }

std::shared_ptr<Image> newImage(const std::string& path, ImageFit fit) { return std::make_shared<Image>(path, fit); }

std::string Image::typeName() { return "Image"; }
std::string Image::valueText() { return path; }
// The same path given again is read again when the file was rewritten.
void Image::setValueText(const std::string& s) {
  path = s;
  file = probeBmp(s);
}

Size Image::preferredSize(Drawing&, const Theme&) {
  // The header's size is known before the first draw reads the pixels.
  if (file.problem == BmpProblem::None) return Size{file.width, file.height};
  return texture ? Size{naturalWidth, naturalHeight} : Size{120, 90};
}

bool Image::mustLoad(const Drawing& d) const {
  // A texture of another renderer (the Image moved to another window) is
  // of no use here: the file is loaded again on this one.
  return path != loadedPath || !file.sameFileAs(loadedFile) || (texture && textureRenderer != d.renderer);
}

void Image::load(Drawing& d) {
  if (texture) SDL_DestroyTexture(texture);
  texture = nullptr;
  textureRenderer = nullptr;
  loadedPath = path;
  loadedFile = file;
  // A failed load is not retried until the path or the file changes.
  if (path.empty()) return;
  // The path comes from a program or a form file: never a FIFO or a device
  // opened on the UI thread.
  SDL_Surface* surface = loadRegularBmp(path);
  if (surface) {
    texture = SDL_CreateTextureFromSurface(d.renderer, surface);
    SDL_DestroySurface(surface);
  }
  if (!texture) {
    // The placeholder alone would say nothing of why. A file the header
    // probe already refused was reported by whoever gave the path.
    if (file.problem == BmpProblem::None)
      std::fprintf(stderr, "kbgui: image « %s » illisible : %s\n", path.c_str(), SDL_GetError());
    return;
  }
  textureRenderer = d.renderer;
  float w = 0, h = 0;
  SDL_GetTextureSize(texture, &w, &h);
  naturalWidth = w;
  naturalHeight = h;
  if (std::weak_ptr<Control> self = weak_from_this(); !self.expired()) {
    auto& list = texturedImages();
    std::erase_if(list, [](const std::weak_ptr<Control>& w) { return w.expired(); });
    const bool listed = std::any_of(list.begin(), list.end(),
                                    [&](const auto& w) { return !w.owner_before(self) && !self.owner_before(w); });
    if (!listed) list.push_back(std::move(self));
  }
}

Rect Image::destination(const Rect& r) const {
  double w = naturalWidth, h = naturalHeight;
  switch (fit) {
    case ImageFit::FitStretch: return r;
    case ImageFit::FitContain: {
      const double s = std::min(r.w / (w > 1 ? w : 1), r.h / (h > 1 ? h : 1));
      w *= s;
      h *= s;
      break;
    }
    default: break;
  }
  return {r.x + (r.w - w) * 0.5, r.y + (r.h - h) * 0.5, w, h};
}

void Image::draw(Drawing& d, const Theme& theme) {
  if (mustLoad(d)) load(d);
  const Rect& r = rect;
  if (backgroundColor) d.fillRect(r, *backgroundColor);
  if (texture) {
    d.pushClip(r);
    d.drawTexture(texture, destination(r));
    d.popClip();
    return;
  }
  d.strokeRect(r, theme.border, 1);
  d.line(r.x, r.y, r.x + r.w, r.y + r.h, theme.border, 1);
  d.line(r.x + r.w, r.y, r.x, r.y + r.h, theme.border, 1);
}

void releaseImageTextures(SDL_Renderer* renderer) {
  auto& list = texturedImages();
  std::vector<std::weak_ptr<Control>> kept;
  for (const auto& weak : list) {
    std::shared_ptr<Control> c = weak.lock();
    auto* image = static_cast<Image*>(c.get());
    if (!image || !image->texture) continue;
    if (image->textureRenderer == renderer) {
      SDL_DestroyTexture(image->texture);
      image->texture = nullptr;
      image->textureRenderer = nullptr;
      image->loadedPath.clear();  // loads again wherever it is drawn next
      continue;
    }
    kept.push_back(weak);
  }
  list = std::move(kept);
}

}  // namespace kbgui
