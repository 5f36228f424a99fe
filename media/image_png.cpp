/*
 * Turns PNG bytes into RGB pixels over white, and pixels into a short French description.
 * decodePng first walks the chunks, only collecting the header fields, palette and compressed
 * data; the checks, the inflation and the row-by-row unfiltering follow in that order, so
 * inflating is paid for only once the declared size has passed. describeImage takes a finished
 * image, samples it on a grid, groups the colours into coarse bins and names each listed bin
 * through colorName. The functions share no state.
 */
#include "media/image_png.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "media/inflate.h"
#include "pictures/pngread.h"

namespace varno::media {

uint32_t be32(std::string_view data, int64_t pos) { return picture::be32(data, size_t(pos)); }

Ref<RasterImage> decodePng(std::string_view data, int64_t maxPixels, const std::string& name) {
  static constexpr unsigned char kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data.size() < 8 || std::memcmp(data.data(), kSig, 8) != 0) throw IOError("PNG invalide");
  int64_t width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  std::vector<unsigned char> palette;
  std::string idat;
  // pos stays at or below data.size(), because the end test at the bottom leaves the loop first;
  // the unsigned subtraction therefore cannot wrap.
  for (size_t pos = 8; data.size() - pos >= 8;) {
    const uint64_t len = be32(data, int64_t(pos));
    const std::string_view type = data.substr(pos + 4, 4);
    const size_t avail = data.size() - pos - 8;
    // A length beyond the end is cut to the bytes present, so a truncated IDAT still adds what it
    // has and the row total decides later.
    const std::string_view chunk = data.substr(pos + 8, size_t(std::min<uint64_t>(len, avail)));
    if (type == "IHDR") {
      if (chunk.size() < 13) throw IOError("PNG invalide");  // never read past the chunk
      width = be32(chunk, 0);
      height = be32(chunk, 4);
      depth = static_cast<unsigned char>(chunk[8]);
      colorType = static_cast<unsigned char>(chunk[9]);
      interlace = static_cast<unsigned char>(chunk[12]);
    } else if (type == "PLTE") {
      palette.assign(chunk.begin(), chunk.begin() + ptrdiff_t(chunk.size() / 3 * 3));
    } else if (type == "IDAT") {
      idat.append(chunk);
    } else if (type == "IEND") {
      break;
    }
    // 12 counts the length, type and checksum fields around the data; len is 64-bit, so the sum
    // cannot wrap. The checksum itself is not read.
    if (len + 12 > data.size() - pos) break;  // the walk has reached the end
    pos += size_t(len) + 12;
  }
  if (interlace != 0) throw IOError("PNG entrelacé non pris en charge");
  // Without an IHDR the depth is still 0, which the next test refuses.
  const bool lowDepthOk = (depth == 1 || depth == 2 || depth == 4) && (colorType == 0 || colorType == 3);
  if (depth != 8 && depth != 16 && !lowDepthOk) throw IOError("profondeur PNG non prise en charge");
  // Width and height are below 2^32 each, so the product may pass 2^63.
  int64_t pixels = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || pixels > maxPixels) throw IOError("PNG trop grand");
  int channels;
  switch (colorType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: throw IOError("type de couleur PNG inconnu");
  }
  const int64_t bpp = int64_t(channels) * depth;
  // The row filters look one pixel to the left, counted in bytes and at least one: 8-bit RGB gives
  // 24 / 8 = 3, 1-bit grey gives 0 raised to 1.
  const int dist = int(std::max<int64_t>(1, bpp / 8));
  const int64_t stride = (bpp * width + 7) / 8;  // below 2^33: no overflow
  const int64_t bytesPerSample = depth / 8;
  // The rows with their filter bytes: the inflater keeps no more, and the
  // picture is allocated only once they are all there.
  int64_t need = 0;
  if (__builtin_mul_overflow(stride + 1, height, &need)) throw IOError("PNG trop grand");
  const std::string raw = zlibDecompress(idat, need);
  idat = std::string();
  if (int64_t(raw.size()) < need) truncatedFile(name);
  Ref<RasterImage> img = newImage(width, height, ColorF{});
  // No pixel: no row to decode (a width of 2^32 - 1 and a height of 0 must
  // not size the row buffers).
  if (width == 0 || height == 0) return img;
  const size_t paletteSize = palette.size() / 3;
  std::vector<unsigned char> prev(size_t(stride), 0), cur(size_t(stride), 0);
  const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
  for (int64_t y = 0; y < height; ++y) {
    // Each row is its filter byte, then stride data bytes: with a stride of 6, row 1 starts at 7
    // and its data at 8.
    const uint64_t p = uint64_t(y) * uint64_t(stride + 1);
    picture::unfilterRow(in[p], in + p + 1, cur.data(), y == 0 ? nullptr : prev.data(), stride, dist);
    unsigned char* out = img->data.data() + y * width * 3;  // no element taken when width is 0
    for (int64_t x = 0; x < width; ++x, out += 3) {
      int r, g, b, alpha = 255;
      if (depth < 8) {
        const int64_t k = x * depth;
        // Samples are packed from the high bits down. Depth 2, x = 5: k = 10, so byte 1 is shifted
        // right by 8 - 2 - 2 = 4 and masked with 3.
        const int v = (cur[size_t(k / 8)] >> (8 - (k % 8) - depth)) & ((1 << depth) - 1);
        if (colorType == 3 && size_t(v) < paletteSize) {
          r = palette[size_t(v) * 3];
          g = palette[size_t(v) * 3 + 1];
          b = palette[size_t(v) * 3 + 2];
        } else {
          r = g = b = v * 255 / ((1 << depth) - 1);
        }
      } else {
        // At 16 bits this reads the high byte, as PNG stores samples big-endian. It needs a depth
        // of at least 8, since bytesPerSample is 0 below that.
        auto sample = [&](int k) { return int(cur[size_t((x * channels + k) * bytesPerSample)]); };
        switch (colorType) {
          case 0: r = g = b = sample(0); break;
          case 2: r = sample(0), g = sample(1), b = sample(2); break;
          case 3: {
            const size_t idx = size_t(sample(0));
            if (idx < paletteSize) {
              r = palette[idx * 3], g = palette[idx * 3 + 1], b = palette[idx * 3 + 2];
            } else {
              r = g = b = 0;
            }
            break;
          }
          case 4: r = g = b = sample(0), alpha = sample(1); break;
          default: r = sample(0), g = sample(1), b = sample(2), alpha = sample(3); break;
        }
      }
      // Blends over white: alpha 255 leaves v as it is, and black at alpha 128 gives 255 × 127 /
      // 255 = 127.
      auto over = [alpha](int v) { return (v * alpha + 255 * (255 - alpha)) / 255; };
      out[0] = uint8_t(over(r));
      out[1] = uint8_t(over(g));
      out[2] = uint8_t(over(b));
    }
    // The unfiltered row becomes the row above that the next one's filter needs.
    std::swap(prev, cur);
  }
  return img;
}

