#include "pictures/jpegdecode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "base/errors.h"
#include "pictures/imagedecode.h"

// Where the time goes and how it is kept down without changing a pixel:
// Huffman codes of up to 9 bits come from a prefix table built from the
// same maxcode walk; the transform skips the products of all-zero rows and
// columns of coefficients (each such product is +-0, which leaves a sum
// unchanged) and runs its inner loops over contiguous doubles so that they
// vectorise; the bilinear weights are computed once per column and row.

namespace varno::picture {

namespace {

[[noreturn]] void invalid() { throw ValueError("JPEG invalide"); }

struct IdctMatrix {
  double c[8][8];   // c[x][u]
  double ct[8][8];  // ct[u][x]
  IdctMatrix() {
    const double pi = std::acos(-1.0);
    for (int x = 0; x < 8; ++x)
      for (int u = 0; u < 8; ++u) {
        c[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2 * std::cos((2 * x + 1) * u * pi / 16);
        ct[u][x] = c[x][u];
      }
  }
};

const IdctMatrix& matrix() {
  static const IdctMatrix m;
  return m;
}

// Nearest integer, halves away from zero, clamped to 0..255; exact for
// every double (the fraction of a value below 256 is exact).
inline unsigned char toByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  const int i = static_cast<int>(v);
  return static_cast<unsigned char>(i + (v - i >= 0.5 ? 1 : 0));
}

struct Component {
  int id = 0, h = 1, v = 1, tq = 0;
  int dcTable = 0, acTable = 0;
  int64_t blocksW = 0, blocksH = 0;
  // Every block of a component the scan names is written by idct, so only
  // the others are zero-filled.
  std::unique_ptr<unsigned char[]> plane;
  int64_t pred = 0;
};

}  // namespace

const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                         41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                         30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

JpegHuffTable::JpegHuffTable() {
  for (int l = 0; l <= 16; ++l) maxcode[l] = -1, valptr[l] = 0, mincode[l] = 0;
  std::memset(fast, 0, sizeof fast);
}

unsigned be16(std::string_view b, size_t pos) {
  return static_cast<unsigned>(static_cast<unsigned char>(b[pos])) << 8 | static_cast<unsigned char>(b[pos + 1]);
}

JpegHuffTable buildHuff(const int counts[16], const std::vector<int64_t>& values) {
  JpegHuffTable t;
  int64_t code = 0, k = 0;
  for (int l = 1; l <= 16; ++l) {
    const int64_t n = counts[l - 1];
    t.valptr[l] = k;
    t.mincode[l] = code;
    t.maxcode[l] = n > 0 ? code + n - 1 : -1;
    code = (code + n) * 2;
    k += n;
  }
  t.values = values;
  // The prefix table follows the walk of decodeSym on every 9-bit prefix.
  for (int p = 0; p < 512; ++p)
    for (int l = 1; l <= 9; ++l) {
      const int64_t c = p >> (9 - l);
      if (t.maxcode[l] >= 0 && c <= t.maxcode[l]) {
        const int64_t at = t.valptr[l] + c - t.mincode[l];
        if (at >= 0 && at < static_cast<int64_t>(values.size()) && values[at] >= 0 && values[at] < 256)
          t.fast[p] = static_cast<uint16_t>(l << 8 | values[at]);
        break;
      }
    }
  return t;
}

namespace {

inline int fetch(JpegBitReader& r) {
  const int64_t n = static_cast<int64_t>(r.data.size());
  if (r.pos >= n) {
    r.madeUp += 1;
    return 0;
  }
  const unsigned char b = static_cast<unsigned char>(r.data[r.pos]);
  if (b != 0xFF) {
    r.pos += 1;
    return b;
  }
  if (r.pos + 1 >= n || r.data[r.pos + 1] == 0) {
    r.pos += 2;
    return 0xFF;
  }
  r.madeUp += 1;
  return 0;  // a marker: never consumed
}

}  // namespace

void fill(JpegBitReader& r) {
  while (r.bitCount <= 24) {
    r.bitBuf |= static_cast<uint32_t>(fetch(r)) << (24 - r.bitCount);
    r.bitCount += 8;
  }
}

int bit(JpegBitReader& r) {
  fill(r);
  const int b = static_cast<int>(r.bitBuf >> 31);
  r.bitBuf <<= 1;
  r.bitCount -= 1;
  return b;
}

// After fill at least 25 bits are held, so up to 16 can be taken at once:
// the same bits that n calls of `bit` would give.
int64_t bits(JpegBitReader& r, int n) {
  if (n <= 0) return 0;
  if (n > 16) {
    int64_t v = 0;
    for (int i = 0; i < n; ++i) v = v * 2 + bit(r);
    return v;
  }
  fill(r);
  const int64_t v = r.bitBuf >> (32 - n);
  r.bitBuf <<= n;
  r.bitCount -= n;
  return v;
}

int64_t decodeSym(JpegBitReader& r, const JpegHuffTable& t) {
  fill(r);
  const uint16_t f = t.fast[r.bitBuf >> 23];
  if (f) {
    const int l = f >> 8;
    r.bitBuf <<= l;
    r.bitCount -= l;
    return f & 0xFF;
  }
  int64_t code = 0;
  for (int l = 1; l <= 16; ++l) {
    code = code * 2 + ((r.bitBuf >> (32 - l)) & 1);
    if (t.maxcode[l] >= 0 && code <= t.maxcode[l]) {
      r.bitBuf <<= l;
      r.bitCount -= l;
      return t.values[static_cast<size_t>(t.valptr[l] + code - t.mincode[l])];
    }
  }
  throw ValueError("JPEG : code de Huffman invalide");
}

int64_t extend(int64_t v, int t) {
  if (t == 0) return 0;
  return v >= (int64_t{1} << (t - 1)) ? v : v - (int64_t{1} << t) + 1;
}

void idct(const double f[64], unsigned char* plane, int64_t rowLength, int64_t x0, int64_t y0) {
  const IdctMatrix& m = matrix();
  bool rowUsed[8], colUsed[8];
  for (int i = 0; i < 8; ++i) rowUsed[i] = colUsed[i] = false;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      if (f[v * 8 + u] != 0) rowUsed[v] = colUsed[u] = true;
  double t[8][8];
  for (int y = 0; y < 8; ++y) {
    for (int u = 0; u < 8; ++u) t[y][u] = 0;
    for (int v = 0; v < 8; ++v) {
      if (!rowUsed[v]) continue;
      const double c = m.c[y][v];
      for (int u = 0; u < 8; ++u) t[y][u] += c * f[v * 8 + u];
    }
  }
  for (int y = 0; y < 8; ++y) {
    double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int u = 0; u < 8; ++u) {
      if (!colUsed[u]) continue;
      const double tv = t[y][u];
      for (int x = 0; x < 8; ++x) s[x] += m.ct[u][x] * tv;
    }
    unsigned char* out = plane + (y0 + y) * rowLength + x0;
    for (int x = 0; x < 8; ++x) out[x] = toByte(s[x] + 128);
  }
}

