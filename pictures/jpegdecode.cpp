#include "pictures/jpegdecode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "base/errors.h"
#include "pictures/imagedecode.h"
#include "pictures/jpegkernels.h"

// Where the time goes and how it is kept down without changing a pixel:
// the scan reads its bits through a 64-bit buffer and looks codes of up to
// 10 bits up in a prefix table built from the same maxcode walk (for AC
// codes, with their extra bits when those fit too, up to two coefficients
// a lookup), and leaves the dequantisation to the kernels; the transform
// skips the products of all-zero rows and columns of coefficients (each
// such product is +-0, which leaves a sum unchanged), and a block with
// nothing but its DC term is one value; the dequantisation, the
// transform, the up-sampling (in integers where that is exact) and the
// colour conversion run in jpegkernels.cpp, vectorised where the
// processor allows; each picture row is made as soon as the rows of units
// it reads are decoded, while they are still in cache, and only the last
// two rows of units are kept.

namespace varno::picture {

namespace {

[[noreturn]] void invalid() { throw ValueError("JPEG invalide"); }

using jpegk::toByte;

std::atomic<JpegKernels> allowedKernels{JpegKernels::avx512};

// The widest kernels the processor has within allowedKernels, and their level.
const jpegk::Kernels& kernels(JpegKernels* level = nullptr) {
  const JpegKernels allowed = allowedKernels.load(std::memory_order_relaxed);
  const jpegk::Kernels* k = nullptr;
  JpegKernels found = JpegKernels::scalar;
  if (allowed >= JpegKernels::avx512 && (k = jpegk::avx512Kernels()))
    found = JpegKernels::avx512;
  else if (allowed >= JpegKernels::avx2 && (k = jpegk::avx2Kernels()))
    found = JpegKernels::avx2;
  if (level) *level = found;
  return k ? *k : jpegk::scalarKernels();
}

struct Component {
  int id = 0, h = 1, v = 1, tq = 0;
  int dcTable = 0, acTable = 0;
  int64_t blocksW = 0, blocksH = 0;
  // Every block of a component the scan names is written by idct, so only
  // the others are zero-filled. The plane holds ringRows rows of samples,
  // row p at p modulo ringRows: the whole component, or, when a picture is
  // made as the rows of units are decoded, only the last two rows of units,
  // which stay in cache (a picture row reads plane rows at most one row of
  // units back from the newest it needs).
  std::unique_ptr<unsigned char[]> plane;
  int64_t ringRows = 0;
  int64_t pred = 0;

  unsigned char* row(int64_t p) const { return plane.get() + p % ringRows * 8 * blocksW; }
};

}  // namespace

const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                         41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                         30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

// For the k-th coefficient in zigzag order: its row's bit, its column's
// bit shifted by 8, and its row's bit shifted by 16 when it lies in
// columns 0..3, by 24 in columns 4..7.
struct UsedBits {
  uint32_t bits[64];
  UsedBits() {
    for (int k = 0; k < 64; ++k) {
      const unsigned row = kZigzag[k] >> 3, col = kZigzag[k] & 7;
      bits[k] = 1u << row | 1u << (8 + col) | 1u << (16 + 8 * (col >= 4) + row);
    }
  }
  uint32_t operator[](int k) const { return bits[k]; }
};
const UsedBits kUsedBits;

}  // namespace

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

inline int64_t extendBits(int64_t v, int t) {
  if (t == 0) return 0;
  return v >= (int64_t{1} << (t - 1)) ? v : v - (int64_t{1} << t) + 1;
}

// extendBits for 1 <= t <= 16 without a branch: the sign of the extra
// bits is as good as random, and a mispredicted branch costs more than
// the arithmetic. When the top bit of v is clear, v >> (t - 1) is 0 and
// the mask adds 1 - 2^t.
inline int64_t extendFast(int64_t v, int t) { return v + (((v >> (t - 1)) - 1) & ((int64_t{-1} << t) + 1)); }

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

int64_t extend(int64_t v, int t) { return extendBits(v, t); }

void idct(const double f[64], unsigned char* plane, int64_t rowLength, int64_t x0, int64_t y0) {
  unsigned rows = 0, cols = 0;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      if (f[v * 8 + u] != 0) rows |= 1u << v, cols |= 1u << u;
  kernels().idct(f, rows, cols, plane + y0 * rowLength + x0, rowLength);
}

