#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/crypto.h"
#include "reports/imagedecode.h"
#include "reports/jpegdecode.h"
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

}  // namespace
}  // namespace varno::picture
