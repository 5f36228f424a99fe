// The text copies of a frame held back so that they reach the renderer
// together: on GL drivers a copy from the text atlas between two fills
// changes the pipeline's state twice, and a frame of hundreds of labels
// spent most of its time in those changes. A held copy may go after a
// later shape only when the two touch no pixel in common, which leaves
// the picture as it was; so every shape is first checked against the
// held copies (overlaps), and the copies go out before one that meets
// them. Copies keep their order among themselves.
//
// Invariant: every entry's painted box (its destination within its clip
// and the canvas) is listed in each band of kBandRows rows it touches.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gui/core/colors_themes.h"
#include "gui/sdl3.h"

namespace kbgui {

struct HeldText {
  SDL_Texture* texture = nullptr;
  bool whole = false;  // the whole texture (else `src` of it)
  SDL_FRect src{}, dst{};
  Color color;
  std::optional<SDL_Rect> clip;  // as the renderer had it (none: no clip)
};

class TextBatch {
 public:
  static constexpr int kBandRows = 32;

  bool empty() const { return held_.empty(); }
  const std::vector<HeldText>& held() const { return held_; }
  void hold(const HeldText& t);
  // Whether a shape drawn within `area` may touch a held copy's pixels.
  bool overlaps(const SDL_FRect& area) const;
  void clear();

 private:
  struct Box {
    int x0, y0, x1, y1;  // x1 and y1 outside
  };
  std::vector<HeldText> held_;
  std::vector<Box> boxes_;                         // per held copy
  std::vector<std::vector<std::uint32_t>> bands_;  // held copies by band
  std::vector<std::size_t> usedBands_;             // bands to empty
};

// Whether two clips sent to the renderer are the same.
bool sameClip(const std::optional<SDL_Rect>& a, const std::optional<SDL_Rect>& b);

}  // namespace kbgui
