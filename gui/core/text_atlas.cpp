/*
 * Packs pictures of texts onto shelves of shared page textures, growing the set of pages on demand
 * up to kMaxPages. The caller asks hasRoom, takes a slot with place, and hands its pixels to
 * write, which touches only the page's copy in memory. The texture receives them at upload, so
 * that must run before a slot is drawn. A slot is just a page index and a box: emptying its page,
 * or clear, makes it stale, and the caller has to drop it.
 */
#include "gui/core/text_atlas.h"

#include <algorithm>
#include <cstring>

#include "base/kb_assert.h"

namespace kbgui {

TextAtlas::~TextAtlas() { clear(); }

bool TextAtlas::fits(int w, int h) {
  // With a page side of 1024 and a gutter of 1, the largest picture is 1023 wide and 255 high. The
  // height limit keeps one tall text from using up most of a page.
  return w > 0 && h > 0 && w + kGutter <= kPageSide && h + kGutter <= kPageSide / 4;
}

bool TextAtlas::placeOn(Page& page, int w, int h, AtlasSlot& slot) const {
  // The lowest shelf that takes the text without wasting more than its own
  // height; else a new shelf under the others.
  Shelf* best = nullptr;
  for (Shelf& s : page.shelves) {
    // A text 10 high accepts shelves from 10 to 20 high; a shelf of 21 is refused even when it has
    // free width.
    if (s.height < h || s.height > 2 * h || s.used + w + kGutter > kPageSide) continue;
    if (!best || s.height < best->height) best = &s;
  }
  if (!best) {
    if (page.top + h + kGutter > kPageSide) return false;
    // On an empty page a 20 x 10 text opens a shelf at y 0, moves top to 11 and leaves used at 21,
    // where the next slot on that shelf starts.
    page.shelves.push_back({page.top, h, 0});
    page.top += h + kGutter;
    best = &page.shelves.back();
  }
  slot.x = best->used;
  slot.y = best->y;
  slot.w = w;
  slot.h = h;
  best->used += w + kGutter;
  // Inside the page, with the gutter free on its right and below.
  KB_ASSERT(best->used <= kPageSide && slot.y + h + kGutter <= kPageSide && h <= best->height);
  return true;
}

// Must apply the same tests as placeOn. If it said yes where place then empties a page, the caller
// would not have drawn its held copies before their slots were reused.
bool TextAtlas::hasRoom(int w, int h) const {
  if (pages_.size() < kMaxPages) return true;
  for (const auto& p : pages_) {
    if (p->top + h + kGutter <= kPageSide) return true;
    for (const Shelf& s : p->shelves)
      if (s.height >= h && s.height <= 2 * h && s.used + w + kGutter <= kPageSide) return true;
  }
  return false;
}

bool TextAtlas::newPage() {
  auto page = std::make_unique<Page>();
  page->texture =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kPageSide, kPageSide);
  if (!page->texture) return false;
  // The blend mode a texture made from a text's surface has, and nearest
  // sampling: a copy at the slot's own size takes exactly its pixels.
  SDL_SetTextureBlendMode(page->texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(page->texture, SDL_SCALEMODE_NEAREST);
  // The memory copy starts fully transparent, so the gutters around slots hold no colour when they
  // are uploaded with them.
  page->pixels.assign(static_cast<std::size_t>(kPageSide) * kPageSide, 0);
  pages_.push_back(std::move(page));
  return true;
}

void TextAtlas::empty(Page& page) {
  // Only the layout is forgotten. The old pixels and the dirty box stay, and new slots write over
  // the pixels they cover.
  page.shelves.clear();
  page.top = 0;
}

bool TextAtlas::place(int w, int h, AtlasSlot& slot, int& emptied) {
  emptied = -1;
  if (!fits(w, h)) return false;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (placeOn(*pages_[i], w, h, slot)) {
      slot.page = static_cast<int>(i);
      return true;
    }
  }
  if (pages_.size() < kMaxPages) {
    if (!newPage()) return false;
    slot.page = static_cast<int>(pages_.size() - 1);
    // Cannot fail for want of space: fits has passed, and a page without shelves takes any such
    // picture. The same holds for the page emptied below.
    return placeOn(*pages_.back(), w, h, slot);
  }
  emptied = oldest_;
  // Pages are appended in order and emptied in that same order, 0 to 7 and then 0 again, so a
  // plain counter finds the oldest.
  oldest_ = (oldest_ + 1) % kMaxPages;
  Page& page = *pages_[static_cast<std::size_t>(emptied)];
  empty(page);
  slot.page = emptied;
  return placeOn(page, w, h, slot);
}

void TextAtlas::write(const AtlasSlot& slot, const void* pixels, int pitch) {
  KB_ASSERT(slot.page >= 0 && static_cast<std::size_t>(slot.page) < pages_.size() && slot.x >= 0 && slot.y >= 0 &&
            slot.x + slot.w <= kPageSide && slot.y + slot.h <= kPageSide && pitch >= slot.w * 4);
  Page& page = *pages_[static_cast<std::size_t>(slot.page)];
  const auto* from = static_cast<const std::uint8_t*>(pixels);
  for (int row = 0; row < slot.h; ++row)
    std::memcpy(&page.pixels[static_cast<std::size_t>(slot.y + row) * kPageSide + static_cast<std::size_t>(slot.x)],
                from + static_cast<std::size_t>(row) * static_cast<std::size_t>(pitch),
                static_cast<std::size_t>(slot.w) * 4);
  // The box grows to the union of the slots written. Its reset state, 1024 for the low edges and 0
  // for the high ones, lets the first slot set all four.
  page.dirtyX0 = std::min(page.dirtyX0, slot.x);
  page.dirtyY0 = std::min(page.dirtyY0, slot.y);
  page.dirtyX1 = std::max(page.dirtyX1, slot.x + slot.w);
  page.dirtyY1 = std::max(page.dirtyY1, slot.y + slot.h);
}

void TextAtlas::upload() {
  for (auto& p : pages_) {
    Page& page = *p;
    if (page.dirtyX1 <= page.dirtyX0 || page.dirtyY1 <= page.dirtyY0) continue;
    const SDL_Rect box{page.dirtyX0, page.dirtyY0, page.dirtyX1 - page.dirtyX0, page.dirtyY1 - page.dirtyY0};
    // The source pointer is the box's first pixel, but the pitch is a full page row, since the box
    // is a window into the page's memory.
    SDL_UpdateTexture(page.texture, &box,
                      &page.pixels[static_cast<std::size_t>(box.y) * kPageSide + static_cast<std::size_t>(box.x)],
                      kPageSide * 4);
    page.dirtyX0 = page.dirtyY0 = kPageSide;
    page.dirtyX1 = page.dirtyY1 = 0;
  }
}

SDL_Texture* TextAtlas::texture(int page) const { return pages_[static_cast<std::size_t>(page)]->texture; }

void TextAtlas::clear() {
  for (auto& p : pages_) SDL_DestroyTexture(p->texture);
  pages_.clear();
  oldest_ = 0;
}

}  // namespace kbgui
