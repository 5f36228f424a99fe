#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "base/crypto.h"
#include "reports/imagedecode.h"
#include "reports/jpegdecode.h"
#include "reports/jpegkernels.h"
#include "reports_fixture.h"

namespace varno::picture {
namespace {

using namespace varno::testing;

const std::string kCorpus = KBVARNO_TEST_REPORTS_DIR "/jpeg_corpus/";

// A picture's fingerprint: its size and the SHA-256 of its RGBA bytes.
std::string fingerprint(const DecodedImage& img) {
  return std::to_string(img.width) + "x" + std::to_string(img.height) + " " + versHex(sha256(img.pixels));
}

// Files made by cjpeg at several qualities, samplings (4:4:4, 4:2:2,
// 4:2:0, 4:4:0, 4:1:1, chroma wider than luma, grey), restart intervals
// and odd sizes decode to the pixels recorded in hashes.txt, with the
// scalar kernels and with the AVX2 ones where the processor has them.
// With KBVARNO_JPEG_RECORD=1 the test writes that file instead.
std::string decodeCorpus() {
  std::istringstream names(readFile(kCorpus + "cases.txt"));
  std::string recorded;
  for (std::string name; std::getline(names, name);) {
    const std::string bytes = readFile(kCorpus + name + ".jpg");
    recorded += name + " " + fingerprint(decodeJpeg(bytes)) + "\n";
    EXPECT_NO_THROW(checkJpeg(bytes)) << name;
  }
  return recorded;
}

struct KernelsRestored {
  ~KernelsRestored() { setJpegKernels(JpegKernels::avx2); }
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
  if (setJpegKernels(JpegKernels::avx2) != JpegKernels::avx2) GTEST_SKIP() << "no AVX2 here";
  EXPECT_EQ(decodeCorpus(), readFile(kCorpus + "hashes.txt"));
}

// The AVX2 kernels round and add exactly as the scalar ones, on the values
// where rounding is delicate (halves, the double just below a half, the
// ends of the byte range, far outside it) and on random blocks and rows.
TEST(DecodeJpeg, Avx2KernelsGiveTheScalarBits) {
  const jpegk::Kernels* avx2 = jpegk::avx2Kernels();
  if (!avx2) GTEST_SKIP() << "no AVX2 here";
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
                              254.5,
                              std::nextafter(254.5, 0.0),
                              255,
                              255.4,
                              300,
                              -300};
  std::uniform_real_distribution<double> sample(-20, 275);
  while (luma.size() < 203) luma.push_back(sample(rng));
  std::vector<double> cb(luma.size()), cr(luma.size());
  for (size_t i = 0; i < luma.size(); ++i) {
    cb[i] = i < 16 ? 128 : sample(rng);
    cr[i] = i < 16 ? 128 : sample(rng);
  }
  const int64_t n = static_cast<int64_t>(luma.size());
  std::string a(4 * luma.size(), '\0'), b = a;
  scalar.ycc(luma.data(), cb.data(), cr.data(), reinterpret_cast<unsigned char*>(a.data()), n);
  avx2->ycc(luma.data(), cb.data(), cr.data(), reinterpret_cast<unsigned char*>(b.data()), n);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::string(a.data(), 12), std::string("\x01\x01\x01\xFF\x00\x00\x00\xFF\x01\x01\x01\xFF", 12));

  // Blocks: sparse and dense, small and huge coefficients (outputs far
  // beyond the byte range), every row and column pattern.
  std::uniform_int_distribution<int> coin(0, 7), small(-300, 300);
  for (int round = 0; round < 2000; ++round) {
    alignas(32) double f[64] = {};
    unsigned rows = 0, cols = 0;
    for (int i = 0; i < 64; ++i)
      if (coin(rng) < (round % 8)) {
        f[i] = round % 5 == 0 ? std::ldexp(small(rng), 30) : small(rng) * (round % 3 + 1);
        if (f[i] != 0) rows |= 1u << (i / 8), cols |= 1u << (i % 8);
      }
    unsigned char x[8 * 8], y[8 * 8];
    scalar.idct(f, rows, cols, x, 8);
    avx2->idct(f, rows, cols, y, 8);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(x), 64), std::string(reinterpret_cast<char*>(y), 64)) << round;
  }
}

}  // namespace
}  // namespace varno::picture
