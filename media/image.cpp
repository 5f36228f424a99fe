/*
 * Blends single pixels and moves RGB pictures, held as three bytes per pixel with the top row
 * first, to and from file bytes: BMP and PPM both ways, PNG for writing. The parsers check the
 * header, then the pixel count against the caller's bound, then that the file is long enough for
 * the pixels, and only then allocate. The read functions pass the path along so that a truncation
 * error can name it. The write functions encode the whole file in memory before replacing the one
 * on disk, so an encoding error leaves that file untouched.
 */
#include "media/image.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/errors.h"
#include "base/file_replace.h"
#include "base/text.h"
#include "pictures/picturefile.h"
#include "pictures/pngread.h"
#include "pictures/zflate.h"

// Stops the build if the two limits drift apart, so a pixel count accepted under one is not
// refused under the other.
static_assert(varno::media::kMaxPicturePixels == varno::picture::kMaxPixels, "one picture bound");
namespace varno::media {

// Truncates toward zero. NaN and out-of-range values are handled first because casting them to an
// integer is undefined behaviour.
int64_t satInt(double x) {
  if (std::isnan(x)) return 0;
  // 2^63 is exactly representable; every double below it converts safely.
  if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

// Channels are scaled but not clamped: 255 gives 1.0 and 510 gives 2.0. Alpha is taken as it is,
// already on the 0 to 1 scale.
ColorF rgb(int64_t r, int64_t g, int64_t b, double a) {
  return ColorF{float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a)};
}

// The sign tests must come before the product, since two negative sides would multiply to a
// positive count. Zero sides pass.
void checkPictureSize(int64_t width, int64_t height, const char* message) {
  int64_t pixels = 0;
  if (width < 0 || height < 0 || __builtin_mul_overflow(width, height, &pixels) || pixels > kMaxPicturePixels)
    throw ValueError(message);
}

namespace {

uint8_t imageLowByte(float component) { return static_cast<uint8_t>(satInt(double(component * 255.0f)) & 0xFF); }

// One blended channel: float32 arithmetic, clamped, truncated.
uint8_t imageBlendByte(uint8_t old, float v, float a) {
  // With old 200, v 1.0 and a 0.5 this is 127.5 + 100 = 227.5, stored as 227.
  float x = v * a * 255.0f + float(old) * (1.0f - a);
  if (!(x > 0.0f)) return 0;  // NaN too
  if (x >= 255.0f) return 255;
  return static_cast<uint8_t>(x);
}

// Each char goes through uint8_t first, because a signed char of 0x80 or more would spread its
// sign over the higher bytes. The caller makes sure that pos + 3 is inside the string.
uint32_t imageLe32(const std::string& b, size_t pos) {
  return uint32_t(uint8_t(b[pos])) | uint32_t(uint8_t(b[pos + 1])) << 8 | uint32_t(uint8_t(b[pos + 2])) << 16 |
         uint32_t(uint8_t(b[pos + 3])) << 24;
}

// The product is not checked here, so callers refuse negative sides and excessive pixel counts
// first.
Ref<RasterImage> imageBlank(int64_t width, int64_t height) {
  Ref<RasterImage> img(new RasterImage);
  img->width = width;
  img->height = height;
  img->data.assign(size_t(width * height * 3), 0);
  return img;
}

// Overwrites bytes in place, low byte first; the string must already reach past pos + 1.
void imagePut16(std::string& out, size_t pos, uint32_t v) {
  out[pos] = char(v & 0xFF);
  out[pos + 1] = char((v >> 8) & 0xFF);
}
void imagePut32(std::string& out, size_t pos, uint32_t v) {
  imagePut16(out, pos, v & 0xFFFF);
  imagePut16(out, pos + 2, v >> 16);
}

void imageWrite(const std::string& bytes, const std::string& path) {
  if (!replaceFile(path, bytes)) throw IOError("impossible d'écrire " + path);
}

}  // namespace

// The fill is stored, not blended, so its alpha has no effect.
Ref<RasterImage> newImage(int64_t width, int64_t height, ColorF fill) {
  checkPictureSize(width, height, "image trop grande");
  Ref<RasterImage> img = imageBlank(width, height);
  const uint8_t px[3] = {imageLowByte(fill.r), imageLowByte(fill.g), imageLowByte(fill.b)};
  for (size_t i = 0; i < img->data.size(); i += 3) std::memcpy(&img->data[i], px, 3);
  return img;
}

void pixelOutsideImage() { throw ValueError("pixel hors de l'image"); }

// Points outside the image are ignored without an error, so a drawing may run over the edges.
void setPixel(RasterImage& img, int64_t x, int64_t y, ColorF c) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  uint8_t* p = &img.data[size_t((y * img.width + x) * 3)];
  p[0] = imageBlendByte(p[0], c.r, c.a);
  p[1] = imageBlendByte(p[1], c.g, c.a);
  p[2] = imageBlendByte(p[2], c.b, c.a);
}

