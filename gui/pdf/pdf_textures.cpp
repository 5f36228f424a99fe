// The texture cache and the request queue rules of a PDF viewer.
#include "gui/pdf/pdf_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/pdf/pdf_render.h"

namespace kbgui::pdf {

// The height is left out because it follows from the page and the width. The generation comes
// first so that pump can recognise outdated results by prefix.
std::string textureKey(std::int64_t generation, std::int64_t page, std::int64_t width) {
  return std::to_string(generation) + "/" + std::to_string(page) + "/" + std::to_string(width);
}

// Non-finite or tiny sizes become 1 before any arithmetic. A 6000 x 9000 layout is first narrowed
// to 5000 x 7500; the side and area limits then apply to that.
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
  // Area shrinks with the square of the scale, hence the root: twice the allowed area needs a
  // scale of about 0.707.
  if (w * h * scale * scale > area) scale = std::min(scale, std::sqrt(area / (w * h)));
  if (scale < 1.0) {
    // Down, so that rounding never takes a side back over its bound (the
    // small allowance keeps 8192.0 from landing on 8191.999...).
    w = std::floor(w * scale + 1e-6);
    h = std::floor(h * scale + 1e-6);
  }
  TextureSize out;
  // A strip one pixel wide that is scaled down for its height floors to a width of 0; this brings
  // it back to 1.
  out.width = std::max<std::int64_t>(1, static_cast<std::int64_t>(w));
  out.height = std::max<std::int64_t>(1, static_cast<std::int64_t>(h));
  return out;
}