JpegKernels jpegKernels() {
  JpegKernels level;
  kernels(&level);
  return level;
}

JpegKernels setJpegKernels(JpegKernels level) {
  allowedKernels.store(level);
  return jpegKernels();
}

namespace {

// The scan's bit reader: JpegBitReader's rules (zeros past the end and
// from a marker on, counted in madeUp; stuffed zero bytes dropped) over a
// 64-bit buffer holding at least 32 bits before each code (56 to 63 once
// refilled), which is enough for a code and its extra bits.
struct ScanBits {
  const unsigned char* d = nullptr;
  int64_t n = 0, pos = 0;
  uint64_t buf = 0;
  int cnt = 0;
  int64_t madeUp = 0;

  void refill() {
    if (pos + 8 <= n) {
      // Eight bytes at once when none of them is FF (a stuffed byte or a
      // marker): as many whole bytes as the buffer takes. The bits below
      // the count then hold the start of the byte at pos, which the next
      // refill ORs in again at the same place: the same bits, so leaving
      // them costs nothing and saves a mask.
      uint64_t w;
      std::memcpy(&w, d + pos, 8);
      w = __builtin_bswap64(w);
      if (!((~w - 0x0101010101010101u) & w & 0x8080808080808080u)) {
        const int k = (63 - cnt) >> 3;
        buf |= w >> cnt;
        cnt += 8 * k;
        pos += k;
        return;
      }
    }
    if (cnt >= 32) return;
    // To 56 bits or more but never 64, which the eight-byte path could
    // not shift by.
    while (cnt <= 55) {
      uint64_t b = 0;
      if (pos < n) {
        b = d[pos];
        if (b != 0xFF) {
          pos += 1;
        } else if (pos + 1 >= n || d[pos + 1] == 0) {
          pos += 2;
        } else {
          b = 0;  // a marker: never consumed
          madeUp += 1;
        }
      } else {
        madeUp += 1;
      }
      buf |= b << (56 - cnt);
      cnt += 8;
    }
  }
  void skip(int k) {
    buf <<= k;
    cnt -= k;
  }
  // 1 to 32 bits.
  int64_t take(int k) {
    const int64_t v = static_cast<int64_t>(buf >> (64 - k));
    skip(k);
    return v;
  }
  // Bits held before the first made-up one; negative once some were used.
  int64_t realAhead() const { return cnt - 8 * madeUp; }
};

// A Huffman table for the scan, looked up by the next 10 bits: the code
// (the first of length 1 to 10 the maxcode walk matches), its symbol, and
// for AC tables the symbol split into its run and its count of extra bits
// with the code's length plus that count, so that a coefficient is one
// lookup, one shift of the buffer and a sign extension without a branch.
// codeLen 0: no code of 10 bits or fewer starts there.
// An AC coefficient whose code and extra bits both lie within the 10 bits
// also has its value, already sign-extended, and its run in fastRun: one
// lookup gives all the scan needs. fastRun is kNotFast for everything else
// (end of block, sixteen zeros, longer codes), so that one comparison of
// the position it would reach sends those to the full step.
//
// `fast` serves the scan's usual step: such a coefficient, and when the
// bits after it within the 10 hold a second one whole, that one too (most
// codes of a detailed picture are a few bits long), so that one lookup,
// on which the next depends, reads two coefficients.
struct HuffLut {
  static constexpr int kBits = 10;
  static constexpr uint8_t kNotFast = 64;
  // Eight bytes, so that the entry's address is the index scaled by the
  // load itself: one step less between a code and the next.
  struct alignas(8) Entry {
    uint8_t codeLen = 0, sym = 0, run = 0, extra = 0, totalLen = 0, fastRun = kNotFast;
    int16_t value = 0;
  };
  Entry e[1 << kBits];
  // One or two coefficients: the first `run` zeros on, the second (v2,
  // 0 when there is none) `second` places further (0 when there is none,
  // so that writing it writes where the first goes, before it), `len` bits
  // for both. run is kNotFast where e has no fast coefficient.
  struct alignas(8) Fast {
    uint8_t run = kNotFast, second = 0, len = 0;
    int16_t v1 = 0, v2 = 0;
  };
  Fast fast[1 << kBits];
  // e's code lengths and symbols alone, for the DC terms: a quarter of
  // the size, so that the tables the scan reads stay within the cache.
  struct Code {
    uint8_t codeLen = 0, sym = 0;
  };
  Code code[1 << kBits];

