// Sample rows held as runs of equal samples, for a deferred canvas's
// finish: the spans recorded on one sample row are composed into runs
// (each sample column still meets its spans' blends in drawing order,
// with the same products and sums), and the runs of an image row's sample
// rows are resolved into its bytes, one sum per run of pixels whose
// samples are all alike, each sum taken in the order of a pixel's samples
// on a grid. The bytes are therefore those of the grid, while the work
// follows the spans' ends rather than the samples they cover.
#pragma once

#include <cstdint>
#include <vector>

#include "media/canvas.h"

namespace varno::media {

// Samples lo .. the next run's lo − 1 of a row all hold v (v[3] is 0).
struct SampleRun {
  int32_t lo;
  float v[4];
};
// Sized without being cleared: every run is written before it is read.
using SampleRuns = std::vector<SampleRun, UninitAllocator<SampleRun>>;

class RunComposer {
 public:
  // Readies the composer for a canvas (its storage is kept from one
  // canvas to the next). colors: the canvas's span colours, indexed by
  // Span::color; bounded: every colour and the background keep finite
  // samples finite (see blendsStayFinite), so opaque spans write their
  // colour as a grid does.
  void start(int64_t sampleWidth, ColorF background, const std::vector<ColorF>& colors, bool bounded);

  // The runs of a row whose spans, in drawing order, are spans[0..n):
  // sorted, covering 0..sampleWidth − 1, with a last entry whose lo is
  // sampleWidth. Neighbouring runs of the same bits are one run.
  void compose(const RasterCanvas::Span* spans, size_t n, SampleRuns& out);

 private:
  struct Blend {
    float keep, r, g, b;
    bool opaque;  // written without reading what it covers
  };
  int64_t width_ = 0;
  float bg_[3] = {0, 0, 0};
  std::vector<Blend> blends_;
  std::vector<uint64_t> marks_;  // bit x: a run starts at column x
  std::vector<uint32_t> runAt_;  // for each column that starts a run, its run
  std::vector<int32_t> starts_;
  SampleRuns values_;
};

// Writes width pixels from the runs of the scale sample rows of one image
// row (rows[k] as compose gives them); inv is 1 / (scale × scale).
void resolveRuns(const SampleRuns* const* rows, int64_t scale, int64_t width, float inv, uint8_t* out);

}  // namespace varno::media
