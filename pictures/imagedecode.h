// Pictures to 8-bit RGBA in memory: the PNG and JPEG decoders and the entry
// points that choose between them by the file's first bytes.
//
// Invariants:
// - A result holds exactly width x height x 4 bytes (red, green, blue,
//   alpha; rows top-down); no partial picture is ever returned.
// - Every decoding failure is a varno::ValueError with a short French
//   message; a file that cannot be read is the varno::IOError of
//   readPictureFile. Both are checked before anything large is allocated:
//   no picture above kMaxPixels pixels is built.
// - No state is kept between calls: several threads may decode at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pictures/pngread.h"

namespace varno::picture {

// A picture's bytes. A decoder that writes every byte makes them with
// forOverwrite: a picture of 48 MB zeroed first would cost one more pass
// over memory far larger than the cache (about a tenth of a JPEG decode).
class PixelBytes {
 public:
  PixelBytes() = default;
  static PixelBytes forOverwrite(size_t n) { return PixelBytes(std::make_unique_for_overwrite<char[]>(n), n); }
  static PixelBytes zeroed(size_t n) { return PixelBytes(std::make_unique<char[]>(n), n); }

  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char& operator[](size_t i) { return bytes_[i]; }
  char operator[](size_t i) const { return bytes_[i]; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size_; }
  std::string_view view() const { return {data(), size_}; }
  operator std::string_view() const { return view(); }
  std::string_view substr(size_t pos, size_t n) const { return view().substr(pos, n); }
  friend bool operator==(const PixelBytes& a, std::string_view b) { return a.view() == b; }

 private:
  PixelBytes(std::unique_ptr<char[]> bytes, size_t n) : bytes_(std::move(bytes)), size_(n) {}
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
};

struct DecodedImage {
  int64_t width = 0, height = 0;
  PixelBytes pixels;
};

DecodedImage decodePng(std::string_view bytes, int64_t maxPixels = kMaxPixels);
// Baseline and extended sequential Huffman JPEG, first scan only.
DecodedImage decodeJpeg(std::string_view bytes, int64_t maxPixels = kMaxPixels);
// Runs decodeJpeg's checks over the file without building the picture:
// the same failures, plus "JPEG tronqué" when the first scan needs more
// data than the file holds (decodeJpeg reads zeros there) and "JPEG :
// table de Huffman invalide" for a table viewers refuse (more than 256
// codes, codes that do not fit their lengths, a DC category above 15).
// Memory stays that of the tables; time, that of reading the data once.
void checkJpeg(std::string_view bytes, int64_t maxPixels = kMaxPixels);
// JPEG for FF D8 FF, PNG for 89 "PNG" (at least 9 bytes), else
// "format non pris en charge (PNG ou JPEG)".
DecodedImage decodeImageData(std::string_view bytes);
DecodedImage decodeImageFile(const std::string& path);

}  // namespace varno::picture