  HuffLut(const JpegHuffTable& t, bool acTable) {
    for (int p = 0; p < (1 << kBits); ++p)
      for (int l = 1; l <= kBits; ++l) {
        const int64_t c = p >> (kBits - l);
        if (t.maxcode[l] < 0 || c > t.maxcode[l]) continue;
        const int64_t at = t.valptr[l] + c - t.mincode[l];
        if (at < 0 || at >= static_cast<int64_t>(t.values.size())) break;  // left to the walk, which refuses it
        Entry& a = e[p];
        a.sym = static_cast<uint8_t>(t.values[static_cast<size_t>(at)]);
        a.codeLen = static_cast<uint8_t>(l);
        if (acTable) {
          a.run = static_cast<uint8_t>(a.sym >> 4);
          a.extra = static_cast<uint8_t>(a.sym & 15);
          a.totalLen = static_cast<uint8_t>(l + a.extra);
          if (a.extra > 0 && a.totalLen <= kBits) {
            const int64_t v = (p >> (kBits - a.totalLen)) & ((int64_t{1} << a.extra) - 1);
            a.value = static_cast<int16_t>(extendBits(v, a.extra));
            a.fastRun = a.run;
          }
        }
        break;
      }
    for (int p = 0; p < (1 << kBits); ++p) code[p] = {e[p].codeLen, e[p].sym};
    if (!acTable) return;
    for (int p = 0; p < (1 << kBits); ++p) {
      const Entry& a = e[p];
      if (a.fastRun == kNotFast) continue;
      Fast& f = fast[p];
      f.run = a.run;
      f.len = a.totalLen;
      f.v1 = a.value;
      // The bits after the first within the 10 are the start of the next
      // prefix; a fast coefficient no longer than they are is all there.
      const int rest = kBits - a.totalLen;
      const Entry& b = e[(p << a.totalLen) & ((1 << kBits) - 1)];
      if (rest > 0 && b.fastRun != kNotFast && b.totalLen <= rest) {
        f.second = static_cast<uint8_t>(1 + b.run);
        f.len = static_cast<uint8_t>(a.totalLen + b.totalLen);
        f.v2 = b.value;
      }
    }
  }
};

}  // namespace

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

