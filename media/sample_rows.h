// Rows of a canvas's sample grid: blending a span into one row, and
// resolving the sample rows of one image row into its bytes. Each row
// carries the columns drawn so far (lo..hi, none when lo > hi); outside
// them every sample is the background, stored or not (a lazy row writes
// the background into a column only when a span first reaches it). The
// products, sums and their order are those of blend and finish, so the
// bytes do not depend on how the grid is held.
#pragma once

#include <cstdint>

#include "media/image.h"

namespace varno::media {

// Four samples' floats as one vector, read and written without alignment:
// the blends and resolves work four samples (three vectors of interleaved
// channels) at a time.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
  Float4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

inline void store4(float* p, Float4 v) { __builtin_memcpy(p, &v, sizeof v); }

// Writes the background into columns lo..hi of a row.
void paintBackgroundRow(float* row, int64_t lo, int64_t hi, ColorF background);

// Blends `color` into columns lo..hi of a row whose drawn columns are
// drawnLo..drawnHi, and widens those to take lo..hi in. On a lazy row the
// columns newly taken in are blended from the background (and any gap
// between them and the drawn ones gets the background). `bounded`: every
// sample of the row is finite and stays so (see blendsStayFinite), which
// lets an opaque span be written without reading what it covers.
void blendRow(float* row, int64_t& drawnLo, int64_t& drawnHi, int64_t lo, int64_t hi, ColorF color, ColorF background,
              bool lazy, bool bounded = false);

// Whether blending `color` into finite samples keeps them finite: its
// alpha within 0..1 and its channels far from the float range's end.
bool blendsStayFinite(ColorF color);

// The rounding average of one pixel from the sums of its samples (inv is
// 1 / the samples per pixel): the bytes of every resolve.
inline void resolvePixel(float r, float g, float b, float inv, uint8_t* out) {
  const float sum[3] = {r, g, b};
  for (int ch = 0; ch < 3; ++ch) {
    const float v = sum[ch] * inv * 255.0f;
    double d = double(v) + 0.5;
    d = d > 0 ? d : 0;  // NaN too; written so that it needs no branch
    d = d > 255 ? 255 : d;
    out[ch] = uint8_t(d);
  }
}

// Resolves image rows: each pixel the rounding average of its scale ×
// scale samples, summed sub-row by sub-row in 32-bit floats.
class RowResolver {
 public:
  RowResolver(int64_t scale, ColorF background);
  // rows[k], drawnLo[k], drawnHi[k]: the image row's k-th sample row (for
  // k below the scale), indexed by sample column; out: width × 3 bytes.
  void resolve(const float* const* rows, const int64_t* drawnLo, const int64_t* drawnHi, int64_t width,
               uint8_t* out) const;

 private:
  void resolveEdge(const float* const* rows, const int64_t* drawnLo, const int64_t* drawnHi, int64_t x,
                   uint8_t* out) const;

  int64_t scale_;
  float inv_;
  float bg_[3];
  uint8_t plain_[3];  // the bytes of a pixel no drawing reached
};

}  // namespace varno::media