// Hue, chroma and lightness choose the word: (200, 100, 50) has chroma 150, L 125 and hue 60 × 50
// / 150 = 20, so "orange".
std::string colorName(int64_t r, int64_t g, int64_t b) {
  const int64_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double chroma = double(mx - mn);
  const double L = double(mx + mn) * 0.5;
  // Near-greys leave here, which also keeps chroma above zero for the divisions below.
  if (chroma <= 24) {
    if (L > 220) return "blanc";
    if (L > 160) return "gris clair";
    if (L > 80) return "gris";
    if (L > 35) return "gris foncé";
    return "noir";
  }
  double H;
  if (r >= g && r >= b)
    H = 60 * std::fmod(double(g - b) / chroma, 6.0);
  else if (g >= b)
    H = 60 * (double(b - r) / chroma + 2);
  else
    H = 60 * (double(r - g) / chroma + 4);
  // Reds leaning to blue come out negative: (200, 50, 100) gives -20, hence 340 and "rose".
  if (H < 0) H += 360;
  std::string name;
  if (H < 15 || H >= 345)
    name = "rouge";
  else if (H < 40)
    name = L < 90 ? "brun" : "orange";
  else if (H < 70)
    name = "jaune";
  else if (H < 160)
    name = "vert";
  else if (H < 190)
    name = "cyan";
  else if (H < 255)
    name = "bleu";
  else if (H < 290)
    name = "violet";
  else
    name = "rose";
  if (L < 70)
    name += " foncé";
  else if (L > 190)
    name += " clair";
  return name;
}