// Zeroes the rows of a block's coefficients that held any (`rows`: a bit
// per row), so the next block starts from zeros without a clear of all 64.
inline void clearRows(int16_t* coef, unsigned rows) {
  for (; rows; rows &= rows - 1) std::memset(coef + 8 * __builtin_ctz(rows), 0, 16);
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

  // The quantisation tables in zigzag order, for the scan.
  int64_t qtZigzag[4][64];
  // And in natural order, for the kernels' dequantisation.
  alignas(64) double qtDouble[4][64];
  alignas(64) float qtFloat[4][64];

  // Set when a scan fails where the data had run out within the 32 bits
  // a byte-at-a-time reader would have held: the failure is the cut.
  bool cutNear = false;

  // The symbol of a code longer than the table's lookup, as (code length
  // << 8 | symbol), or -1 when the top bits of buf make no code of t.
  static int longSymbol(uint64_t buf, const JpegHuffTable& t) {
    for (int l = HuffLut::kBits + 1; l <= 16; ++l) {
      const int64_t code = static_cast<int64_t>(buf >> (64 - l));
      if (t.maxcode[l] >= 0 && code <= t.maxcode[l]) {
        const int64_t at = t.valptr[l] + code - t.mincode[l];
        if (at < 0 || at >= static_cast<int64_t>(t.values.size())) return -1;
        return l << 8 | static_cast<int>(t.values[static_cast<size_t>(at)]);
      }
    }
    return -1;
  }

  // The next symbol; `len` gets its code's length. The reader holds at
  // least 16 bits.
  int symbol(ScanBits& r, int codeLen, int sym, const JpegHuffTable& t, int& len) {
    if (codeLen) {
      len = codeLen;
      r.skip(len);
      return sym;
    }
    const int e = longSymbol(r.buf, t);
    if (e < 0) {
      cutNear = r.madeUp > 0 && r.realAhead() <= 24;
      throw ValueError("JPEG : code de Huffman invalide");
    }
    len = e >> 8;
    r.skip(len);
    return e & 0xFF;
  }

  // One block's AC coefficients as read, before quantisation, into coef
  // (all zero on entry), in natural order, and its dequantised DC term
  // into dcOut; rows and cols get a bit for each row and column holding a
  // coefficient read, halves a bit for each row holding one in columns
  // 0..3 and, shifted by 8, in columns 4..7 (a nonzero one, unless its
  // quantiser is 0: the
  // transform of a zero gives the same bits as skipping it). Each AC value
  // takes at most 15 bits and a sign, so fits in 16; the kernels multiply
  // by the quantiser later, out of this loop, giving the same double (the
  // product is below 2^31).
  void block(ScanBits& reader, Component& c, const HuffLut& dcLut, const HuffLut& lut, int16_t coef[64], double& dcOut,
             unsigned& rowsOut, unsigned& colsOut, unsigned& halvesOut) {
    // Worked on in a copy the compiler can keep in registers.
    ScanBits r = reader;
    const int64_t* q = qtZigzag[c.tq];
    if (r.cnt < 32) r.refill();
    int len = 0;
    const HuffLut::Code dcCode = dcLut.code[r.buf >> (64 - HuffLut::kBits)];
    const int t = symbol(r, dcCode.codeLen, dcCode.sym, dc[c.dcTable], len);
    if (t > 15) {  // a longer read would overflow
      cutNear = r.madeUp > 0 && r.realAhead() + len <= 24;
      invalid();
    }
    if (t > 0) c.pred += extendFast(r.take(t), t);
    uint32_t used = 0;  // kUsedBits of the coefficients read
    const int64_t dcv = c.pred * q[0];
    dcOut = static_cast<double>(dcv);
    if (dcv) used = kUsedBits[0];
    const JpegHuffTable& act = ac[c.acTable];
    int k = 1;
    // One or two coefficients from the lookup alone, or false (nothing
    // read) when the next code is anything else or one would write the
    // last coefficient.
    auto fastAc = [&] {
      const HuffLut::Fast& f = lut.fast[r.buf >> (64 - HuffLut::kBits)];
      const int at = k + f.run, at2 = at + f.second;
      if (at2 >= 63) return false;
      r.skip(f.len);
      coef[kZigzag[at2]] = f.v2;
      coef[kZigzag[at]] = f.v1;
      used |= kUsedBits[at] | kUsedBits[at2];
      k = at2 + 1;
      return true;
    };
    while (k < 64) {
      // After a refill at least 32 bits are held, enough for three codes
      // whose coefficient lies within the lookup's 10 bits: those are read
      // without checking the count, and refilling on every turn costs
      // little more than that check would. Where a scan is refused (in the
      // full step, which refills first whenever fewer than 32 bits are
      // held, as every step did before), what decides the message is which
      // bits were used and whether the data ends within the next few:
      // neither depends on when the reader refilled.
      r.refill();
      if (fastAc() && fastAc() && fastAc()) continue;
      if (r.cnt < 32) r.refill();
      const HuffLut::Entry& a = lut.e[r.buf >> (64 - HuffLut::kBits)];
      int run, s, codeLen, totalLen;
      if (a.codeLen) {
        run = a.run, s = a.extra, codeLen = a.codeLen, totalLen = a.totalLen;
      } else {
        // A code longer than the lookup (or none): the walk, which also
        // tells a cut from a bad table.
        const int rs = symbol(r, a.codeLen, a.sym, act, len);
        run = rs >> 4, s = rs & 15, codeLen = 0, totalLen = s;
      }
      if (s == 0) {
        r.skip(codeLen);
        if (run != 15) break;
        k += 16;
        continue;
      }
      k += run;
      if (k > 63) {
        r.skip(codeLen);
        break;
      }
      // The code and its extra bits make at most 16 + 15 bits, within the
      // 32 held.
      const int64_t value = extendFast(static_cast<int64_t>((r.buf << codeLen) >> (64 - s)), s);
      r.skip(totalLen);
      coef[kZigzag[k]] = static_cast<int16_t>(value);
      used |= kUsedBits[k];
      ++k;
    }
    reader = r;
    rowsOut = used & 0xFF;
    colsOut = used >> 8 & 0xFF;
    halvesOut = used >> 16;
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
      c.ringRows = 8 * c.v * (onUnitRow ? std::min<int64_t>(2, mcuy) : mcuy);
      const size_t size = static_cast<size_t>(8 * c.blocksW * c.ringRows);
      c.pred = 0;
      if (checkOnly) continue;
      c.plane.reset(new unsigned char[size]);
      if (std::find(scan.begin(), scan.end(), k) == scan.end()) std::memset(c.plane.get(), 0, size);
    }
    ScanBits r;
    r.d = reinterpret_cast<const unsigned char*>(d.data());
    r.n = static_cast<int64_t>(d.size());
    r.pos = static_cast<int64_t>(e);
    for (int t = 0; t < 4; ++t)
      for (int k = 0; k < 64; ++k)
        qtZigzag[t][k] = qt[t][kZigzag[k]], qtDouble[t][k] = static_cast<double>(qt[t][k]),
        qtFloat[t][k] = static_cast<float>(qt[t][k]);
    std::unique_ptr<HuffLut> dcLuts[4], acLuts[4];
    for (size_t k : scan) {
      const int d = comps[k].dcTable, a = comps[k].acTable;
      if (!dcLuts[d]) dcLuts[d] = std::make_unique<HuffLut>(dc[d], false);
      if (!acLuts[a]) acLuts[a] = std::make_unique<HuffLut>(ac[a], true);
    }
    const jpegk::Kernels& kern = kernels();
    const jpegk::IdctMatrix& m = jpegk::idctMatrix();
    // The kernels read only the rows of coef that hold coefficients; coef
    // is zeroed again row by row. Each block is transformed once the next
    // one is read, from the other of two buffers: by then the scan's
    // scattered 16-bit stores into it have reached the cache (the kernel's
    // wider loads cannot take them from the store queue and would wait),
    // and the processor can overlap the transform's arithmetic with the
    // next block's chain of lookups.
    alignas(64) int16_t coefs[2][64] = {};
    int current = 0;
    struct Pending {
      const int16_t* coef = nullptr;
      const double* q = nullptr;
      const float* qf = nullptr;
      double dc = 0;
      unsigned rows = 0, cols = 0, halves = 0;
      unsigned char* out = nullptr;
      int64_t stride = 0;
    } pending;
    auto flush = [&] {
      if (!pending.coef) return;
      kern.block(pending.coef, pending.q, pending.qf, pending.dc, pending.rows, pending.cols, pending.halves,
                 pending.out, pending.stride);
      auto* coef = const_cast<int16_t*>(pending.coef);
      clearRows(coef, pending.rows);
      pending.coef = nullptr;
    };
    // Where the current row of units starts in each component's plane: the
    // plane rows of a row of units lie end to end within the ring.
    std::vector<unsigned char*> unitRow(comps.size());
    const int64_t n = r.n;
    // Once the data has run out, what fails next (often a code that
    // padding bits and zeros do not make) is the cut, not the tables.
    try {
      for (int64_t j = 0, col = 0, row = 0, sinceRestart = 0; j < mcux * mcuy; ++j, ++sinceRestart) {
        if (restart > 0 && sinceRestart == restart) {
          sinceRestart = 0;
          r.buf = 0;
          r.cnt = 0;
          r.madeUp = 0;
          int64_t q = r.pos;
          while (q + 1 < n && !(at(q) == 0xFF && at(q + 1) >= 0xD0 && at(q + 1) <= 0xD7)) ++q;
          r.pos = q + 1 < n ? q + 2 : n;
          for (Component& c : comps) c.pred = 0;
        }
        if (col == 0 && !checkOnly)
          for (size_t k : scan) unitRow[k] = comps[k].row(row * comps[k].v * 8);
        for (size_t k : scan) {
          Component& c = comps[k];
          const HuffLut& dcLut = *dcLuts[c.dcTable];
          const HuffLut& acLut = *acLuts[c.acTable];
          const int64_t rowLength = 8 * c.blocksW;
          for (int by = 0; by < c.v; ++by)
            for (int bx = 0; bx < c.h; ++bx) {
              unsigned rows, cols, halves;
              double dcValue;
              int16_t* coef = coefs[current];
              block(r, c, dcLut, acLut, coef, dcValue, rows, cols, halves);
              if (!checkOnly) {
                flush();
                unsigned char* out = unitRow[k] + by * 8 * rowLength + (col * c.h + bx) * 8;
                if ((rows | cols) > 1) {
                  pending = {coef, qtDouble[c.tq], qtFloat[c.tq], dcValue, rows, cols, halves, out, rowLength};
                  current ^= 1;
                  continue;
                }
                // Only the DC term: every sum of the transform is the
                // same one product.
                const unsigned char v = toByte(0.0 + m.ct[0][0] * (0.0 + m.c[0][0] * dcValue) + 128);
                for (int y = 0; y < 8; ++y) std::memset(out + y * rowLength, v, 8);
              }
              clearRows(coef, rows);
            }
        }
        // Checked after each unit, so a file that claims far more units than
        // it holds is refused as soon as its data runs out.
        if (checkOnly && r.madeUp * 8 > r.cnt) throw ValueError("JPEG tronqué");
        if (++col == mcux) {
          col = 0;
          ++row;
          flush();
          if (onUnitRow) onUnitRow(row);
        }
      }
      flush();
    } catch (const ValueError&) {
      if (checkOnly && cutNear) throw ValueError("JPEG tronqué");
      throw;
    }
    decoded = true;
  }

  // Called after each row of units is decoded, with their count.
  std::function<void(int64_t)> onUnitRow;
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

