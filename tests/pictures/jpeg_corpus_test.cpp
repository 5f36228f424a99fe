#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "pictures/imagedecode.h"
#include "pictures/jpegdecode.h"
#include "pictures/jpegkernels.h"
#include "pictures_fixture.h"

namespace varno::picture {
namespace {

using namespace varno::testing;

const std::string kCorpus = KBVARNO_TEST_PICTURES_DIR "/jpeg_corpus/";

// A picture's fingerprint: its size and the SHA-256 of its RGBA bytes.
std::string fingerprint(const DecodedImage& img) {
  return std::to_string(img.width) + "x" + std::to_string(img.height) + " " + toHex(sha256(img.pixels));
}

// Files made by cjpeg at several qualities, samplings (4:4:4, 4:2:2,
// 4:2:0, 4:4:0, 4:1:1, chroma wider than luma, grey), restart intervals
// and odd sizes decode to the pixels recorded in hashes.txt, with the
// scalar kernels and with the AVX2 and AVX-512 ones where the processor
// has them.
// With KBVARNO_JPEG_RECORD=1 the test writes that file instead.
// With a fill byte, each picture is decoded into memory just holding that
// byte (see EveryByteIsWrittenWhateverTheMemoryHeld).
std::string decodeCorpus(int fill = -1) {
  std::istringstream names(readFile(kCorpus + "cases.txt"));
  std::string recorded;
  for (std::string name; std::getline(names, name);) {
    const std::string bytes = readFile(kCorpus + name + ".jpg");
    if (fill >= 0) {
      const size_t size = decodeJpeg(bytes).pixels.size();
      std::unique_ptr<char[]> dirty(new char[size]);
      std::memset(dirty.get(), fill, size);
      asm volatile("" : : "r"(dirty.get()) : "memory");  // the pattern is stored
    }
    recorded += name + " " + fingerprint(decodeJpeg(bytes)) + "\n";
    EXPECT_NO_THROW(checkJpeg(bytes)) << name;
  }
  return recorded;
}

struct KernelsRestored {
  ~KernelsRestored() { setJpegKernels(JpegKernels::avx512); }
};

TEST(DecodeJpeg, CorpusKeepsItsRecordedPixels) {
  KernelsRestored restore;
  ASSERT_EQ(setJpegKernels(JpegKernels::scalar), JpegKernels::scalar);
  const std::string scalar = decodeCorpus();
  if (std::getenv("KBVARNO_JPEG_RECORD")) {
    std::ofstream(kCorpus + "hashes.txt", std::ios::binary) << scalar;
    GTEST_SKIP() << "hashes recorded";
  }
  EXPECT_EQ(scalar, readFile(kCorpus + "hashes.txt"));
  for (JpegKernels level : {JpegKernels::avx2, JpegKernels::avx512}) {
    if (setJpegKernels(level) != level) continue;  // not on this processor
    EXPECT_EQ(decodeCorpus(), readFile(kCorpus + "hashes.txt")) << static_cast<int>(level);
  }
}

// The picture is made without zeroing, so every byte of it must be
// written by the decoder. Before each decode a block of the picture's size
// is filled with a pattern and freed (decodeCorpus with a fill byte): below the allocator's threshold for
// mapping blocks of their own (the corpus's pictures are small) the
// decoder's picture takes that block, and a byte left unwritten would
// change the recorded fingerprint.
TEST(DecodeJpeg, EveryByteIsWrittenWhateverTheMemoryHeld) {
  for (int fill : {0xA5, 0x5A}) EXPECT_EQ(decodeCorpus(fill), readFile(kCorpus + "hashes.txt")) << fill;
}

// What checkJpeg and decodeJpeg make of every cut of a file from `first`
// to `last` bytes, whole, with a flipped data byte and with a stray
// restart marker: the message, or a 64-bit FNV-1a of the pixels.
std::string damagedOutcomes(const std::string& name, size_t first, size_t last) {
  const std::string full = readFile(kCorpus + name + ".jpg");
  std::string text;
  for (size_t cut = first; cut <= last; ++cut)
    for (int mode = 0; mode < 3; ++mode) {
      std::string b = full.substr(0, cut);
      if (mode == 1) b[cut - 300] ^= 0x5A;
      if (mode == 2) b[cut - 200] = '\xFF', b[cut - 199] = '\xD3';
      std::string check, decoded;
      try {
        checkJpeg(b);
        check = "ok";
      } catch (const std::exception& e) {
        check = e.what();
      }
      try {
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : decodeJpeg(b).pixels) h = (h ^ c) * 1099511628211ull;
        decoded = std::to_string(h);
      } catch (const std::exception& e) {
        decoded = e.what();
      }
      char line[600];
      std::snprintf(line, sizeof line, "%s.jpg %zu %d | %s | %s\n", name.c_str(), cut, mode, check.c_str(),
                    decoded.c_str());
      text += line;
    }
  return text;
}

// Cut and damaged files keep the outcomes recorded in damaged.txt (name,
// range of cuts, SHA-256 of damagedOutcomes): the same refusals, the same messages
// ("JPEG tronqué" where the data had run out, "code de Huffman invalide"
// before), the same pixels where the missing data reads as zeros.
TEST(DecodeJpeg, DamagedCopiesKeepTheirRecordedOutcomes) {
  std::istringstream lines(readFile(kCorpus + "damaged.txt"));
  size_t first, last;
  for (std::string name, want; lines >> name >> first >> last >> want;)
    EXPECT_EQ(toHex(sha256(damagedOutcomes(name, first, last))), want) << name;
}

// The vector kernels round and add exactly as the scalar ones, on the
// values where rounding is delicate (halves, the double just below a half,
// the ends of the byte range, far outside it) and on random blocks and rows.
void expectScalarBits(const jpegk::Kernels& vec) {
  const jpegk::Kernels& scalar = jpegk::scalarKernels();
  std::mt19937_64 rng(3);
  std::vector<double> luma = {0.5,
                              std::nextafter(0.5, 0.0),
                              std::nextafter(0.5, 1.0),
                              0,
                              -0.0,
                              -0.5,
                              -0.7,
                              1.5,
                              2.5,
                              std::nextafter(1.5, 0.0),
                              std::nextafter(1.0, 0.0),
                              127.5,
                              std::nextafter(127.5, 0.0),
                              std::nextafter(128.0, 0.0),
                              254.5,
                              std::nextafter(254.5, 0.0),
                              255,
                              255.4,
                              300,
                              -300};
  const size_t delicate = luma.size();
  std::uniform_real_distribution<double> sample(-20, 275);
  while (luma.size() < 203) luma.push_back(sample(rng));
  std::vector<double> cb(luma.size()), cr(luma.size());
  for (size_t i = 0; i < luma.size(); ++i) {
    cb[i] = i < delicate ? 128 : sample(rng);
    cr[i] = i < delicate ? 128 : sample(rng);
  }
  const int64_t n = static_cast<int64_t>(luma.size());
  std::string a(4 * luma.size(), '\0'), b = a;
  scalar.ycc(luma.data(), cb.data(), cr.data(), reinterpret_cast<unsigned char*>(a.data()), n);
  vec.ycc(luma.data(), cb.data(), cr.data(), reinterpret_cast<unsigned char*>(b.data()), n);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::string(a.data(), 12), std::string("\x01\x01\x01\xFF\x00\x00\x00\xFF\x01\x01\x01\xFF", 12));

