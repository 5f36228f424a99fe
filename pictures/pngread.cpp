/*
 * Turns the bytes of a PNG file into header fields, palette and transparency chunks as stored, and
 * unfiltered rows. readPng walks the chunks first and checks the header afterwards, then works out
 * the exact inflated size, inflates the joined IDAT data up to it and undoes the row filters. Each
 * row is rebuilt from the finished row above it, so the rows must be processed from top to bottom.
 */
#include "pictures/pngread.h"

#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "pictures/zflate.h"

namespace varno::picture {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Samples per pixel, a palette index counting as one; 0 marks an unknown type, which readPng
// rejects before any size is computed.
int channelsOf(int64_t colorType) {
  switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

// The depths PNG allows per colour type; any other would divide by
// 2^0 - 1 or read samples that are not there.
bool depthAllowed(int64_t colorType, int64_t depth) {
  switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default: return depth == 8 || depth == 16;
  }
}

// `in` advances rowBytes + 1 per row, because a filter byte precedes each one, while `out` holds
// the rows without it.
void unfilter(const unsigned char* in, unsigned char* out, int64_t rowBytes, int64_t height, int d) {
  const unsigned char* prev = nullptr;
  for (int64_t y = 0; y < height; ++y) {
    const int filter = *in++;
    unsigned char* row = out + y * rowBytes;
    unfilterRow(filter, in, row, prev, rowBytes, d);
    in += rowBytes;
    prev = row;
  }
}

}  // namespace

// The caller must ensure pos + 4 <= b.size(), since indexing a string_view is unchecked. The inner
// casts keep bytes from 0x80 up from being sign-extended.
uint32_t be32(std::string_view b, size_t pos) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[pos])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[pos + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[pos + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[pos + 3]));
}

void unfilterRow(int filter, const unsigned char* in, unsigned char* row, const unsigned char* prev, int64_t n, int d) {
  if (n <= 0) return;  // a picture without columns: row may be null
  switch (filter) {
    case 1:
      // Reads back bytes already rebuilt in this row, so the loop must run left to right; the
      // first d bytes have no left neighbour and add 0.
      for (int64_t i = 0; i < n; ++i) row[i] = static_cast<unsigned char>(in[i] + (i >= d ? row[i - d] : 0));
      break;
    case 2:
      if (prev)
        for (int64_t i = 0; i < n; ++i) row[i] = static_cast<unsigned char>(in[i] + prev[i]);
      else
        std::memcpy(row, in, static_cast<size_t>(n));
      break;
    case 3:
      for (int64_t i = 0; i < n; ++i) {
        // As ints the sum can reach 510, so its carry survives until the halving.
        const int left = i >= d ? row[i - d] : 0, up = prev ? prev[i] : 0;
        row[i] = static_cast<unsigned char>(in[i] + ((left + up) >> 1));
      }
      break;
    case 4:
      for (int64_t i = 0; i < n; ++i) {
        const int left = i >= d ? row[i - d] : 0, up = prev ? prev[i] : 0;
        const int upLeft = prev && i >= d ? prev[i - d] : 0;
        row[i] = static_cast<unsigned char>(in[i] + paeth(left, up, upLeft));
      }
      break;
    default:  // 0, and any unknown filter, leave the bytes as stored
      std::memcpy(row, in, static_cast<size_t>(n));
      break;
  }
}

// Picks the neighbour closest to left + up - upLeft, with ties going to left, then up. For 50, 60
// and 52 the estimate is 58, the distances are 8, 2 and 6, and up (60) is returned.
int paeth(int left, int up, int upLeft) {
  const int p = left + up - upLeft;
  const int pl = std::abs(p - left), pu = std::abs(p - up), pul = std::abs(p - upLeft);
  if (pl <= pu && pl <= pul) return left;
  return pu <= pul ? up : upLeft;
}

PngInfo readPng(std::string_view bytes, int64_t maxPixels) {
  // 33 bytes are the signature (8), the IHDR length and type (8), its data (13) and its CRC (4).
  if (bytes.size() < 33 || std::memcmp(bytes.data(), kSignature, 8) != 0) throw ValueError("PNG invalide");
  PngInfo info;
  int64_t interlace = 0;
  std::string idat;
  for (size_t o = 8; o + 8 <= bytes.size();) {
    const uint64_t len = be32(bytes, o);
    const std::string_view type = bytes.substr(o + 4, 4);
    // The loop condition keeps this subtraction from wrapping below zero.
    if (len > bytes.size() - o - 8) break;  // the chunks before it still count
    const std::string_view chunk = bytes.substr(o + 8, static_cast<size_t>(len));
    if (type == "IHDR") {
      if (chunk.size() < 13) throw ValueError("PNG invalide");
      info.width = be32(chunk, 0);
      info.height = be32(chunk, 4);
      info.bitDepth = static_cast<unsigned char>(chunk[8]);
      info.colorType = static_cast<unsigned char>(chunk[9]);
      interlace = static_cast<unsigned char>(chunk[12]);
    } else if (type == "PLTE") {
      info.plte.assign(chunk);
    } else if (type == "tRNS") {
      info.trns.assign(chunk);
    } else if (type == "IDAT") {
      // The IDAT chunks carry one continuous zlib stream, so they are joined before inflating.
      idat.append(chunk);
    } else if (type == "IEND") {
      break;
    }
    // The 12 covers the length, type and CRC fields around the data.
    o += static_cast<size_t>(len) + 12;
  }
  // Also catches a file without an IHDR, as both sizes start at zero.
  if (info.width < 1 || info.height < 1) throw ValueError("PNG sans dimensions");
  if (interlace != 0) throw ValueError("PNG entrelacé non pris en charge");
  const int channels = channelsOf(info.colorType);
  if (channels == 0) throw ValueError("type de couleur PNG inconnu");
  if (!depthAllowed(info.colorType, info.bitDepth)) throw ValueError("profondeur PNG non prise en charge");

  // Width and height are below 2^32 each, so their product fits; the row
  // sizes are checked all the same.
  const uint64_t bpp = static_cast<uint64_t>(channels) * static_cast<uint64_t>(info.bitDepth);
  uint64_t pixels = 0, rowBits = 0, need = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(info.width), static_cast<uint64_t>(info.height), &pixels) ||
      pixels > static_cast<uint64_t>(maxPixels) ||
      __builtin_mul_overflow(static_cast<uint64_t>(info.width), bpp, &rowBits) ||
      __builtin_mul_overflow((rowBits + 7) / 8 + 1, static_cast<uint64_t>(info.height), &need) ||
      need > static_cast<uint64_t>(INT64_MAX))
    throw ValueError("PNG trop grand");
  // Rows are padded to whole bytes: 10 pixels at 1 bit give 2, and `need` counts 3 per row with
  // the filter byte.
  info.rowBytes = static_cast<int64_t>((rowBits + 7) / 8);
  // The filter distance is a whole pixel in bytes, at least 1: 3 for 8-bit RGB, 1 for 4-bit grey.
  const int d = bpp < 16 ? 1 : static_cast<int>(bpp / 8);

  const std::string raw = zflate::zlibDecompress(idat, static_cast<int64_t>(need));
  if (raw.size() < need) throw ValueError("PNG tronqué");
  idat = std::string();
  info.data.resize(static_cast<size_t>(info.rowBytes * info.height));
  unfilter(reinterpret_cast<const unsigned char*>(raw.data()), reinterpret_cast<unsigned char*>(info.data.data()),
           info.rowBytes, info.height, d);
  return info;
}

}  // namespace varno::picture
