#include "pictures/imagedecode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "base/errors.h"
#include "pictures/jpegdecode.h"
#include "pictures/picturefile.h"
#include "pictures/zflate.h"
#include "png_fixture.h"
#include "pictures_fixture.h"

namespace varno::picture {
namespace {

using namespace varno::testing;

// Every colour type and legal depth, the five filters, short palettes and
// tRNS, grey keys, wrong CRCs and a cut chunk: encoded by a Python writer
// of its own, with the pixels the decoder's rules give.
TEST(DecodePng, CorpusMatchesTheIndependentEncoder) {
  TempDir dir;
  ASSERT_EQ(run(kPython + " " KBVARNO_TEST_PICTURES_DIR "/png_corpus.py " + dir.root()).status, 0);
  std::istringstream names(readFile(dir.path("cases.txt")));
  int count = 0;
  for (std::string name; std::getline(names, name);) {
    SCOPED_TRACE(name);
    const std::string want = readFile(dir.path(name + ".rgba"));
    DecodedImage img = decodeImageFile(dir.path(name + ".png"));
    EXPECT_EQ(be32s(img.width) + be32s(img.height), want.substr(0, 8));
    EXPECT_TRUE(img.pixels == want.substr(8)) << "pixels differ";
    ++count;
  }
  EXPECT_GE(count, 25);
}

// ImageMagick decodes the common kinds of PNG as well: the decoder agrees.
TEST(DecodePng, AgreesWithImageMagick) {
  TempDir dir;
  const std::string src = dir.path("src.png");
  ASSERT_EQ(
      run("convert -size 37x23 plasma:fractal -seed 3 -alpha set -channel A -fx 'i/w' +channel " + src + " 2>/dev/null")
          .status,
      0);
  const char* kinds[] = {"-alpha off PNG24:",
                         "PNG32:",
                         "PNG8:",
                         "-colorspace Gray -depth 8 PNG8:",
                         "-colorspace Gray -depth 4 ",
                         "-colorspace Gray -depth 1 ",
                         "-colors 12 -define png:bit-depth=4 PNG8:"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    std::string opts = kind, prefix;
    if (auto at = opts.rfind(' '); at != std::string::npos)
      prefix = opts.substr(at + 1), opts = opts.substr(0, at);
    else
      prefix = opts, opts = "";
    const std::string f = dir.path("k.png");
    ASSERT_EQ(run("convert " + src + " " + opts + " " + prefix + f + " 2>/dev/null").status, 0);
    const auto ref = run("convert " + f + " -depth 8 rgba:-");
    const DecodedImage img = decodeImageFile(f);
    ASSERT_EQ(img.width, 37);
    ASSERT_EQ(img.height, 23);
    EXPECT_TRUE(img.pixels == ref.out) << "pixels differ from ImageMagick's";
  }
}

TEST(DecodePng, RefusesWithTheRightMessage) {
  const std::string row1 = std::string(1, '\0') + std::string(3, 'a');
  const struct {
    std::string bytes, message;
  } cases[] = {
      {kPngSignature + std::string(24, '\0'), "PNG invalide"},
      {kPngSignature + chunk("IHDR", std::string(12, '\1')) + chunk("IEND", "") + "padding", "PNG invalide"},
      {png(ihdr(0, 1, 8, 2), row1), "PNG sans dimensions"},
      {kPngSignature + chunk("tEXt", std::string(30, 'x')), "PNG sans dimensions"},
      {png(ihdr(1, 1, 8, 2, 1), row1), "PNG entrelacé non pris en charge"},
      {png(ihdr(1, 1, 8, 5), row1), "type de couleur PNG inconnu"},
      {png(ihdr(1, 1, 0, 0), row1), "profondeur PNG non prise en charge"},
      {png(ihdr(1, 1, 4, 2), row1), "profondeur PNG non prise en charge"},
      {png(ihdr(1, 1, 16, 3), row1), "profondeur PNG non prise en charge"},
      {png(ihdr(20001, 20000, 8, 2), row1), "PNG trop grand"},
      {png(ihdr(0xFFFFFFFF, 0xFFFFFFFF, 16, 6), row1), "PNG trop grand"},
      {png(ihdr(2, 1, 8, 2), row1), "PNG tronqué"},
      {png(ihdr(3, 2, 8, 2), row1 + row1), "PNG tronqué"},
  };
  for (const auto& c : cases) EXPECT_EQ(messageOf([&] { decodeImageData(c.bytes); }), c.message) << hex(c.bytes);
  // The inflater's own failures pass through unchanged.
  const std::string bad =
      kPngSignature + ihdr(1, 1, 8, 2) + chunk("IDAT", std::string("\x78\x9c\x07\x00", 4)) + chunk("IEND", "");
  EXPECT_EQ(messageOf([&] { decodePng(bad); }).find("PNG"), std::string::npos);
  EXPECT_THROW(decodePng(bad), ValueError);
}

TEST(DecodeImageData, ChoosesByTheFirstBytes) {
  EXPECT_EQ(messageOf([] { decodeImageData("GIF89a\1\0\1\0\0\0\0"); }), "format non pris en charge (PNG ou JPEG)");
  EXPECT_EQ(messageOf([] { decodeImageData("\xFF\xD8\xFF"); }), "format non pris en charge (PNG ou JPEG)");
  EXPECT_EQ(messageOf([] { decodeImageData("\x89PNG\r\n\x1a"); }), "format non pris en charge (PNG ou JPEG)");
  EXPECT_EQ(messageOf([] { decodeImageData("\xFF\xD8\xFF\xD9"); }), "JPEG sans image");
  EXPECT_EQ(messageOf([] { decodeImageData(std::string("\x89PNG\r\n\x1a\n\0", 9)); }), "PNG invalide");
  EXPECT_EQ(messageOf([] { decodePng("\x89PNX" + png(ihdr(1, 1, 8, 2), "\0abc").substr(4)); }), "PNG invalide");
  EXPECT_EQ(messageOf([] { decodeJpeg("\xFF\xD8"); }), "JPEG invalide");
  EXPECT_EQ(messageOf([] { decodeJpeg(std::string("\xFF\xD8\x00\x00", 4)); }), "JPEG sans image");
}

// Paths come from designs and programs: only regular files are read, and
// every refusal names the path.
TEST(DecodeImageFile, ReadsRegularFilesOnly) {
  TempDir dir;
  const std::string missing = dir.path("absent.png"), fifo = dir.path("tube.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& p : {missing, fifo, dir.root(), std::string("/dev/zero")}) {
    EXPECT_EQ(messageOf([&] { decodeImageFile(p); }), "cannot open: " + p);
    EXPECT_THROW(decodeImageFile(p), IOError);
  }
  // Above 256 MiB: refused before reading (a sparse file costs nothing).
  const std::string big = dir.path("big.png");
  ASSERT_EQ(truncate(big.c_str(), 0), -1);
  writeFile(big, "");
  ASSERT_EQ(truncate(big.c_str(), kMaxPictureFile + 1), 0);
  EXPECT_EQ(messageOf([&] { decodeImageFile(big); }), "cannot open: " + big);
}

// JPEG: the files of cjpeg, compared with djpeg's float transform.
struct JpegCase {
  const char* name;
  const char* cjpeg;
  int tolerance;
};

int maxDiff(const std::string& a, const std::string& b) {
  int m = a.size() == b.size() ? 0 : 999;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    m = std::max(m, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
  return m;
}

// RGBA to the RGB (or grey) djpeg writes.
std::string channels(std::string_view rgba, bool grey) {
  std::string out;
  for (size_t i = 0; i < rgba.size(); i += 4) grey ? out.append(1, rgba[i]) : out.append(rgba, i, 3);
  return out;
}

std::string pnmPixels(const std::string& pnm) {
  // "P5|P6\nW H\n255\n" then the samples.
  size_t at = 0;
  for (int lines = 0; lines < 3; ++lines) at = pnm.find('\n', at) + 1;
  return pnm.substr(at);
}

TEST(DecodeJpeg, AgreesWithDjpegFloat) {
  TempDir dir;
  const std::string src = dir.path("src.ppm");
  ASSERT_EQ(run("convert -size 61x45 plasma:fractal -seed 5 " + src + " 2>/dev/null").status, 0);
  const JpegCase cases[] = {
      {"444", "-sample 1x1 -quality 90", 2},
      {"422", "-sample 2x1 -quality 90", 2},
      {"420", "-sample 2x2 -quality 75", 2},
      {"grey", "-grayscale -quality 90", 1},
      {"restart", "-sample 2x2 -restart 1 -quality 90", 2},
      {"q100", "-sample 1x1 -quality 100", 2},
  };
  for (const JpegCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string jpg = dir.path(std::string(c.name) + ".jpg");
    ASSERT_EQ(run(std::string("cjpeg ") + c.cjpeg + " -outfile " + jpg + " " + src).status, 0);
    // djpeg's default upsampling for 4:2:x is the centred triangle filter,
    // the bilinear rule of the decoder.
    const std::string ref = pnmPixels(run("djpeg -dct float " + jpg).out);
    const DecodedImage img = decodeImageFile(jpg);
    ASSERT_EQ(img.width, 61);
    ASSERT_EQ(img.height, 45);
    const bool grey = std::string(c.name) == "grey";
    EXPECT_LE(maxDiff(channels(img.pixels, grey), ref), c.tolerance);
    for (size_t i = 3; i < img.pixels.size(); i += 4) ASSERT_EQ(uint8_t(img.pixels[i]), 255);
  }
}

TEST(DecodeJpeg, CmykWithAdobeSegment) {
  TempDir dir;
  const std::string jpg = dir.path("cmyk.jpg");
  ASSERT_EQ(run("convert -size 24x16 gradient:cyan-yellow -colorspace CMYK -quality 95 " + jpg).status, 0);
  const std::string bytes = readFile(jpg);
  ASSERT_NE(bytes.find("Adobe"), std::string::npos);
  const DecodedImage img = decodeImageData(bytes);
  // Black is 0 in this gradient, so with the file's fourth sample at 255
  // (Adobe's inverted storage) the rule gives red, green, blue = the first
  // three samples as ImageMagick reads them: no inversion, no conversion.
  const std::string cmyk = run("convert " + jpg + " -depth 8 cmyk:-").out;
  ASSERT_EQ(cmyk.size(), 24u * 16 * 4);
  int worst = 0;
  for (size_t i = 0; i < cmyk.size(); i += 4) {
    ASSERT_EQ(uint8_t(cmyk[i + 3]), 0);
    for (int k = 0; k < 3; ++k)
      worst = std::max(worst, std::abs(int(uint8_t(img.pixels[i + k])) - int(uint8_t(cmyk[i + k]))));
  }
  EXPECT_LE(worst, 3);
}

// Three scans of one component each: only the first (Y) is read, so Cb
// and Cr stay 0 and mid-grey turns green through the YCbCr formulas.
TEST(DecodeJpeg, FirstScanOnly) {
  TempDir dir;
  writeFile(dir.path("scans.txt"), "0;\n1;\n2;\n");
  ASSERT_EQ(run("convert -size 16x16 xc:'#808080' " + dir.path("g.ppm")).status, 0);
  ASSERT_EQ(run("cjpeg -sample 1x1 -scans " + dir.path("scans.txt") + " -outfile " + dir.path("g.jpg") + " " +
                dir.path("g.ppm"))
                .status,
            0);
  const DecodedImage img = decodeImageFile(dir.path("g.jpg"));
  for (size_t i = 0; i < img.pixels.size(); i += 4) ASSERT_EQ(img.pixels.substr(i, 4), std::string("\0\xff\0\xff", 4));
}

// Mends one byte of a baseline file: every fault the decoder guards
// against gives its message, never a read out of range.
TEST(DecodeJpeg, RefusesDamagedFiles) {
  TempDir dir;
  const std::string src = dir.path("s.ppm"), jpg = dir.path("s.jpg"), prog = dir.path("p.jpg");
  ASSERT_EQ(run("convert -size 16x16 plasma:fractal " + src + " 2>/dev/null").status, 0);
  ASSERT_EQ(run("cjpeg -sample 2x2 -outfile " + jpg + " " + src).status, 0);
  ASSERT_EQ(run("cjpeg -progressive -outfile " + prog + " " + src).status, 0);
  const std::string good = readFile(jpg);
  ASSERT_NO_THROW(decodeJpeg(good));
  const size_t sof = good.find("\xFF\xC0"), sos = good.find("\xFF\xDA"), dht = good.find("\xFF\xC4");
  auto with = [&](size_t at, char v) {
    std::string b = good;
    b[at] = v;
    return b;
  };
  auto without = [&](size_t at) {  // a segment removed
    const size_t len = be16(good, at + 2);
    return good.substr(0, at) + good.substr(at + 2 + len);
  };
  const struct {
    std::string bytes, message;
  } cases[] = {
      {readFile(prog), "format JPEG progressif (ou arithmétique) non pris en charge"},
      {good.substr(0, sof + 4), "JPEG tronqué"},
      {good.substr(0, sos), "JPEG sans image"},
      {with(sof + 11, 0x02), "JPEG invalide"},            // first component h = 0
      {with(sof + 11, 0x52), "JPEG invalide"},            // h = 5
      {with(sof + 9, 20), "JPEG invalide"},               // 20 components past the segment
      {with(sos + 6, 0x40), "JPEG invalide"},             // DC table selector 4
      {with(sos + 4, 60), "JPEG invalide"},               // scan entries past the segment
      {with(sof + 6, 0), "JPEG sans dimensions"},         // height 0
      {without(dht), "JPEG : code de Huffman invalide"},  // the first table never defined
      {with(sof + 1, '\xC2'), "format JPEG progressif (ou arithmétique) non pris en charge"},
  };
  for (const auto& c : cases) {
    const std::string got = messageOf([&] { decodeImageData(c.bytes); });
    EXPECT_EQ(got, c.message) << hex(c.bytes.substr(0, 40));
  }
}

TEST(DecodeJpeg, BuildingBlocks) {
  // buildHuff then decodeSym over the codes 00, 01, 100, 101 (a, b, c, d).
  int counts[16] = {0, 2, 2};
  const JpegHuffTable t = buildHuff(counts, {10, 11, 12, 13});
  JpegBitReader r;
  const std::string data = "\x1B\x40";  // 00 01 101 1 01 000000
  r.data = data;
  EXPECT_EQ(decodeSym(r, t), 10);
  EXPECT_EQ(decodeSym(r, t), 11);
  EXPECT_EQ(decodeSym(r, t), 13);
  EXPECT_EQ(bits(r, 1), 1);
  EXPECT_EQ(decodeSym(r, t), 11);
  // A marker is never consumed: zeros from there on.
  JpegBitReader m;
  const std::string marked = "\xFF\x00\xFF\xD9\x12";
  m.data = marked;
  EXPECT_EQ(bits(m, 8), 0xFF);
  EXPECT_EQ(bits(m, 16), 0);
  EXPECT_EQ(m.pos, 2);
  // An undefined table matches nothing.
  JpegBitReader z;
  z.data = marked;
  EXPECT_EQ(messageOf([&] { decodeSym(z, JpegHuffTable()); }), "JPEG : code de Huffman invalide");
  EXPECT_EQ(extend(0, 0), 0);
  EXPECT_EQ(extend(1, 1), 1);
  EXPECT_EQ(extend(0, 1), -1);
  EXPECT_EQ(extend(3, 3), -4);
  EXPECT_EQ(extend(4, 3), 4);
  // A DC-only block is flat: 8 x coefficient / 8 + 128.
  double f[64] = {80};
  unsigned char plane[64];
  idct(f, plane, 8, 0, 0);
  for (unsigned char v : plane) EXPECT_EQ(v, 138);
}

}  // namespace
}  // namespace varno::picture