namespace {

bool isThumbnail(std::int64_t width) { return width <= kThumbnailWidth; }

// A string shorter than the prefix gives false, and so does an emptied key.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

SDL_Texture* textureFor(PdfViewer& viewer, std::int64_t page, std::int64_t width, std::int64_t height) {
  const std::string key = textureKey(viewer.generation, page, width);
  auto& textures = viewer.textures;
  for (auto it = textures.begin(); it != textures.end(); ++it) {
    if (it->key != key) continue;
    // Copied before the erase, which invalidates the iterator. Moving the hit to the back keeps
    // the list in order of use, which pump's eviction from the front relies on.
    PageTexture hit = *it;
    textures.erase(it);
    textures.push_back(hit);
    return hit.texture;
  }

  // The cache above belongs to the UI thread and needs no lock; everything from here on is shared
  // with the render thread.
  std::lock_guard<std::mutex> hold(viewerLock());
  if (viewer.failedKeys.count(key)) return nullptr;
  // Rendered or being rendered but not yet pumped counts as queued: asking
  // again would render the page twice.
  bool queued = viewer.renderingKey == key;
  for (const RenderResult& r : viewer.results) queued = queued || r.key == key;
  auto& requests = viewer.requests;
  // Walks backwards so that an erase shifts only entries already visited.
  for (std::size_t i = requests.size(); i-- > 0;) {
    const RenderRequest& r = requests[i];
    if (r.key == key) {
      queued = true;
    } else if (r.page == page && isThumbnail(r.width) == isThumbnail(width)) {
      // After a zoom from width 800 to 900 the page's waiting 800 request goes, while its 120 wide
      // thumbnail request stays.
      requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // Tested only after the loop, so outdated sizes are removed even when this key is already
  // waiting.
  if (queued) return nullptr;
  RenderRequest request{key, viewer.generation, page, width, height};
  if (isThumbnail(width)) {
    requests.push_back(std::move(request));
  } else {
    requests.insert(requests.begin(), std::move(request));
  }
  // viewerLock is still held here and is not recursive, so the wake-up must not take it.
  wakeRenderThread();
  return nullptr;
}

bool renderPending(PdfViewer& viewer) {
  std::lock_guard<std::mutex> hold(viewerLock());
  // All three stages are read under one lock, so a page moving from one to the next is not missed
  // between the reads.
  return !viewer.requests.empty() || !viewer.renderingKey.empty() || !viewer.results.empty();
}

void keepDrawingWhileRendering(PdfViewer& viewer, Control& drawn) {
  if (drawn.window && renderPending(viewer)) drawn.window->redrawAgain = true;
}

SDL_Texture* anyTextureOf(PdfViewer& viewer, std::int64_t page) {
  const std::string prefix = std::to_string(viewer.generation) + "/" + std::to_string(page) + "/";
  for (const PageTexture& t : viewer.textures) {
    if (startsWith(t.key, prefix)) return t.texture;
  }
  return nullptr;
}

namespace {

void destroyAll(std::vector<PageTexture>& list) {
  for (PageTexture& t : list) {
    if (t.texture) SDL_DestroyTexture(t.texture);
  }
  list.clear();
}

// A texture of that size for new pixels: a spare one when there is one
// (an edit keeps the zoom, so the new renders have the old sizes: filling
// a texture again costs a copy, making one costs fresh memory), else a new
// one, room made by destroying the oldest spare.
SDL_Texture* textureForPixels(PdfViewer& viewer, Drawing& d, std::int64_t w, std::int64_t h) {
  auto& spares = viewer.spareTextures;
  // A texture can be used only with the renderer that made it, so spares of another renderer are
  // useless here.
  if (viewer.spareRenderer != d.renderer) {
    destroyAll(spares);
    viewer.spareRenderer = d.renderer;
  }
  for (auto it = spares.begin(); it != spares.end(); ++it) {
    // The size must match exactly, since pump fills the whole texture. A spare that is handed out
    // leaves the list and belongs to the caller.
    if (it->width != w || it->height != h) continue;
    SDL_Texture* t = it->texture;
    spares.erase(it);
    return t;
  }
  // Makes room for the one about to be created: with 40 cached and 8 spare, one spare goes and the
  // total is 48 again.
  if (!spares.empty() && viewer.textures.size() + spares.size() >= kTexturesPerViewer) {
    SDL_DestroyTexture(spares.front().texture);
    spares.erase(spares.begin());
  }
  return SDL_CreateTexture(d.renderer, kPageTextureFormat, kTextureAccessStatic, static_cast<int>(w),
                           static_cast<int>(h));
}

}  // namespace

void dropTextures(PdfViewer& viewer) {
  destroyAll(viewer.textures);
  destroyAll(viewer.spareTextures);
}

void pump(PdfViewer& viewer, Drawing& d) {
  if (viewer.structureChanged) {
    // The old state's textures are never shown again; their storage is.
    if (viewer.spareRenderer != d.renderer) destroyAll(viewer.spareTextures);
    viewer.spareRenderer = d.renderer;
    for (PageTexture& t : viewer.textures) {
      // The emptied key matches no lookup. Ownership of the texture passes to the spare list, so
      // clearing the cache below destroys nothing.
      t.key.clear();
      viewer.spareTextures.push_back(t);
    }
    viewer.textures.clear();
    viewer.structureChanged = false;
  }
  std::vector<RenderResult> results;
  {
    std::lock_guard<std::mutex> hold(viewerLock());
    // The swap keeps the lock short and leaves the uploads outside it. textureFor runs on this
    // same thread, so it cannot ask again for a result taken here but not yet cached.
    results.swap(viewer.results);
  }
  const std::string prefix = std::to_string(viewer.generation) + "/";
  std::vector<std::string> failed;
  for (RenderResult& r : results) {
    // A render started before an edit carries an older generation and is dropped.
    if (!startsWith(r.key, prefix) || r.pixels.empty()) continue;
    SDL_Texture* tex = textureForPixels(viewer, d, r.width, r.height);
    if (!tex) {
      failed.push_back(r.key);
      continue;
    }
    // SDL copies the pixels, so the buffer can be given back right after.
    SDL_UpdateTexture(tex, nullptr, r.pixels.data(), static_cast<int>(r.stride));
    viewer.textures.push_back({r.key, tex, r.width, r.height});
    giveBackBuffer(std::move(r.pixels));
  }
  if (!failed.empty()) {
    std::lock_guard<std::mutex> hold(viewerLock());
    // Without this mark textureFor would queue the same page again on each frame, and the sidebar
    // would keep redrawing for it.
    for (auto& key : failed) viewer.failedKeys.insert(std::move(key));
  }
  // The front holds the least recently used: with 50 cached, the first two go.
  while (viewer.textures.size() > kTexturesPerViewer) {
    if (viewer.textures.front().texture) SDL_DestroyTexture(viewer.textures.front().texture);
    viewer.textures.erase(viewer.textures.begin());
  }
  auto& spares = viewer.spareTextures;
  // Cached textures take precedence over spares: 45 cached and 5 spare lose the two oldest spares.
  while (!spares.empty() && viewer.textures.size() + spares.size() > kTexturesPerViewer) {
    SDL_DestroyTexture(spares.front().texture);
    spares.erase(spares.begin());
  }
}

}  // namespace kbgui::pdf