// A subsampled component's bilinear taps as the kernels take them, and
// the horizontal pass of the last two plane rows it was run on (each
// plane row serves several output rows).
struct Upsampler {
  jpegk::HorizontalTaps cols;
  Taps rows;
  std::vector<double> scratch;
  std::vector<double> cache[2];
  int64_t cachedRow[2] = {-1, -1};
  // The same in eighths, when every weight, across and down, is a whole
  // number of eighths.
  jpegk::EighthTaps eighthCols;
  bool inEighths = false;
  std::vector<int16_t> eighthScratch;
  std::vector<int16_t> eighthCache[2];

  Upsampler(const Component& c, int hmax, int vmax, int64_t width, int64_t height) {
    const Taps t = tapsFor(c.h, hmax, width);
    for (int64_t x = 0; x < width; ++x) {
      cols.i0.push_back(static_cast<int32_t>(t.i0[x]));
      cols.i1.push_back(static_cast<int32_t>(t.i1[x]));
      cols.w0.push_back(1 - t.f[x]);
      cols.w1.push_back(t.f[x]);
    }
    cols.plan();
    rows = tapsFor(c.v, vmax, height);
    scratch.resize(static_cast<size_t>(8 * c.blocksW + 8));
    cache[0].resize(static_cast<size_t>(width));
    cache[1].resize(static_cast<size_t>(width));
    inEighths = eighthCols.make(cols) &&
                std::all_of(rows.f.begin(), rows.f.end(), [](double f) { return f * 8 == std::floor(f * 8); });
    if (inEighths) {
      eighthScratch.assign(static_cast<size_t>(8 * c.blocksW + 32), 0);
      eighthCache[0].resize(static_cast<size_t>(width));
      eighthCache[1].resize(static_cast<size_t>(width));
    }
  }

