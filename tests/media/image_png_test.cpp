// The attachments' picture pieces: the inflate face's messages and limit,
// the PNG reader (with python3's zlib and struct as an independent
// writer), the colour names and the text description of a picture.
#include "media/image_png.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "media/inflate.h"
#include "tests/pictures/png_fixture.h"

namespace varno::media {
namespace {

using varno::testing::chunk;
using varno::testing::ihdr;
using varno::testing::kPngSignature;
using varno::testing::png;

std::string pixels(const media::RasterImage& img) { return std::string(img.data.begin(), img.data.end()); }

TEST(InflateFace, FaceMessagesAndLimits) {
  EXPECT_EQ(zlibDecompress(""), "");
  EXPECT_EQ(testing::messageOf([] { zlibDecompress("x"); }), "flux zlib trop court");
  EXPECT_EQ(zlibDecompress(std::string("\x78\x9c", 2)), "");  // a bare header
  EXPECT_EQ(zlibDecompress(zflate::zlibCompress("bonjour")), "bonjour");
  // Raw deflate when the first byte is no zlib header; trailer not checked.
  const std::string raw = zflate::zlibCompress("abcabcabc").substr(2);
  if ((uint8_t(raw[0]) & 0x0F) != 8) {
    EXPECT_EQ(zlibDecompress(raw), "abcabcabc");
  }
  std::string bad = zflate::zlibCompress("abc");
  bad.back() ^= 0x55;
  EXPECT_EQ(zlibDecompress(bad), "abc");
  struct Case {
    std::string data;
    const char* message;
  } cases[] = {
      {std::string("\x78\x9c\x07", 3), "type de bloc invalide"},
      {std::string("\x78\x9c\x00\x05", 4), "bloc stocké tronqué"},
      {std::string("\x78\x9c\x4b", 3), "données compressées tronquées"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::messageOf([&] { zlibDecompress(c.data); }), c.message);
    EXPECT_THROW(zlibDecompress(c.data), InflateError);
  }
  // Exactly maxOut bytes pass; one more fails.
  const std::string z = zflate::zlibCompress(std::string(1000, 'a')).substr(2);
  EXPECT_EQ(inflateRaw(z, 1000).size(), 1000u);
  EXPECT_EQ(testing::messageOf([&] { inflateRaw(z, 999); }), "sortie trop volumineuse");
}

TEST(PngRgb, DecodesColourTypesOverWhite) {
  struct Case {
    const char* what;
    std::string file;
    std::string want;
  } cases[] = {
      {"grey 1-bit", png(ihdr(2, 1, 1, 0), std::string("\0\x40", 2)), std::string("\0\0\0\xff\xff\xff", 6)},
      {"grey 2-bit", png(ihdr(4, 1, 2, 0), std::string("\0\x1b", 2)),
       std::string("\0\0\0\x55\x55\x55\xaa\xaa\xaa\xff\xff\xff", 12)},
      {"palette beyond at depth 8 is black",
       png(ihdr(2, 1, 8, 3), std::string("\0\0\5", 3), chunk("PLTE", "\x10\x20\x30")),
       std::string("\x10\x20\x30\0\0\0", 6)},
      {"palette beyond at depth 2 is grey",
       png(ihdr(2, 1, 2, 3), std::string("\0\x30", 2), chunk("PLTE", "\x10\x20\x30")),
       std::string("\x10\x20\x30\xff\xff\xff", 6)},
      {"transparent RGBA is white, half black is 127", png(ihdr(2, 1, 8, 6), std::string("\0\1\2\3\0\0\0\0\x80", 9)),
       std::string("\xff\xff\xff\x7f\x7f\x7f", 6)},
      {"16-bit RGB keeps the high byte", png(ihdr(1, 1, 16, 2), std::string("\0\x12\x34\x56\x78\x9a\xbc", 7)),
       std::string("\x12\x56\x9a", 3)},
      {"tRNS has no effect",
       png(ihdr(1, 1, 8, 3), std::string("\0\0", 2),
           chunk("PLTE", "\x10\x20\x30") + chunk("tRNS", std::string(1, '\0')) + chunk("abCD", "x")),
       std::string("\x10\x20\x30", 3)},
      {"no columns", png(ihdr(0, 2, 8, 0), std::string("\0\0", 2)), ""},
      {"no rows, the widest row", png(ihdr(0xFFFFFFFFu, 0, 16, 6), ""), ""},
      {"Up filter over the row above", png(ihdr(1, 2, 8, 0), std::string("\0\x10\2\x05", 4)),
       std::string("\x10\x10\x10\x15\x15\x15", 6)},
  };
  for (const Case& c : cases) EXPECT_EQ(pixels(*decodePng(c.file)), c.want) << c.what;
}

TEST(PngRgb, Refusals) {
  struct Case {
    std::string file;
    const char* message;
  } cases[] = {
      {"\x89PNG", "PNG invalide"},
      {kPngSignature.substr(0, 7) + "x", "PNG invalide"},
      {png(ihdr(1, 1, 8, 0, 1), "garbage"), "PNG entrelacé non pris en charge"},
      {png(ihdr(1, 1, 4, 2), std::string("\0\0", 2)), "profondeur PNG non prise en charge"},
      {kPngSignature + chunk("IEND", ""), "profondeur PNG non prise en charge"},
      {png(ihdr(1, 1, 8, 5), std::string("\0\0", 2)), "type de couleur PNG inconnu"},
      // 4 × 10^9 pixels refused before anything is inflated or allocated.
      {png(ihdr(65536, 65536, 8, 0), ""), "PNG trop grand"},
      {png(ihdr(0xFFFFFFFFu, 0xFFFFFFFFu, 8, 0), ""), "PNG trop grand"},  // product past 2^63
      // A header chunk under 13 bytes is never read past.
      {kPngSignature + chunk("IHDR", std::string(12, '\1')), "PNG invalide"},
      {png(ihdr(1, 1, 8, 0), "").substr(0, 8 + 25 + 8) + "\x78\x9c\x4b", "données compressées tronquées"},
      // Rows the data cannot fill are refused before the picture is
      // allocated: a 65-byte file declaring 20,000 x 20,000, or one row of
      // two.
      {png(ihdr(20000, 20000, 8, 2), ""), "fichier tronqué"},
      {png(ihdr(1, 2, 8, 0), std::string("\0\x80", 2)), "fichier tronqué"},
      {png(ihdr(0, 2, 8, 0), std::string("\0", 1)), "fichier tronqué"},
      // The inflater keeps no more than the rows: a 1 x 1 picture whose data
      // inflate to a megabyte stops at its third byte.
      {png(ihdr(1, 1, 8, 0), std::string(1 << 20, '\0')), "sortie trop volumineuse"},
  };
  for (const Case& c : cases) EXPECT_EQ(testing::messageOf([&] { decodePng(c.file); }), c.message) << c.message;
  EXPECT_THROW(decodePng("nope"), IOError);
}

TEST(PngRgb, AgreesWithPythonZlib) {
  // python3 writes a 3 × 2 RGB PNG with Sub, Paeth filters through its own
  // zlib; our reader must give the pixels it started from.
  const std::string script = R"PY(
import struct, zlib, sys
px = [[(200,10,20),(30,40,250),(7,8,9)], [(0,0,0),(255,255,255),(128,64,32)]]
def filt(ft, row, prev):
    out = bytearray([ft]); d = 3
    for i, x in enumerate(row):
        a = row[i-d] if i >= d else 0; b = prev[i]; c = prev[i-d] if i >= d else 0
        if ft == 1: p = a
        else:
            pa, pb, pc = abs(b-c), abs(a-c), abs(a+b-2*c)
            p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        out.append((x - p) % 256)
    return bytes(out)
rows = [bytes(v for p in r for v in p) for r in px]
raw = filt(1, rows[0], bytes(9)) + filt(4, rows[1], rows[0])
def ch(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
sys.stdout.buffer.write(b'\x89PNG\r\n\x1a\n' + ch(b'IHDR', struct.pack('>IIBBBBB', 3, 2, 8, 2, 0, 0, 0))
    + ch(b'IDAT', zlib.compress(raw, 9)) + ch(b'IEND', b''))
)PY";
  const std::string path = ::testing::TempDir() + "/png_make.py";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(script.c_str(), f);
  fclose(f);
  std::string bytes;
  FILE* p = popen(("/usr/bin/python3 " + path).c_str(), "r");
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) bytes.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  const unsigned char want[] = {200, 10, 20, 30, 40, 250, 7, 8, 9, 0, 0, 0, 255, 255, 255, 128, 64, 32};
  EXPECT_EQ(pixels(*decodePng(bytes)), std::string(reinterpret_cast<const char*>(want), sizeof want));
  EXPECT_EQ(be32(bytes, 16), 3u);
}

TEST(PictureDescription, ColourNamesAndDescription) {
  struct Case {
    int r, g, b;
    const char* name;
  } cases[] = {
      {128, 128, 128, "gris"},    {255, 0, 0, "rouge"},          {139, 69, 19, "brun"},
      {100, 50, 0, "brun foncé"}, {173, 216, 230, "bleu clair"}, {255, 165, 0, "orange"},
      {0, 0, 0, "noir"},          {255, 255, 255, "blanc"},      {255, 0, 200, "rose"},
  };
  for (const Case& c : cases) EXPECT_EQ(colorName(c.r, c.g, c.b), c.name);

  Ref<media::RasterImage> white = media::newImage(100, 50, media::rgb(255, 255, 255, 1));
  std::string want =
      "Luminosité moyenne : 100 %\nCouleurs dominantes : blanc (100 %)\n"
      "Aperçu (48×12, clair = espace, sombre = @) :\n";
  for (int i = 0; i < 12; ++i) want += "\n";
  EXPECT_EQ(describeImage(*white, 48), want);
  Ref<media::RasterImage> black = media::newImage(4, 2, media::rgb(0, 0, 0, 1));
  EXPECT_EQ(describeImage(*black, 48),
            "Luminosité moyenne : 0 %\nCouleurs dominantes : noir (100 %)\n"
            "Aperçu (4×1, clair = espace, sombre = @) :\n@@@@\n");
  EXPECT_NE(describeImage(*black, 0).find("Aperçu (1×1"), std::string::npos);  // no column asked
  // No pixel to divide by: the empty text, whichever side is 0.
  media::RasterImage empty;
  empty.width = 5;
  EXPECT_EQ(describeImage(empty, 48), "");
  empty.width = 0;
  empty.height = 5;
  EXPECT_EQ(describeImage(empty, 48), "");
}

}  // namespace
}  // namespace varno::media
