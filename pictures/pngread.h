// The PNG steps that the picture decoder and the PDF writer share: the
// signature, the chunk walk, the header checks, inflating and unfiltering.
// What each makes of the samples (transparency rules, pixel layout) stays
// with each of them.
//
// Invariants:
// - Nothing is allocated for the rows before the header passed every check
//   and width x height is at most the pixel bound (checked 64-bit
//   products); the inflater keeps at most (rowBytes + 1) x height bytes.
// - `data` holds exactly rowBytes x height bytes, so `sample` of a row
//   below height and n below the row's sample count stays inside it.
// - Errors are varno::ValueError with the decoder's French messages, the
//   inflater's passing through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varno::picture {

// The largest picture any decoder accepts, in pixels.
constexpr int64_t kMaxPixels = 400'000'000;

struct PngInfo {
  int64_t width = 0, height = 0;
  int64_t bitDepth = 0;
  int64_t colorType = 0;
  int64_t rowBytes = 0;
  std::string data;  // the unfiltered rows, without their filter bytes
  std::string plte, trns;
};

uint32_t be32(std::string_view bytes, size_t pos);
int paeth(int left, int up, int upLeft);
// Reconstructs one row of n bytes from its filtered bytes `in` and filter
// type, `prev` being the row above (null for the first row, read as
// zeros) and d the filter distance; an unknown filter leaves the bytes as
// stored. Shared with the attachments' PNG reader.
void unfilterRow(int filter, const unsigned char* in, unsigned char* row, const unsigned char* prev, int64_t n, int d);

// Reads a PNG file up to unfiltered rows. `maxPixels` is kMaxPixels except
// for the fuzz harnesses, which keep their memory small.
PngInfo readPng(std::string_view bytes, int64_t maxPixels = kMaxPixels);

// Sample n of row y: the high byte at depth 16, scaled to 0..255 below 8
// except the palette indexes of colour type 3.
inline int sample(const PngInfo& info, int64_t y, int64_t n) {
  const unsigned char* row = reinterpret_cast<const unsigned char*>(info.data.data()) + y * info.rowBytes;
  switch (info.bitDepth) {
    case 16: return row[2 * n];
    case 8: return row[n];
    default: {
      const int d = static_cast<int>(info.bitDepth);
      const int64_t bit = n * d;
      const int v = (row[bit >> 3] >> (8 - d - (bit & 7))) & ((1 << d) - 1);
      return info.colorType == 3 ? v : v * 255 / ((1 << d) - 1);
    }
  }
}

}  // namespace varno::picture
