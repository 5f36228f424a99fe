// Image: a BMP file drawn in the control's rectangle at its natural size,
// stretched, or scaled to fit keeping its aspect ratio. Setting the path
// (from any thread) reads the file's header alone: its size lays the
// control out from the first frame on. The pixels are read by the first
// draw after the path changes or the file under it does (rewritten: its
// size or modification time differ), on the UI thread.
//
// Textures belong to the renderer they were made on. An Image remembers
// that renderer: drawn on another one (moved to another window) it loads
// its file again there; and when a window's renderer goes, destroyWindow
// calls releaseImageTextures first, so that no Image keeps a texture of a
// freed renderer. The texture is never released by the destructor, which
// may run on a script thread where SDL must not be called: the renderer
// frees it with its other textures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/controls/bmp_file.h"
#include "gui/core/control.h"

namespace kbgui {

enum class ImageFit : std::uint8_t {
  FitNatural = 0,  // natural size, centred
  FitStretch = 1,  // the whole rectangle
  FitContain = 2,  // inside the rectangle, aspect kept, centred
};

// Invariant: `texture` is null or was made on `textureRenderer` from the
// file `loadedPath`, and that renderer is alive; the next draw loads when
// `loadedPath` differs from `path` or `loadedFile` from `file`.
class Image : public Control {
 public:
  Image(const std::string& path, ImageFit fit);

  std::string path;
  ImageFit fit;
  SDL_Texture* texture = nullptr;
  SDL_Renderer* textureRenderer = nullptr;
  std::string loadedPath;
  double naturalWidth = 0;
  double naturalHeight = 0;
  BmpProbe file;        // the header of `path`, read when it was set
  BmpProbe loadedFile;  // the same when the texture was made

  // Where the picture goes inside r (meaningful while a texture is loaded).
  Rect destination(const Rect& r) const;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  std::string typeName() override;

 private:
  void load(Drawing& d);
  bool mustLoad(const Drawing& d) const;
};

std::shared_ptr<Image> newImage(const std::string& path, ImageFit fit);

// Destroys every Image texture made on the renderer and makes those Images
// load again at their next draw. UI thread, GUI lock held, before the
// renderer is destroyed.
void releaseImageTextures(SDL_Renderer* renderer);

}  // namespace kbgui