std::string describeImage(const RasterImage& img, int64_t cols) {
  const int64_t w = img.width, h = img.height;
  if (w < 1 || h < 1) return std::string();  // no pixel: nothing to describe
  // Keeps the sample near 40,000 pixels: 4000 × 3000 gives the root of 300, so a step of 17 both
  // ways.
  int64_t step = int64_t(std::sqrt(double(w * h) / 40000.0));
  if (step < 1) step = 1;
  struct Bin {
    int64_t count = 0, r = 0, g = 0, b = 0;
  };
  std::vector<Bin> bins(216);
  double lum = 0;
  int64_t n = 0;
  for (int64_t y = 0; y < h; y += step)
    for (int64_t x = 0; x < w; x += step) {
      const uint8_t* p = &img.data[size_t((y * w + x) * 3)];
      lum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      // Each component falls in one of six levels, 255 / 51 = 5 being the highest, so the index
      // ends at 180 + 30 + 5 = 215.
      Bin& bin = bins[size_t((p[0] / 51) * 36 + (p[1] / 51) * 6 + p[2] / 51)];
      ++bin.count;
      bin.r += p[0];
      bin.g += p[1];
      bin.b += p[2];
      ++n;
    }
  if (n < 1) n = 1;
  std::string out = "Luminosité moyenne : " + std::to_string(int64_t(lum / double(n) / 2.55)) + " %\n";
  out += "Couleurs dominantes : ";
  std::vector<const Bin*> order;
  for (const Bin& bin : bins)
    if (bin.count > 0) order.push_back(&bin);
  std::stable_sort(order.begin(), order.end(), [](const Bin* a, const Bin* b) { return a->count > b->count; });
  std::vector<std::string> listed;
  for (size_t i = 0; i < order.size() && i < 5; ++i) {
    const Bin& bin = *order[i];
    const int64_t pct = bin.count * 100 / n;
    // Counts descend, so every later bin would be at 0 % too.
    if (pct == 0) break;
    const std::string name = colorName(bin.r / bin.count, bin.g / bin.count, bin.b / bin.count);
    // A second bin with a name already listed is skipped: its share is not added, yet it uses up
    // one of the five places.
    if (std::find(listed.begin(), listed.end(), name) != listed.end()) continue;
    if (!listed.empty()) out += ", ";
    out += name + " (" + std::to_string(pct) + " %)";
    listed.push_back(name);
  }
  out += "\n";
  const int64_t nc = std::max<int64_t>(1, std::min(cols, w));
  // Halved because a character is about twice as tall as it is wide: 800 × 600 at 60 columns gives
  // 22 rows.
  int64_t nr = int64_t(double(h) * double(nc) / double(w) * 0.5);
  if (nr < 1) nr = 1;
  out += "Aperçu (" + std::to_string(nc) + "×" + std::to_string(nr) + ", clair = espace, sombre = @) :\n";
  static const char kRamp[] = " .:-=+*#%@";
  for (int64_t j = 0; j < nr; ++j) {
    std::string line;
    for (int64_t k = 0; k < nc; ++k) {
      const int64_t x = std::min(w - 1, k * w / nc), y = std::min(h - 1, j * h / nr);
      const uint8_t* p = &img.data[size_t((y * w + x) * 3)];
      const double L = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      int64_t idx = int64_t((1 - L / 255) * 10);
      // Black computes 10, one past the last ramp character, and is brought back to 9.
      idx = std::clamp<int64_t>(idx, 0, 9);
      line += kRamp[idx];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace varno::media