namespace {

// What viewers require of a table and the decoder lets pass: at most 256
// codes, each length's codes fitting in that many bits with the all-ones
// code left out, and DC categories of at most 15.
bool tableSound(const int counts[16], const std::vector<int64_t>& values, bool dcTable) {
  if (values.size() > 256) return false;
  int64_t code = 0;
  for (int l = 1; l <= 16; ++l) {
    code += counts[l - 1];
    if (code >= int64_t{1} << l) return false;
    code *= 2;
  }
  for (int64_t v : values)
    if (dcTable && v > 15) return false;
  return true;
}

struct Decoder {
  std::string_view d;
  int64_t maxPixels;
  int64_t qt[4][64] = {};
  JpegHuffTable dc[4], ac[4];
  // Whether each table passes tableSound; only the scan's own are held to it.
  bool dcSound[4] = {true, true, true, true}, acSound[4] = {true, true, true, true};
  std::vector<Component> comps;
  int64_t width = 0, height = 0;
  int hmax = 0, vmax = 0;
  int64_t restart = 0;
  int adobe = -1;
  std::vector<size_t> scan;
  bool decoded = false;
  // Checking only: the scan is decoded to its last coefficient but no
  // plane is allocated nor transformed, and a scan that needs bits the
  // file does not hold is refused.
  bool checkOnly = false;

  unsigned char at(size_t i) const { return static_cast<unsigned char>(d[i]); }