  // The horizontal pass of plane row `row` in eighths, keeping the one of
  // `other` (used alone: the two caches are one or the other).
  const int16_t* horizontalEighths(const jpegk::Kernels& k, const Component& c, int64_t row, int64_t other) {
    for (int s = 0; s < 2; ++s)
      if (cachedRow[s] == row) return eighthCache[s].data();
    const int s = cachedRow[0] == other ? 1 : 0;
    k.horizontalEighths(c.row(row), 8 * c.blocksW, eighthCols, eighthScratch.data(), eighthCache[s].data(),
                        static_cast<int64_t>(eighthCache[s].size()));
    cachedRow[s] = row;
    return eighthCache[s].data();
  }

  // The horizontal pass of plane row `row`, keeping the one of `other`.
  const double* horizontal(const jpegk::Kernels& k, const Component& c, int64_t row, int64_t other) {
    for (int s = 0; s < 2; ++s)
      if (cachedRow[s] == row) return cache[s].data();
    const int s = cachedRow[0] == other ? 1 : 0;
    const int64_t stride = 8 * c.blocksW;
    k.horizontal(c.row(row), stride, cols, scratch.data(), cache[s].data(), static_cast<int64_t>(cache[s].size()));
    cachedRow[s] = row;
    return cache[s].data();
  }
};