  // Subsampled rows: luma bytes, chroma rows blended with weights that
  // round, every length from 0 to 40 (the vector loops' tails).
  std::vector<unsigned char> y8(256);  // covers the widest source row below
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& v : y8) v = static_cast<unsigned char>(byte(rng));
  for (int64_t len : {int64_t{0}, int64_t{1}, int64_t{3}, int64_t{7}, int64_t{9}, int64_t{15}, int64_t{40}, n}) {
    std::string c(4 * luma.size(), '\0'), d = c;
    scalar.yccSubsampled(y8.data(), cb.data(), luma.data(), 0.25, cr.data(), cb.data(), 0.75,
                         reinterpret_cast<unsigned char*>(c.data()), len);
    vec.yccSubsampled(y8.data(), cb.data(), luma.data(), 0.25, cr.data(), cb.data(), 0.75,
                      reinterpret_cast<unsigned char*>(d.data()), len);
    EXPECT_EQ(c, d) << len;
    std::vector<double> e(luma.size()), g(luma.size());
    scalar.vertical(luma.data(), cb.data(), 0.3, e.data(), len);
    vec.vertical(luma.data(), cb.data(), 0.3, g.data(), len);
    EXPECT_EQ(e, g) << len;
  }

  // Horizontal up-sampling of a row by the decoder's factors (whole,
  // fractional, none) and widths, with tails and edge groups.
  for (const auto& [factor, maxFactor] :
       std::vector<std::pair<int, int>>{{1, 2}, {1, 4}, {1, 3}, {2, 3}, {3, 4}, {2, 2}}) {
    for (int64_t width : {1, 5, 8, 13, 64, 203}) {
      jpegk::HorizontalTaps taps;
      const int64_t limit = (factor * width + maxFactor - 1) / maxFactor;
      for (int64_t x = 0; x < width; ++x) {
        const double at = std::max(0.0, factor * (x + 0.5) / maxFactor - 0.5);
        const auto a = static_cast<int32_t>(at);
        taps.i0.push_back(a);
        taps.i1.push_back(static_cast<int32_t>(std::max<int64_t>(a, std::min<int64_t>(a + 1, limit - 1))));
        taps.w0.push_back(1 - (at - a));
        taps.w1.push_back(at - a);
      }
      taps.plan();
      const int64_t srcLength = (limit + 7) / 8 * 8;
      std::vector<double> scratch(static_cast<size_t>(srcLength + 8)), e(width), g(width);
      scalar.horizontal(y8.data(), srcLength, taps, scratch.data(), e.data(), width);
      vec.horizontal(y8.data(), srcLength, taps, scratch.data(), g.data(), width);
      EXPECT_EQ(e, g) << factor << "/" << maxFactor << " " << width;
      // In eighths where the factors are powers of two: eight times the
      // same doubles.
      jpegk::EighthTaps eighths;
      const bool made = eighths.make(taps);
      if (maxFactor != 3 || width >= 5) {
        EXPECT_EQ(made, maxFactor != 3) << factor << "/" << maxFactor << " " << width;
      }
      if (!made || !vec.horizontalEighths) continue;
      std::vector<int16_t> scratch16(static_cast<size_t>(srcLength + 32)), h(width);
      vec.horizontalEighths(y8.data(), srcLength, eighths, scratch16.data(), h.data(), width);
      for (int64_t x = 0; x < width; ++x) ASSERT_EQ(h[x], e[x] * 8) << factor << "/" << maxFactor << " " << x;
    }
  }

  // The vertical pass and the colour conversion in eighths against the
  // doubles they stand for, over every chroma value the passes can make.
  if (vec.verticalEighths) {
    std::uniform_int_distribution<int> eighthsOfByte(0, 255 * 8);
    std::vector<int16_t> h0(203), h1(203), b(203), r(203);
    std::vector<double> d0(203), d1(203), d2(203), d3(203);
    for (int f = 0; f <= 8; ++f) {
      for (size_t x = 0; x < h0.size(); ++x) {
        h0[x] = static_cast<int16_t>(x < 4 ? 255 * 8 * (x & 1) : eighthsOfByte(rng));
        h1[x] = static_cast<int16_t>(x < 4 ? 255 * 8 * (x >> 1) : eighthsOfByte(rng));
        d0[x] = h0[x] / 8.0, d1[x] = h1[x] / 8.0;
        d2[x] = h1[x] / 8.0, d3[x] = h0[x] / 8.0;
      }
      const auto n = static_cast<int64_t>(h0.size()) - f;  // tails of every length
      std::vector<int16_t> b2 = b;
      vec.verticalEighths(h0.data(), h1.data(), 8 - f, f, b.data(), n);
      scalar.verticalEighths(h0.data(), h1.data(), 8 - f, f, b2.data(), n);
      ASSERT_EQ(b, b2) << f;
      vec.verticalEighths(h1.data(), h0.data(), 8 - f, f, r.data(), n);
      std::string c(4 * h0.size(), '\0'), d = c;
      scalar.yccSubsampled(y8.data(), d0.data(), d1.data(), f / 8.0, d2.data(), d3.data(), f / 8.0,
                           reinterpret_cast<unsigned char*>(c.data()), n);
      vec.yccEighths(y8.data(), b.data(), r.data(), reinterpret_cast<unsigned char*>(d.data()), n);
      EXPECT_EQ(c, d) << f;
      if (vec.yccEighthsRows) {
        std::string e(c.size(), '\0');
        vec.yccEighthsRows(y8.data(), h0.data(), h1.data(), 8 - f, f, h1.data(), h0.data(), 8 - f, f,
                           reinterpret_cast<unsigned char*>(e.data()), n);
        EXPECT_EQ(c, e) << f;
      }
    }
  }

  // The colour from chroma in 64ths over every value each chroma sample
  // can take (-128 * 64 to 127 * 64), each beside every luma, and on the
  // pairs whose exact green is a half-integer, where only the doubles
  // decide: 43017 b + 89267 r = 4e6 modulo 8e6 (the green sum times 8e6).
  if (vec.yccEighths) {
    std::vector<int16_t> cb, cr;
    std::vector<unsigned char> lumas;
    for (int b = -128 * 64; b <= 127 * 64; ++b)
      for (int a = 0; a < 256; ++a) {
        cb.push_back(static_cast<int16_t>(b));
        cr.push_back(static_cast<int16_t>((b + 128 * 64) * 7919 % (255 * 64 + 1) - 128 * 64));
        lumas.push_back(static_cast<unsigned char>(a));
      }
    // 89267's inverse modulo 8e6, by Euclid's algorithm.
    auto inverse = [](int64_t a, int64_t m) {
      int64_t r0 = m, r1 = a, t0 = 0, t1 = 1;
      while (r1) {
        const int64_t q = r0 / r1;
        std::swap(r0 -= q * r1, r1);
        std::swap(t0 -= q * t1, t1);
      }
      return (t0 % m + m) % m;
    };
    const int64_t m = 8000000, inv = inverse(89267, m);
    int ties = 0;
    for (int64_t b = -128 * 64; b <= 127 * 64; ++b) {
      int64_t r = ((4000000 - 43017 * b) % m + m) % m * inv % m;
      if (r > 127 * 64) r -= m;
      if (r < -128 * 64) continue;
      ASSERT_EQ(((43017 * b + 89267 * r) % m + m) % m, 4000000);
      ++ties;
      for (int a = 0; a < 256; ++a) {
        cb.push_back(static_cast<int16_t>(b));
        cr.push_back(static_cast<int16_t>(r));
        lumas.push_back(static_cast<unsigned char>(a));
      }
    }
    EXPECT_GT(ties, 10);
    const auto n = static_cast<int64_t>(cb.size());
    std::string c(4 * cb.size(), '\0'), d = c;
    scalar.yccEighths(lumas.data(), cb.data(), cr.data(), reinterpret_cast<unsigned char*>(c.data()), n);
    vec.yccEighths(lumas.data(), cb.data(), cr.data(), reinterpret_cast<unsigned char*>(d.data()), n);
    for (int64_t i = 0; i < n; ++i)
      ASSERT_EQ(c.substr(4 * i, 4), d.substr(4 * i, 4)) << "luma " << int{lumas[i]} << " b " << cb[i] << " r " << cr[i];
    if (vec.yccEighthsRows) {
      // The same chroma from two rows in eighths: 7 h0 + h1 - 128 * 64
      // makes every value.
      std::vector<int16_t> b0(cb.size()), b1(cb.size()), r0(cb.size()), r1(cb.size());
      auto split = [](int v, int16_t& h0, int16_t& h1) {
        h0 = static_cast<int16_t>(std::min(255 * 8, (v + 128 * 64) / 7));
        h1 = static_cast<int16_t>(v + 128 * 64 - 7 * h0);
      };
      for (size_t i = 0; i < cb.size(); ++i) split(cb[i], b0[i], b1[i]), split(cr[i], r0[i], r1[i]);
      std::string e(c.size(), '\0');
      vec.yccEighthsRows(lumas.data(), b0.data(), b1.data(), 7, 1, r0.data(), r1.data(), 7, 1,
                         reinterpret_cast<unsigned char*>(e.data()), n);
      for (int64_t i = 0; i < n; ++i)
        ASSERT_EQ(c.substr(4 * i, 4), e.substr(4 * i, 4))
            << "luma " << int{lumas[i]} << " b " << cb[i] << " r " << cr[i];
    }
  }

  // Dequantisation: coefficients over the whole 16-bit range by
  // quantisers up to 65535 (and 0), only the rows asked for.
  std::uniform_int_distribution<int> coefficient(-32768, 32767), quantiser(0, 65535);
  for (int round = 0; round < 50; ++round) {
    alignas(64) int16_t coef[64];
    alignas(64) double q[64], e[64], g[64];
    for (int i = 0; i < 64; ++i) {
      coef[i] = static_cast<int16_t>(coefficient(rng));
      q[i] = i % 9 == 0 ? 0 : quantiser(rng);
      e[i] = g[i] = -1;
    }
    const auto rows = static_cast<unsigned>(round * 37 % 256);
    scalar.dequantise(coef, q, rows, e);
    vec.dequantise(coef, q, rows, g);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(e[i], g[i]) << round << " " << i;
      if (!(rows >> (i / 8) & 1)) {
        ASSERT_EQ(g[i], -1) << round << " " << i;
      }
    }
  }

  // Blocks: sparse and dense, small and huge coefficients (outputs far
  // beyond the byte range), every row and column pattern.
  std::uniform_int_distribution<int> coin(0, 7), small(-300, 300);
  for (int round = 0; round < 4000; ++round) {
    alignas(64) double f[64] = {};
    unsigned rows = 0, cols = 0;
    for (int i = 0; i < 64; ++i)
      if (coin(rng) < (round % 8) || (round % 16 == 1 && i < 8 && coin(rng) < 4)) {
        f[i] = round % 5 == 0 ? std::ldexp(small(rng), 30) : small(rng) * (round % 3 + 1);
        if (f[i] != 0) rows |= 1u << (i / 8), cols |= 1u << (i % 8);
      }
    unsigned char x[8 * 8], y[8 * 8];
    scalar.idct(f, rows, cols, x, 8);
    vec.idct(f, rows, cols, y, 8);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(x), 64), std::string(reinterpret_cast<char*>(y), 64)) << round;
  }

  // Whole blocks as the scan leaves them: the coefficients as read, the
  // DC term apart, dequantised and transformed in one call, as the two
  // steps give them; rows outside the mask hold junk, never read.
  std::uniform_int_distribution<int> dcTerm(-2048 * 255, 2048 * 255);
  for (int round = 0; round < 4000; ++round) {
    alignas(64) int16_t coef[64];
    alignas(64) double q[64], f[64];
    alignas(64) float qf[64];
    unsigned rows = 0, cols = 0, halves = 0;
    const double dc = round % 7 == 0 ? 0 : dcTerm(rng);
    if (dc != 0) rows = cols = halves = 1;
    for (int i = 0; i < 64; ++i) {
      q[i] = 1 + quantiser(rng) % (round % 3 == 0 ? 255 : 16);
      qf[i] = static_cast<float>(q[i]);
      coef[i] = 0;
      // Some rounds fill the left or the right columns only, so that rows
      // hold coefficients in one half.
      const bool side = round % 11 == 3 ? i % 8 < 4 : round % 11 == 4 ? i % 8 >= 4 : true;
      if (i > 0 && side && coin(rng) < round % 8)
        coef[i] = static_cast<int16_t>(small(rng) * (round % 5 == 0 ? 100 : 1));
      if (coef[i] != 0) rows |= 1u << (i / 8), cols |= 1u << (i % 8), halves |= 1u << (i / 8 + (i % 8 >= 4 ? 8 : 0));
    }
    // The halves may name more rows than hold coefficients there.
    if (round % 13 == 5) halves |= rows | rows << 8;
    for (int i = 0; i < 64; ++i)
      if (!(rows >> (i / 8) & 1)) coef[i] = static_cast<int16_t>(coefficient(rng));
    if (rows == 0) continue;  // the scan makes those without a transform
    scalar.dequantise(coef, q, rows, f);
    f[0] = dc;
    unsigned char x[8 * 8], y[8 * 8], z[8 * 8];
    scalar.idct(f, rows, cols, x, 8);
    scalar.block(coef, q, qf, dc, rows, cols, halves, y, 8);
    vec.block(coef, q, qf, dc, rows, cols, halves, z, 8);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(x), 64), std::string(reinterpret_cast<char*>(y), 64)) << round;
    ASSERT_EQ(std::string(reinterpret_cast<char*>(x), 64), std::string(reinterpret_cast<char*>(z), 64)) << round;
  }

  // Blocks with a sample the doubles put within 1e-5 of a half, where
  // narrower arithmetic would round some the other way: found among many
  // dense blocks whose coefficients range from a few units to past what a
  // float transform can vouch for.
  const jpegk::IdctMatrix& m = jpegk::idctMatrix();
  const int scales[] = {4, 40, 400, 4000, 32767};
  int nearHalf = 0;
  for (int round = 0; round < 100000; ++round) {
    alignas(64) int16_t coef[64];
    alignas(64) double q[64], f[64];
    alignas(64) float qf[64];
    std::uniform_int_distribution<int> value(-scales[round % 5], scales[round % 5]);
    unsigned rows = 0, cols = 0;
    for (int i = 0; i < 64; ++i) {
      q[i] = 1 + quantiser(rng) % (round % 2 ? 255 : 8);
      qf[i] = static_cast<float>(q[i]);
      coef[i] = static_cast<int16_t>(i > 0 && coin(rng) < 2 + round % 6 ? value(rng) : 0);
      if (coef[i] != 0) rows |= 1u << (i / 8), cols |= 1u << (i % 8);
    }
    const double dc = dcTerm(rng) / (round % 3 + 1);
    rows |= 1, cols |= 1;
    scalar.dequantise(coef, q, rows, f);
    f[0] = dc;
    bool near = false;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        double s = 0;
        for (int u = 0; u < 8; ++u)
          for (int v = 0; v < 8; ++v) s += m.ct[u][x] * m.c[y][v] * f[8 * v + u];
        near = near || std::abs(s - std::floor(s) - 0.5) < 1e-5;
      }
    nearHalf += near;
    unsigned char y[8 * 8], z[8 * 8];
    scalar.block(coef, q, qf, dc, rows, cols, rows | rows << 8, y, 8);
    vec.block(coef, q, qf, dc, rows, cols, rows | rows << 8, z, 8);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(y), 64), std::string(reinterpret_cast<char*>(z), 64)) << round;
  }
  EXPECT_GT(nearHalf, 50);
}

TEST(DecodeJpeg, Avx2KernelsGiveTheScalarBits) {
  if (!jpegk::avx2Kernels()) GTEST_SKIP() << "no AVX2 here";
  expectScalarBits(*jpegk::avx2Kernels());
}

TEST(DecodeJpeg, Avx2KernelsWithoutFmaGiveTheScalarBits) {
  if (!jpegk::avx2KernelsWithoutFma()) GTEST_SKIP() << "no AVX2 here";
  expectScalarBits(*jpegk::avx2KernelsWithoutFma());
}

TEST(DecodeJpeg, Avx512KernelsGiveTheScalarBits) {
  if (!jpegk::avx512Kernels()) GTEST_SKIP() << "no AVX-512 here";
  expectScalarBits(*jpegk::avx512Kernels());
}

}  // namespace
}  // namespace varno::picture