// ---------------------------------------------------------------------------
// BMP

void truncatedFile(const std::string& name) {
  throw IOError(name.empty() ? std::string("fichier tronqué") : "fichier tronqué : " + name);
}

Ref<RasterImage> parseBmp(const std::string& b, int64_t maxPixels, const std::string& name) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') throw IOError("BMP invalide");
  const uint64_t offset = imageLe32(b, 10);
  // The int32_t cast restores the sign: a negative width is refused below, while a negative height
  // means the rows are stored top first.
  const int64_t width = int32_t(imageLe32(b, 18));
  const int64_t rawHeight = int32_t(imageLe32(b, 22));  // int64: |INT32_MIN| fits
  const unsigned bpp = uint8_t(b[28]) | unsigned(uint8_t(b[29])) << 8;
  const uint32_t compression = imageLe32(b, 30);
  if ((bpp != 24 && bpp != 32) || (compression != 0 && compression != 3)) throw IOError("BMP non pris en charge");
  if (width < 0) throw IOError("BMP invalide");
  const int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  int64_t pixels = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || pixels > maxPixels) throw IOError("BMP trop grand");
  const int64_t B = bpp / 8;
  // Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes take 15, so S is 16.
  const int64_t S = (B * width + 3) / 4 * 4;  // width < 2^31: no overflow
  // With a zero side there is nothing to read, and the subtractions below would go negative and
  // wrap when made unsigned.
  if (width > 0 && height > 0) {
    // The last byte read: blue, green and red of the last pixel of the
    // furthest stored row. All terms are far below 2^63.
    const uint64_t end = offset + uint64_t(height - 1) * uint64_t(S) + uint64_t((width - 1) * B) + 3;
    // The last row's padding may be absent: 5 by 2 pixels at 24 bits from offset 54 need 54 + 16 +
    // 12 + 3 = 85 bytes, not 86.
    if (end > b.size()) truncatedFile(name);
  }
  Ref<RasterImage> img = imageBlank(width, height);
  const auto* src = reinterpret_cast<const uint8_t*>(b.data());
  for (int64_t i = 0; width > 0 && i < height; ++i) {  // no column: no row to read
    // In a bottom-up file of height 3, output row 0 comes from stored row 2.
    const int64_t stored = rawHeight < 0 ? i : height - 1 - i;
    const uint8_t* row = src + offset + uint64_t(stored) * uint64_t(S);
    uint8_t* out = img->data.data() + i * width * 3;  // no element taken when width is 0
    // The source advances by B, so the fourth byte of a 32-bit pixel is skipped.
    for (int64_t x = 0; x < width; ++x, row += B, out += 3) {
      out[0] = row[2];
      out[1] = row[1];
      out[2] = row[0];
    }
  }
  return img;
}

Ref<RasterImage> readBmp(const std::string& path) {
  return parseBmp(picture::readPictureFile(path, picture::ReadWording::rwReason), kMaxPicturePixels, path);
}

std::string encodeBmp(const RasterImage& img) {
  // Bounding both sides first keeps the products below 2^64, so the file size test that follows is
  // made on a true value.
  if (img.width < 0 || img.height < 0 || img.width > INT32_MAX || img.height > INT32_MAX)
    throw ValueError("image trop grande pour un BMP");
  const uint64_t S = (uint64_t(img.width) * 3 + 3) / 4 * 4;
  const uint64_t dataSize = S * uint64_t(img.height);
  if (dataSize + 54 > UINT32_MAX) throw ValueError("image trop grande pour un BMP");
  // The zero fill also supplies the row padding and the header fields not set below, compression
  // among them.
  std::string out(size_t(54 + dataSize), '\0');
  out[0] = 'B';
  out[1] = 'M';
  imagePut32(out, 2, uint32_t(54 + dataSize));
  imagePut32(out, 10, 54);
  imagePut32(out, 14, 40);
  imagePut32(out, 18, uint32_t(img.width));
  // A positive height declares bottom-up rows, which is the order the loop below writes.
  imagePut32(out, 22, uint32_t(img.height));
  imagePut16(out, 26, 1);
  imagePut16(out, 28, 24);
  imagePut32(out, 34, uint32_t(dataSize));
  imagePut32(out, 38, 2835);
  imagePut32(out, 42, 2835);
  for (int64_t y = img.width > 0 ? img.height - 1 : -1, row = 0; y >= 0; --y, ++row) {
    char* dst = &out[size_t(54 + uint64_t(row) * S)];
    const uint8_t* src = img.data.data() + y * img.width * 3;
    for (int64_t x = 0; x < img.width; ++x, src += 3, dst += 3) {
      dst[0] = char(src[2]);
      dst[1] = char(src[1]);
      dst[2] = char(src[0]);
    }
  }
  return out;
}

void writeBmp(const RasterImage& img, const std::string& path) { imageWrite(encodeBmp(img), path); }