  void frame(size_t p, size_t e) {
    if (p + 10 > e) invalid();
    height = be16(d, p + 5);
    width = be16(d, p + 7);
    const size_t n = at(p + 9);
    if (p + 10 + 3 * n > e) invalid();
    for (size_t i = 0; i < n; ++i) {
      Component c;
      c.id = at(p + 10 + 3 * i);
      c.h = at(p + 11 + 3 * i) >> 4;
      c.v = at(p + 11 + 3 * i) & 15;
      c.tq = at(p + 12 + 3 * i) & 3;
      // A factor of 0 would divide by zero; above 4 is not JPEG.
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) invalid();
      hmax = std::max(hmax, c.h);
      vmax = std::max(vmax, c.v);
      comps.push_back(std::move(c));
    }
  }

  void huffman(size_t p, size_t e) {
    for (size_t q = p + 4; q < e;) {
      if (q + 17 > e) invalid();
      const int b = at(q);
      int counts[16];
      size_t total = 0;
      for (int i = 0; i < 16; ++i) total += counts[i] = at(q + 1 + i);
      if (q + 17 + total > e) invalid();
      std::vector<int64_t> values(total);
      for (size_t i = 0; i < total; ++i) values[i] = at(q + 17 + i);
      (b > 15 ? acSound : dcSound)[b & 3] = tableSound(counts, values, b <= 15);
      (b > 15 ? ac : dc)[b & 3] = buildHuff(counts, values);
      q += 17 + total;
    }
  }

  void quantisation(size_t p, size_t e) {
    for (size_t q = p + 4; q < e;) {
      const int b = at(q);
      const bool wide = b > 15;
      if (q + (wide ? 129 : 65) > e) invalid();
      for (int k = 0; k < 64; ++k) qt[b & 3][kZigzag[k]] = wide ? be16(d, q + 1 + 2 * k) : at(q + 1 + k);
      q += wide ? 129 : 65;
    }
  }

  void block(JpegBitReader& r, Component& c, double f[64]) {
    std::fill(f, f + 64, 0.0);
    const int64_t* q = qt[c.tq];
    const int64_t t = decodeSym(r, dc[c.dcTable]);
    if (t > 15) invalid();  // a longer read would overflow
    c.pred += extend(bits(r, static_cast<int>(t)), static_cast<int>(t));
    f[0] = static_cast<double>(c.pred * q[0]);
    const JpegHuffTable& act = ac[c.acTable];
    for (int k = 1; k < 64;) {
      const int64_t rs = decodeSym(r, act);
      const int run = static_cast<int>(rs >> 4), s = static_cast<int>(rs & 15);
      if (s == 0) {
        if (run != 15) break;
        k += 16;
        continue;
      }
      k += run;
      if (k > 63) break;
      const int z = kZigzag[k];
      f[z] = static_cast<double>(extend(bits(r, s), s) * q[z]);
      ++k;
    }
  }

