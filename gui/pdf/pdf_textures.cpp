// The texture cache and the request queue rules of a PDF viewer.
#include "gui/pdf/pdf_textures.h"

#include <algorithm>
#include <cmath>

#include "gui/pdf/pdf_render.h"

namespace kbgui::pdf {

std::string textureKey(std::int64_t generation, std::int64_t page, std::int64_t width) {
  return std::to_string(generation) + "/" + std::to_string(page) + "/" + std::to_string(width);
}

TextureSize textureSizeFor(double rw, double rh) {
  if (!std::isfinite(rw) || rw < 1) rw = 1;
  if (!std::isfinite(rh) || rh < 1) rh = 1;
  double w = std::round(std::min(rw, static_cast<double>(kMaxPageTextureWidth)));
  double h = std::round(rh * w / std::max(rw, 1.0));
  double scale = 1.0;
  const double side = static_cast<double>(kMaxTextureSide);
  if (w > side) scale = std::min(scale, side / w);
  if (h > side) scale = std::min(scale, side / h);
  const double area = static_cast<double>(kMaxTexturePixels);
  if (w * h * scale * scale > area) scale = std::min(scale, std::sqrt(area / (w * h)));
  if (scale < 1.0) {
    // Down, so that rounding never takes a side back over its bound (the
    // small allowance keeps 8192.0 from landing on 8191.999...).
    w = std::floor(w * scale + 1e-6);
    h = std::floor(h * scale + 1e-6);
  }
  TextureSize out;
  out.width = std::max<std::int64_t>(1, static_cast<std::int64_t>(w));
  out.height = std::max<std::int64_t>(1, static_cast<std::int64_t>(h));
  return out;
}

namespace {

bool isThumbnail(std::int64_t width) { return width <= kThumbnailWidth; }

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

SDL_Texture* textureFor(PdfViewer& viewer, std::int64_t page, std::int64_t width,
                        std::int64_t height) {
  const std::string key = textureKey(viewer.generation, page, width);
  auto& textures = viewer.textures;
  for (auto it = textures.begin(); it != textures.end(); ++it) {
    if (it->key != key) continue;
    PageTexture hit = *it;
    textures.erase(it);
    textures.push_back(hit);
    return hit.texture;
  }

  std::lock_guard<std::mutex> hold(viewerLock());
  if (viewer.failedKeys.count(key)) return nullptr;
  bool queued = viewer.renderingKey == key;
  auto& requests = viewer.requests;
  for (std::size_t i = requests.size(); i-- > 0;) {
    const RenderRequest& r = requests[i];
    if (r.key == key) {
      queued = true;
    } else if (r.page == page && isThumbnail(r.width) == isThumbnail(width)) {
      requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (!queued) {
    RenderRequest request{key, viewer.generation, page, width, height};
    if (isThumbnail(width)) {
      requests.push_back(std::move(request));
    } else {
      requests.insert(requests.begin(), std::move(request));
    }
  }
  return nullptr;
}

SDL_Texture* anyTextureOf(PdfViewer& viewer, std::int64_t page) {
  const std::string prefix =
      std::to_string(viewer.generation) + "/" + std::to_string(page) + "/";
  for (const PageTexture& t : viewer.textures) {
    if (startsWith(t.key, prefix)) return t.texture;
  }
  return nullptr;
}

void dropTextures(PdfViewer& viewer) {
  for (PageTexture& t : viewer.textures) {
    if (t.texture) SDL_DestroyTexture(t.texture);
  }
  viewer.textures.clear();
}

void pump(PdfViewer& viewer, Drawing& d) {
  if (viewer.structureChanged) {
    dropTextures(viewer);
    viewer.structureChanged = false;
  }
  std::vector<RenderResult> results;
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    results.swap(viewer.results);
  }
  const std::string prefix = std::to_string(viewer.generation) + "/";
  std::vector<std::string> failed;
  for (RenderResult& r : results) {
    if (!startsWith(r.key, prefix) || r.pixels.empty()) continue;
    SDL_Texture* tex =
        SDL_CreateTexture(d.renderer, kPageTextureFormat, kTextureAccessStatic,
                          static_cast<int>(r.width), static_cast<int>(r.height));
    if (!tex) {
      failed.push_back(r.key);
      continue;
    }
    SDL_UpdateTexture(tex, nullptr, r.pixels.data(), static_cast<int>(r.stride));
    viewer.textures.push_back({r.key, tex, r.width, r.height});
  }
  if (!failed.empty()) {
    std::lock_guard<std::mutex> hold(viewerLock());
    for (auto& key : failed) viewer.failedKeys.insert(std::move(key));
  }
  while (viewer.textures.size() > kTexturesPerViewer) {
    if (viewer.textures.front().texture) SDL_DestroyTexture(viewer.textures.front().texture);
    viewer.textures.erase(viewer.textures.begin());
  }
}

}  // namespace kbgui::pdf
