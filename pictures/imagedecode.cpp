/*
 * Turns PNG or JPEG bytes into an image; PNG pixels are written here as four bytes each, red,
 * green, blue and alpha, row after row. decodeImageData chooses the decoder from the first bytes,
 * not from a file name. decodePng lets readPng parse the file, then copies the two common 8-bit
 * layouts directly and takes the other ones sample by sample.
 */
#include "pictures/imagedecode.h"

#include <cstring>

#include "base/errors.h"
#include "pictures/picturefile.h"

namespace varno::picture {

namespace {

// The grey key of decodePng: the high byte at depth 16, the 16-bit value at
// 8 (so a key above 255 matches nothing), scaled like the samples below 8.
int64_t greyKey(const PngInfo& info) {
  // Samples are not negative, so -1 makes no pixel transparent.
  if (info.trns.size() < 2) return -1;
  const int64_t v = static_cast<unsigned char>(info.trns[0]) * 256 + static_cast<unsigned char>(info.trns[1]);
  if (info.bitDepth == 16) return static_cast<unsigned char>(info.trns[0]);
  if (info.bitDepth == 8) return v;
  // At depth 4 the factor is 255 / 15 = 17, so a key of 5 becomes 85; at depth 1 it is 255.
  return v * (255 / ((1 << info.bitDepth) - 1));
}

}  // namespace

DecodedImage decodePng(std::string_view bytes, int64_t maxPixels) {
  const PngInfo info = readPng(bytes, maxPixels);
  DecodedImage img;
  img.width = info.width;
  img.height = info.height;
  img.pixels = PixelBytes::zeroed(static_cast<size_t>(info.width * info.height * 4));
  unsigned char* out = reinterpret_cast<unsigned char*>(img.pixels.data());
  const int64_t w = info.width;
  const auto* plte = reinterpret_cast<const unsigned char*>(info.plte.data());
  const auto* trns = reinterpret_cast<const unsigned char*>(info.trns.data());
  const int64_t key = info.colorType == 0 ? greyKey(info) : -1;
  for (int64_t y = 0; y < info.height; ++y) {
    const unsigned char* row = reinterpret_cast<const unsigned char*>(info.data.data()) + y * info.rowBytes;
    unsigned char* o = out + y * w * 4;
    if (info.bitDepth == 8 && info.colorType == 6) {
      // The row already has the output's layout, so it is copied whole.
      std::memcpy(o, row, static_cast<size_t>(w * 4));
      continue;
    }
    if (info.bitDepth == 8 && info.colorType == 2) {
      for (int64_t x = 0; x < w; ++x, o += 4, row += 3) {
        o[0] = row[0];
        o[1] = row[1];
        o[2] = row[2];
        o[3] = 255;
      }
      continue;
    }
    for (int64_t x = 0; x < w; ++x, o += 4) {
      switch (info.colorType) {
        case 0: {
          // Compared after scaling, which is why greyKey scales the key in the same way.
          const int g = sample(info, y, x);
          o[0] = o[1] = o[2] = static_cast<unsigned char>(g);
          o[3] = g == key ? 0 : 255;
          break;
        }
        case 2:
          // Samples are counted along the row, three per pixel: pixel 2 starts at sample 6.
          o[0] = static_cast<unsigned char>(sample(info, y, 3 * x));
          o[1] = static_cast<unsigned char>(sample(info, y, 3 * x + 1));
          o[2] = static_cast<unsigned char>(sample(info, y, 3 * x + 2));
          o[3] = 255;
          break;
        case 3: {
          const size_t i = static_cast<size_t>(sample(info, y, x));
          // The entry's last byte must exist: index 2 needs bytes 6 to 8, so a palette of at least
          // 9. An index past the end gives white instead of reading beyond the palette.
          if (3 * i + 2 < info.plte.size()) {
            o[0] = plte[3 * i];
            o[1] = plte[3 * i + 1];
            o[2] = plte[3 * i + 2];
          } else {
            o[0] = o[1] = o[2] = 255;
          }
          // The transparency list may be shorter than the palette; entries past its end are
          // opaque.
          o[3] = i < info.trns.size() ? trns[i] : 255;
          break;
        }
        case 4:
          o[0] = o[1] = o[2] = static_cast<unsigned char>(sample(info, y, 2 * x));
          o[3] = static_cast<unsigned char>(sample(info, y, 2 * x + 1));
          break;
        // In a valid PNG this is colour type 6 at depth 16, as depth 8 was copied above.
        default:
          o[0] = static_cast<unsigned char>(sample(info, y, 4 * x));
          o[1] = static_cast<unsigned char>(sample(info, y, 4 * x + 1));
          o[2] = static_cast<unsigned char>(sample(info, y, 4 * x + 2));
          o[3] = static_cast<unsigned char>(sample(info, y, 4 * x + 3));
          break;
      }
    }
  }
  return img;
}

DecodedImage decodeImageData(std::string_view b) {
  // Bytes are compared as unsigned, since a signed char holding 0xFF would equal -1. There is no
  // bounds check, so each test below looks at the size first.
  auto u = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() >= 4 && u(0) == 0xFF && u(1) == 0xD8 && u(2) == 0xFF) return decodeJpeg(b);
  if (b.size() >= 9 && u(0) == 0x89 && b.substr(1, 3) == "PNG") return decodePng(b);
  throw ValueError("format non pris en charge (PNG ou JPEG)");
}

// The bytes read live until the end of the full expression, so the view on them holds during the
// decoding.
DecodedImage decodeImageFile(const std::string& path) { return decodeImageData(readPictureFile(path)); }

}  // namespace varno::picture