  void decodeScan(size_t p, size_t e) {
    if (comps.empty() || width == 0 || height == 0) throw ValueError("JPEG sans dimensions");
    if (p + 5 > e) invalid();
    const size_t ns = at(p + 4);
    if (p + 5 + 2 * ns > e) invalid();
    for (size_t i = 0; i < ns; ++i) {
      const int id = at(p + 5 + 2 * i), tables = at(p + 6 + 2 * i);
      for (size_t k = 0; k < comps.size(); ++k)
        if (comps[k].id == id) {
          comps[k].dcTable = tables >> 4;
          comps[k].acTable = tables & 15;
          if (comps[k].dcTable > 3 || comps[k].acTable > 3) invalid();
          if (checkOnly && !(dcSound[comps[k].dcTable] && acSound[comps[k].acTable]))
            throw ValueError("JPEG : table de Huffman invalide");
          scan.push_back(k);
        }
    }
    const int64_t mcux = (width + 8 * hmax - 1) / (8 * hmax), mcuy = (height + 8 * vmax - 1) / (8 * vmax);
    // Width and height are below 2^16 and the factors at most 4, so none
    // of these products can overflow; the planes together stay within the
    // bound of the RGBA picture.
    if (width * height > maxPixels) throw ValueError("JPEG trop grand");
    int64_t total = 0;
    for (Component& c : comps) total += c.h * mcux * 8 * c.v * mcuy * 8;
    if (total > 4 * maxPixels) throw ValueError("JPEG trop grand");
    for (size_t k = 0; k < comps.size(); ++k) {
      Component& c = comps[k];
      c.blocksW = c.h * mcux;
      c.blocksH = c.v * mcuy;
      const size_t size = static_cast<size_t>(64 * c.blocksW * c.blocksH);
      c.pred = 0;
      if (checkOnly) continue;
      c.plane.reset(new unsigned char[size]);
      if (std::find(scan.begin(), scan.end(), k) == scan.end()) std::memset(c.plane.get(), 0, size);
    }
    JpegBitReader r;
    r.data = d;
    r.pos = static_cast<int64_t>(e);
    double f[64];
    const int64_t n = static_cast<int64_t>(d.size());
    // Once the data has run out, what fails next (often a code that
    // padding bits and zeros do not make) is the cut, not the tables.
    try {
      for (int64_t j = 0; j < mcux * mcuy; ++j) {
        if (restart > 0 && j > 0 && j % restart == 0) {
          r.bitBuf = 0;
          r.bitCount = 0;
          r.madeUp = 0;
          int64_t q = r.pos;
          while (q + 1 < n && !(at(q) == 0xFF && at(q + 1) >= 0xD0 && at(q + 1) <= 0xD7)) ++q;
          r.pos = q + 1 < n ? q + 2 : n;
          for (Component& c : comps) c.pred = 0;
        }
        const int64_t col = j % mcux, row = j / mcux;
        for (size_t k : scan) {
          Component& c = comps[k];
          const int64_t rowLength = 8 * c.blocksW;
          for (int by = 0; by < c.v; ++by)
            for (int bx = 0; bx < c.h; ++bx) {
              block(r, c, f);
              if (!checkOnly) idct(f, c.plane.get(), rowLength, (col * c.h + bx) * 8, (row * c.v + by) * 8);
            }
        }
        // Checked after each unit, so a file that claims far more units than
        // it holds is refused as soon as its data runs out.
        if (checkOnly && r.madeUp * 8 > r.bitCount) throw ValueError("JPEG tronqué");
      }
    } catch (const ValueError&) {
      if (checkOnly && r.madeUp > 0) throw ValueError("JPEG tronqué");
      throw;
    }
    decoded = true;
  }

  DecodedImage pixels() const;
};

// Where a subsampled component is read for each output column (or row).
struct Taps {
  std::vector<int64_t> i0, i1;
  std::vector<double> f;
};

Taps tapsFor(int factor, int maxFactor, int64_t size) {
  Taps t;
  t.i0.resize(size);
  t.i1.resize(size);
  t.f.resize(size);
  const int64_t limit = (factor * size + maxFactor - 1) / maxFactor;
  for (int64_t x = 0; x < size; ++x) {
    double s = factor * (x + 0.5) / maxFactor - 0.5;
    if (s < 0) s = 0;
    const int64_t a = static_cast<int64_t>(s);
    t.i0[x] = a;
    t.i1[x] = std::max(a, std::min(a + 1, limit - 1));
    t.f[x] = s - a;
  }
  return t;
}

