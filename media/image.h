// The system's own raster image: RGB bytes without alpha, a float colour
// with alpha, and the BMP (24/32-bit) and binary PPM (P6) files.
//
// Invariants:
// - data.size() == width * height * 3, rows from the top, no padding.
// - No picture is larger than picture::kMaxPixels (400,000,000 pixels):
//   every size that comes from a file or a script is checked against that
//   bound in 64-bit arithmetic before anything is allocated.
// - Failures are base/ error kinds (IOError for files, ValueError for
//   sizes) carrying a French message; callers prefix them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/shared.h"

namespace varno::media {

// The largest picture, files and scripts alike (the same bound as the
// report pictures'): 20,000 × 20,000.
constexpr int64_t kMaxPicturePixels = 400'000'000;

struct ColorF {
  float r = 0, g = 0, b = 0, a = 0;
};

struct RasterImage : Shared {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> data;
};

// A float turned into an integer without undefined behaviour: NaN gives 0,
// values beyond the int64 range saturate, others truncate toward zero.
int64_t satInt(double x);

// r/255, g/255, b/255 and a, as float32; nothing clamped.
ColorF rgb(int64_t r, int64_t g, int64_t b, double a);
// Checks width and height (0..bound, product at most the pixel bound) and
// raises ValueError `message` otherwise.
void checkPictureSize(int64_t width, int64_t height, const char* message);
// An image of every pixel the fill's bytes: the component × 255 truncated,
// its low 8 bits kept (red 300 gives 44); alpha ignored.
Ref<RasterImage> newImage(int64_t width, int64_t height, ColorF fill);
// The ValueError of a pixel whose bytes lie outside the image's data.
[[noreturn]] void pixelOutsideImage();
// The three bytes of the pixel (x, y). Only the bytes are checked, as the
// position is the caller's business: any position whose three bytes lie
// inside the data reads them. Inline: a script's pixel loop reads one per
// call.
inline const uint8_t* pixelBytes(const RasterImage& img, int64_t x, int64_t y) {
  int64_t index = 0;
  if (__builtin_mul_overflow(y, img.width, &index) || __builtin_add_overflow(index, x, &index) ||
      __builtin_mul_overflow(index, int64_t{3}, &index) || index < 0 || uint64_t(index) + 3 > img.data.size())
      [[unlikely]]
    pixelOutsideImage();
  return &img.data[size_t(index)];
}
// red + green × 256 + blue × 65536; ValueError for a position outside.
inline int64_t getPixel(const RasterImage& img, int64_t x, int64_t y) {
  const uint8_t* p = pixelBytes(img, x, y);
  return int64_t(p[0]) + int64_t(p[1]) * 256 + int64_t(p[2]) * 65536;
}
// Blends c over one pixel with its alpha; outside the image: nothing.
void setPixel(RasterImage& img, int64_t x, int64_t y, ColorF c);

// The refusal of a picture file too short for the pixels its header
// declares: IOError "fichier tronqué", followed by " : " and `name` when
// one is given. Raised before the picture is allocated, so a header of a
// few bytes cannot claim gigabytes.
[[noreturn]] void truncatedFile(const std::string& name);

// Readers of whole files (IOError, or ValueError "invalid integer: " +
// token for a non-integer PPM size); a file that cannot be read gives the French "impossible de lire "
// + path + " : " + reason. The parse functions take the file's bytes and
// `name` for the truncated-file message.
Ref<RasterImage> readBmp(const std::string& path);
Ref<RasterImage> readPpm(const std::string& path);
// maxPixels lowers the one picture bound (the fuzz harnesses keep their
// memory small with it).
Ref<RasterImage> parseBmp(const std::string& bytes, int64_t maxPixels = kMaxPicturePixels,
                          const std::string& name = std::string());
Ref<RasterImage> parsePpm(const std::string& bytes, int64_t maxPixels = kMaxPicturePixels,
                          const std::string& name = std::string());
// The file contents, as writeBmp, writePpm and writePng save them. A PNG
// is 8-bit RGB, compressed with the reports' zlib codec; an image without
// pixels has none (ValueError).
std::string encodeBmp(const RasterImage& img);
std::string encodePpm(const RasterImage& img);
std::string encodePng(const RasterImage& img);
// Atomic saves: the old file stays whole unless the new one was written
// and closed. IOError "impossible d'écrire " + path on any failure.
void writeBmp(const RasterImage& img, const std::string& path);
void writePpm(const RasterImage& img, const std::string& path);
void writePng(const RasterImage& img, const std::string& path);
// PPM when the path ends in ".ppm" in any case, PNG for ".png" in any
// case, else BMP.
void save(const RasterImage& img, const std::string& path);

}  // namespace varno::media