// Components other than grey and YCbCr (RGB, CMYK, YCCK, two
// components), one pixel at a time.
void otherPixels(size_t n, int adobe, const double* c0, const double* c1, const double* c2, const double* c3,
                 unsigned char* o, int64_t width) {
  for (int64_t x = 0; x < width; ++x, o += 4) {
    double r, g, b;
    const double a0 = c0[x], a1 = c1 ? c1[x] : 0, a2 = c2 ? c2[x] : 0, a3 = c3 ? c3[x] : 0;
    if (n == 3) {
      r = a0, g = a1, b = a2;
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

// Builds the picture row by row, each as soon as the plane rows it reads
// are decoded, while they are still in cache: the picture's bytes are
// written once (it is made without zeroing; every row is written before
// it is handed back). Most rows are made in a buffer and copied into
// place; the usual subsampled YCbCr rows are written by their colour loop
// into the picture itself, with ordinary stores (measured, that beats the
// copy, and stores past the cache from the loop).
class PixelWriter {
 public:
  explicit PixelWriter(const Decoder& d) : d_(d), k_(kernels()), n_(d.comps.size()), nc_(std::min<size_t>(n_, 4)) {
    img_.width = d.width;
    img_.height = d.height;
    img_.pixels = PixelBytes::forOverwrite(static_cast<size_t>(d.width * d.height * 4));
    line_.assign(static_cast<size_t>(d.width * 4), '\0');
    up_.resize(nc_);
    for (size_t i = 0; i < nc_; ++i) {
      rows_[i].assign(static_cast<size_t>(d.width), 0.0);
      const Component& c = d.comps[i];
      if (c.h != d.hmax || c.v != d.vmax) up_[i] = std::make_unique<Upsampler>(c, d.hmax, d.vmax, d.width, d.height);
      inScan_[i] = std::find(d.scan.begin(), d.scan.end(), i) != d.scan.end();
    }
    // The usual YCbCr files (4:2:0, 4:2:2, 4:4:0, 4:1:1): full-size luma,
    // both chroma components subsampled, the vertical pass done in the
    // colour loop.
    subsampledYcc_ = n_ == 3 && d.adobe != 0 && !up_[0] && up_[1] && up_[2];
    // And in integers where the weights allow and the kernels have it.
    eighths_ = subsampledYcc_ && k_.yccEighths && up_[1]->inEighths && up_[2]->inEighths;
    if (eighths_) {
      b_.resize(static_cast<size_t>(d.width));
      r_.resize(static_cast<size_t>(d.width));
    }
  }

  // Makes every row not yet made whose samples lie in the first
  // `unitRows` rows of units of the planes.
  void upTo(int64_t unitRows) {
    for (; next_ < d_.height && ready(next_, unitRows); ++next_) row(next_);
  }

  DecodedImage finish() {
    for (; next_ < d_.height; ++next_) row(next_);
    return std::move(img_);
  }

 private:
  bool ready(int64_t y, int64_t unitRows) const {
    for (size_t i = 0; i < nc_; ++i) {
      if (!inScan_[i]) continue;  // zero-filled
      const int64_t done = unitRows * 8 * d_.comps[i].v;
      if ((up_[i] ? up_[i]->rows.i1[y] : y) >= done) return false;
    }
    return true;
  }

  void row(int64_t y) {
    auto* o = reinterpret_cast<unsigned char*>(line_.data());
    const int64_t width = d_.width;
    if (n_ == 1) {
      // Grey: every sample is a whole number from 0 to 255, which the
      // rounding keeps as it is.
      const Component& c = d_.comps[0];
      const unsigned char* src = c.row(y);
      for (int64_t x = 0; x < width; ++x) o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = src[x], o[4 * x + 3] = 255;
    } else if (eighths_) {
      const Component &c0 = d_.comps[0], &c1 = d_.comps[1], &c2 = d_.comps[2];
      Upsampler &u1 = *up_[1], &u2 = *up_[2];
      const int64_t b0 = u1.rows.i0[y], b1 = u1.rows.i1[y], r0 = u2.rows.i0[y], r1 = u2.rows.i1[y];
      const int16_t *cb0 = u1.horizontalEighths(k_, c1, b0, b1), *cb1 = u1.horizontalEighths(k_, c1, b1, b0);
      const int16_t *cr0 = u2.horizontalEighths(k_, c2, r0, r1), *cr1 = u2.horizontalEighths(k_, c2, r1, r0);
      const int fb = static_cast<int>(u1.rows.f[y] * 8), fr = static_cast<int>(u2.rows.f[y] * 8);
      if (k_.yccEighthsRows) {
        // Straight into the picture.
        auto* dst = reinterpret_cast<unsigned char*>(img_.pixels.data() + y * 4 * width);
        return k_.yccEighthsRows(c0.row(y), cb0, cb1, 8 - fb, fb, cr0, cr1, 8 - fr, fr, dst, width);
      }
      k_.verticalEighths(cb0, cb1, 8 - fb, fb, b_.data(), width);
      k_.verticalEighths(cr0, cr1, 8 - fr, fr, r_.data(), width);
      k_.yccEighths(c0.row(y), b_.data(), r_.data(), o, width);
    } else if (subsampledYcc_) {
      const Component &c0 = d_.comps[0], &c1 = d_.comps[1], &c2 = d_.comps[2];
      Upsampler &u1 = *up_[1], &u2 = *up_[2];
      const int64_t b0 = u1.rows.i0[y], b1 = u1.rows.i1[y], r0 = u2.rows.i0[y], r1 = u2.rows.i1[y];
      const double *cb0 = u1.horizontal(k_, c1, b0, b1), *cb1 = u1.horizontal(k_, c1, b1, b0);
      const double *cr0 = u2.horizontal(k_, c2, r0, r1), *cr1 = u2.horizontal(k_, c2, r1, r0);
      k_.yccSubsampled(c0.row(y), cb0, cb1, u1.rows.f[y], cr0, cr1, u2.rows.f[y], o, width);
    } else {
      for (size_t i = 0; i < nc_; ++i) {
        const Component& c = d_.comps[i];
        if (!up_[i]) {
          k_.widen(c.row(y), rows_[i].data(), width);
          continue;
        }
        Upsampler& u = *up_[i];
        const int64_t r0 = u.rows.i0[y], r1 = u.rows.i1[y];
        const double* h0 = u.horizontal(k_, c, r0, r1);
        const double* h1 = u.horizontal(k_, c, r1, r0);
        k_.vertical(h0, h1, u.rows.f[y], rows_[i].data(), width);
      }
      if (n_ == 3 && d_.adobe != 0)
        k_.ycc(rows_[0].data(), rows_[1].data(), rows_[2].data(), o, width);
      else
        otherPixels(n_, d_.adobe, rows_[0].data(), nc_ > 1 ? rows_[1].data() : nullptr,
                    nc_ > 2 ? rows_[2].data() : nullptr, nc_ > 3 ? rows_[3].data() : nullptr, o, width);
    }
    std::memcpy(img_.pixels.data() + y * 4 * width, line_.data(), line_.size());
  }

  const Decoder& d_;
  const jpegk::Kernels& k_;
  const size_t n_, nc_;
  DecodedImage img_;
  std::string line_;
  std::vector<double> rows_[4];
  std::vector<std::unique_ptr<Upsampler>> up_;
  bool inScan_[4] = {};
  bool subsampledYcc_ = false;
  bool eighths_ = false;
  std::vector<int16_t> b_, r_;  // chroma less 128, in 64ths
  int64_t next_ = 0;
};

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
  std::unique_ptr<PixelWriter> writer;
  // Made at the first row of units, once the frame and the scan are known.
  dec.onUnitRow = [&](int64_t unitRows) {
    if (!writer) writer = std::make_unique<PixelWriter>(dec);
    writer->upTo(unitRows);
  };
  runDecoder(dec, bytes);
  if (!writer) writer = std::make_unique<PixelWriter>(dec);
  return writer->finish();
}

void checkJpeg(std::string_view bytes, int64_t maxPixels) {
  Decoder dec;
  dec.maxPixels = maxPixels;
  dec.checkOnly = true;
  runDecoder(dec, bytes);
}

}  // namespace varno::picture
