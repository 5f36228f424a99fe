// Rendered texts packed into a few large textures of one renderer.
//
// A texture per text costs the renderer a texture of its own to create and
// upload and, on GL drivers, a change of texture between every two text
// copies; a frame of hundreds of texts then spends most of its time there.
// Here the texts of a renderer share pages of kPageSide pixels: each text
// takes a slot on a shelf (a row of slots as high as its first text), is
// written into the page's copy in memory, and the parts of a page changed
// since the last upload are sent in one update before the texts are drawn.
// Texts are copied from their slot with nearest sampling at their own size,
// so a slot gives the same pixels as a texture of the text alone; a
// transparent gutter around each slot keeps neighbours out of reach.
//
// Invariants: every slot lies inside its page with kGutter free pixels on
// its right and below; a page's dirty box holds every pixel written since
// its last upload; when every page is full the next slot empties the page
// filled the longest ago (the caller forgets the slots it held first).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/sdl3.h"

namespace kbgui {

struct AtlasSlot {
  int page = -1;
  int x = 0, y = 0, w = 0, h = 0;
};

class TextAtlas {
 public:
  static constexpr int kPageSide = 1024;
  static constexpr int kMaxPages = 8;
  static constexpr int kGutter = 1;

  explicit TextAtlas(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~TextAtlas();
  TextAtlas(const TextAtlas&) = delete;
  TextAtlas& operator=(const TextAtlas&) = delete;

  // Whether a w x h picture can ever take a slot (larger ones keep a
  // texture of their own).
  static bool fits(int w, int h);
  // Whether a slot of w x h is free without emptying a page.
  bool hasRoom(int w, int h) const;
  // A slot for a w x h picture, emptying the oldest page when all are full
  // (its index in `emptied`, else -1); false when no texture could be made.
  bool place(int w, int h, AtlasSlot& slot, int& emptied);
  // Copies the slot's pixels (ARGB8888 rows of `pitch` bytes) into its page.
  void write(const AtlasSlot& slot, const void* pixels, int pitch);
  // Sends every page's changed pixels to its texture.
  void upload();
  SDL_Texture* texture(int page) const;
  // Destroys every page.
  void clear();
  std::size_t pageCount() const { return pages_.size(); }

 private:
  struct Shelf {
    int y = 0, height = 0, used = 0;
  };
  struct Page {
    SDL_Texture* texture = nullptr;
    std::vector<std::uint32_t> pixels;
    std::vector<Shelf> shelves;
    int top = 0;  // first row no shelf holds
    int dirtyX0 = kPageSide, dirtyY0 = kPageSide, dirtyX1 = 0, dirtyY1 = 0;
  };
  bool placeOn(Page& page, int w, int h, AtlasSlot& slot) const;
  bool newPage();
  void empty(Page& page);

  SDL_Renderer* renderer_;
  std::vector<std::unique_ptr<Page>> pages_;
  int oldest_ = 0;  // the page emptied next once all are full
};

}  // namespace kbgui