DecodedImage Decoder::pixels() const {
  DecodedImage img;
  img.width = width;
  img.height = height;
  img.pixels.resize(static_cast<size_t>(width * height * 4));
  const size_t nc = std::min<size_t>(comps.size(), 4);
  std::vector<double> rows[4];
  std::vector<Taps> xt(nc), yt(nc);
  for (size_t k = 0; k < nc; ++k) {
    rows[k].assign(static_cast<size_t>(width), 0.0);
    if (comps[k].h != hmax || comps[k].v != vmax) {
      xt[k] = tapsFor(comps[k].h, hmax, width);
      yt[k] = tapsFor(comps[k].v, vmax, height);
    }
  }
  auto* out = reinterpret_cast<unsigned char*>(img.pixels.data());
  for (int64_t y = 0; y < height; ++y) {
    for (size_t k = 0; k < nc; ++k) {
      const Component& c = comps[k];
      const unsigned char* plane = c.plane.get();
      const int64_t stride = 8 * c.blocksW;
      double* dst = rows[k].data();
      if (c.h == hmax && c.v == vmax) {
        const unsigned char* src = plane + y * stride;
        for (int64_t x = 0; x < width; ++x) dst[x] = src[x];
        continue;
      }
      const Taps& tx = xt[k];
      const double fy = yt[k].f[y];
      const unsigned char* r0 = plane + yt[k].i0[y] * stride;
      const unsigned char* r1 = plane + yt[k].i1[y] * stride;
      for (int64_t x = 0; x < width; ++x) {
        const double fx = tx.f[x];
        const int64_t a = tx.i0[x], b = tx.i1[x];
        dst[x] = (1 - fy) * (r0[a] * (1 - fx) + r0[b] * fx) + fy * (r1[a] * (1 - fx) + r1[b] * fx);
      }
    }
    unsigned char* o = out + y * width * 4;
    const size_t n = comps.size();
    const double* c0 = rows[0].data();
    const double* c1 = nc > 1 ? rows[1].data() : nullptr;
    const double* c2 = nc > 2 ? rows[2].data() : nullptr;
    const double* c3 = nc > 3 ? rows[3].data() : nullptr;
    for (int64_t x = 0; x < width; ++x, o += 4) {
      double r, g, b;
      const double a0 = c0[x], a1 = c1 ? c1[x] : 0, a2 = c2 ? c2[x] : 0, a3 = c3 ? c3[x] : 0;
      if (n == 1) {
        r = g = b = a0;
      } else if (n == 3 && adobe == 0) {
        r = a0, g = a1, b = a2;
      } else if (n == 3) {
        r = a0 + 1.402 * (a2 - 128);
        g = a0 - 0.344136 * (a1 - 128) - 0.714136 * (a2 - 128);
        b = a0 + 1.772 * (a1 - 128);
      } else {
        r = a0, g = a1, b = a2;
        if (adobe == 2) {
          r = a0 + 1.402 * (a2 - 128);
          g = a0 - 0.344136 * (a1 - 128) - 0.714136 * (a2 - 128);
          b = a0 + 1.772 * (a1 - 128);
        }
        r = r * a3 / 255;
        g = g * a3 / 255;
        b = b * a3 / 255;
      }
      o[0] = toByte(r);
      o[1] = toByte(g);
      o[2] = toByte(b);
      o[3] = 255;
    }
  }
  return img;
}

}  // namespace

namespace {

// Reads the segments up to the first scan and decodes it into `dec`.
void runDecoder(Decoder& dec, std::string_view bytes) {
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xD8)
    invalid();
  dec.d = bytes;
  const size_t n = bytes.size();
  size_t p = 2;
  while (!dec.decoded && p + 4 <= n) {
    if (dec.at(p) != 0xFF) {
      p += 1;
      continue;
    }
    const int m = dec.at(p + 1);
    if (m == 0xFF) {
      p += 1;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      p += 2;
      continue;
    }
    if (m == 0xD9) throw ValueError("JPEG sans image");
    const size_t e = p + 2 + be16(bytes, p + 2);
    if (e > n) throw ValueError("JPEG tronqué");
    switch (m) {
      case 0xC0:
      case 0xC1: dec.frame(p, e); break;
      case 0xC2:
      case 0xC3:
      case 0xC5:
      case 0xC6:
      case 0xC7:
      case 0xC9:
      case 0xCA:
      case 0xCB:
      case 0xCD:
      case 0xCE:
      case 0xCF: throw ValueError("format JPEG progressif (ou arithmétique) non pris en charge");
      case 0xC4: dec.huffman(p, e); break;
      case 0xDB: dec.quantisation(p, e); break;
      case 0xDD:
        if (p + 6 > n) invalid();
        dec.restart = be16(bytes, p + 4);
        break;
      case 0xEE:
        if (e - p - 2 >= 12 && bytes.substr(p + 4, 5) == "Adobe") {
          if (p + 15 >= n) invalid();
          dec.adobe = dec.at(p + 15);
        }
        break;
      case 0xDA: dec.decodeScan(p, e); break;
      default: break;
    }
    p = e;
  }
  if (!dec.decoded) throw ValueError("JPEG sans image");
}

}  // namespace

DecodedImage decodeJpeg(std::string_view bytes, int64_t maxPixels) {
  Decoder dec;
  dec.maxPixels = maxPixels;
  runDecoder(dec, bytes);
  return dec.pixels();
}

void checkJpeg(std::string_view bytes, int64_t maxPixels) {
  Decoder dec;
  dec.maxPixels = maxPixels;
  dec.checkOnly = true;
  runDecoder(dec, bytes);
}

}  // namespace varno::picture