// ---------------------------------------------------------------------------
// PPM

Ref<RasterImage> parsePpm(const std::string& b, int64_t maxPixels, const std::string& name) {
  auto isSep = [](char c) { return c == ' ' || (c >= 9 && c <= 13); };
  std::string tokens[4];
  int count = 0;
  size_t i = 0;
  // Stops right after the fourth token, leaving i on the separator before the pixels, so pixel
  // bytes are never scanned as text. A # starts a comment only where a token could begin; inside a
  // token it is an ordinary character.
  while (count < 4 && i < b.size()) {
    if (isSep(b[i])) {
      ++i;
    } else if (b[i] == '#') {
      while (i < b.size() && b[i] != '\n') ++i;
    } else {
      size_t start = i;
      while (i < b.size() && !isSep(b[i])) ++i;
      tokens[count++] = b.substr(start, i - start);
    }
  }
  if (count < 4 || tokens[0] != "P6") throw IOError("PPM P6 attendu");
  int64_t dims[2];
  for (int k = 0; k < 2; ++k) {
    const std::string& t = tokens[k + 1];
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), dims[k]);
    // The end test refuses trailing characters, as in 12x, and ec reports a missing or
    // out-of-range number.
    if (ec != std::errc() || end != t.data() + t.size()) throw ValueError("invalid integer: " + t);
  }
  if (dims[0] < 0 || dims[1] < 0) throw IOError("PPM P6 attendu");
  int64_t pixels = 0;
  if (__builtin_mul_overflow(dims[0], dims[1], &pixels) || pixels > maxPixels) throw IOError("PPM trop grand");
  // Every pixel's three bytes must be in the file (extra bytes are
  // ignored): a short file is refused before the picture is allocated.
  const size_t start = std::min(b.size(), i + 1);  // one separator after the fourth token
  if (uint64_t(pixels) * 3 > b.size() - start) truncatedFile(name);
  Ref<RasterImage> img = imageBlank(dims[0], dims[1]);
  // The empty test avoids handing memcpy a possibly null pointer.
  if (!img->data.empty()) std::memcpy(img->data.data(), b.data() + start, img->data.size());
  return img;
}

Ref<RasterImage> readPpm(const std::string& path) {
  return parsePpm(picture::readPictureFile(path, picture::ReadWording::rwReason), kMaxPicturePixels, path);
}

std::string encodePpm(const RasterImage& img) {
  std::string out = "P6\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
  out.append(reinterpret_cast<const char*>(img.data.data()), img.data.size());
  return out;
}

void writePpm(const RasterImage& img, const std::string& path) { imageWrite(encodePpm(img), path); }

// ---------------------------------------------------------------------------
// PNG

namespace {

// The CRC of PNG chunks (ISO 3309, reflected, polynomial 0xEDB88320).
uint32_t pngCrc(std::string_view bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Starting from all ones makes leading zero bytes count; with the final complement, empty input
  // gives 0.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return ~c;
}

void pngBe32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
}

// The length counts the body alone, while the CRC covers type and body, hence the position noted
// after the length is written. The type must have four characters.
void pngChunk(std::string& out, const char* type, const std::string& body) {
  pngBe32(out, uint32_t(body.size()));
  const size_t typed = out.size();
  out.append(type, 4);
  out += body;
  pngBe32(out, pngCrc(std::string_view(out).substr(typed)));
}

}  // namespace

std::string encodePng(const RasterImage& img) {
  if (img.width < 1 || img.height < 1) throw ValueError("une image PNG a au moins un pixel de côté");
  std::string header;
  pngBe32(header, uint32_t(img.width));
  pngBe32(header, uint32_t(img.height));
  // Built from a list because a string literal would end at the first zero byte.
  header += std::string{8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, adaptive filters, not interlaced
  // Each row after its filter byte: 0, the row as it is.
  const size_t row = size_t(img.width) * 3;
  std::string rows;
  rows.reserve((row + 1) * size_t(img.height));
  for (int64_t y = 0; y < img.height; ++y) {
    rows += '\0';
    rows.append(reinterpret_cast<const char*>(img.data.data()) + size_t(y) * row, row);
  }
  std::string out = "\x89PNG\r\n\x1a\n";
  pngChunk(out, "IHDR", header);
  pngChunk(out, "IDAT", zflate::zlibCompress(rows));
  pngChunk(out, "IEND", "");
  return out;
}

void writePng(const RasterImage& img, const std::string& path) { imageWrite(encodePng(img), path); }

// The extension is compared without regard to case, but the file keeps the path as given. Any
// other ending, or none, gives a BMP.
void save(const RasterImage& img, const std::string& path) {
  const std::string lower = asciiLower(path);
  if (lower.ends_with(".ppm"))
    writePpm(img, path);
  else if (lower.ends_with(".png"))
    writePng(img, path);
  else
    writeBmp(img, path);
}

}  // namespace varno::media
