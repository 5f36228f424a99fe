// FontPreview: a sample text rendered in a chosen font file at a chosen
// size, for the font dialog. Without a usable font it shows the sample in
// the toolkit's own font with a hint.
#pragma once

#include <memory>
#include <string>

#include "gui/core/control.h"

namespace kbgui {

// Invariant: `font` and `texture` are made and released only on the UI
// thread under the UI lock (in draw, or in releaseResources when the
// window is destroyed, releaseFontPreviews); `texture` was made for `cacheKey` with the
// renderer of the window the view was drawn in, and `textureSize` is its
// size. The UI loop releases them before the window's renderer goes
// (releaseFontPreviews), never a destructor, which may run on any thread.
class FontPreview : public Control {
 public:
  FontPreview(const std::string& path, double size, bool underline, const std::string& sample);

  std::string path;  // empty: none
  double size;       // points
  bool underline;
  std::string sample;
  TTF_Font* font = nullptr;
  std::string cacheKey;  // path|size|sample of the texture
  SDL_Texture* texture = nullptr;
  Size textureSize;
  SDL_Renderer* textureRenderer = nullptr;  // the renderer that made texture

  Size preferredSize(Drawing& d, const Theme& theme) override;
  void draw(Drawing& d, const Theme& theme) override;

  // Destroys the texture and closes the font; the next draw makes them
  // again. UI thread, lock held.
  void releaseResources();
};

// Releases the font and texture of every FontPreview last drawn with that
// renderer. Called by the UI loop, lock held, before it destroys a
// window's renderer.
void releaseFontPreviews(SDL_Renderer* renderer);

// The text shown under the sample when no TrueType rendering is possible.
extern const char* const fontPreviewHint;

std::shared_ptr<FontPreview> newFontPreview(const std::string& path, double size, bool underline,
                                            const std::string& sample);

}  // namespace kbgui
