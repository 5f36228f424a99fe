// Raster images and their files: pixel bytes, blending, BMP and PPM read
// and written, checked against files made by python3 and read back by
// ImageMagick and netpbm.
#include "media/image.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "base/errors.h"
#include "media/image_png.h"
#include "media_fixture.h"

namespace varno::media {
namespace {

using testing::messageOf;
using testing::Scratch;

std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint32_t v) { return {char(v), char(v >> 8)}; }

// A BMP header for parseBmp's own fields.
std::string bmpHeader(int32_t w, int32_t h, int bpp, uint32_t compression, uint32_t offset = 54) {
  std::string b = "BM" + le32(0) + le32(0) + le32(offset) + le32(40) + le32(uint32_t(w)) + le32(uint32_t(h)) + le16(1) +
                  le16(uint32_t(bpp)) + le32(compression);
  b.resize(54, '\0');
  return b;
}

TEST(RasterImage, PixelsBlendingAndSaturation) {
  Ref<RasterImage> img = newImage(2, 1, rgb(255, 128, 0, 1.0));
  EXPECT_EQ(getPixel(*img, 0, 0), 255 + 128 * 256);
  // Every byte survives the division by 255 and the truncation of × 255.
  for (int v = 0; v < 256; ++v) {
    Ref<RasterImage> one = newImage(1, 1, rgb(v, v, v, 1.0));
    ASSERT_EQ(one->data[0], v);
  }
  // newImage keeps the low 8 bits (300 gives 44); NaN gives 0; infinity
  // saturates before the low byte is taken.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  Ref<RasterImage> odd = newImage(1, 1, ColorF{300.0f / 255.0f, nan, inf, 1});
  EXPECT_EQ(odd->data[0], 44);
  EXPECT_EQ(odd->data[1], 0);
  EXPECT_EQ(odd->data[2], 255);

  Ref<RasterImage> black = newImage(2, 1, rgb(0, 0, 0, 1));
  setPixel(*black, 0, 0, ColorF{1, 1, 1, 0.5f});
  EXPECT_EQ(getPixel(*black, 0, 0), 127 + 127 * 256 + 127 * 65536);
  setPixel(*black, -1, 0, rgb(255, 0, 0, 1));
  setPixel(*black, 2, 0, rgb(255, 0, 0, 1));
  setPixel(*black, 1, 0, ColorF{2, nan, -1, 1});  // clamped; NaN gives 0
  EXPECT_EQ(getPixel(*black, 1, 0), 255);
  EXPECT_THROW(getPixel(*black, 2, 0), ValueError);
  EXPECT_THROW(getPixel(*black, 0, -1), ValueError);
  EXPECT_THROW(getPixel(*black, INT64_MAX, INT64_MAX), ValueError);
  Ref<RasterImage> tall = newImage(2, 2, rgb(0, 0, 0, 1));
  setPixel(*tall, 0, 1, rgb(9, 0, 0, 1));
  EXPECT_EQ(getPixel(*tall, 2, 0), 9);  // the bytes of (0, 1): only the data bounds count
  EXPECT_EQ(satInt(std::nan("")), 0);
  EXPECT_EQ(satInt(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(satInt(-2.7), -2);
}

TEST(RasterImage, WrittenFilesAreExact) {
  Ref<RasterImage> one = newImage(1, 1, rgb(10, 20, 30, 1));
  const std::string bmp = encodeBmp(*one);
  ASSERT_EQ(bmp.size(), 58u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(bmp.substr(2, 4), le32(58));
  EXPECT_EQ(bmp.substr(10, 4), le32(54));
  EXPECT_EQ(bmp.substr(34, 4), le32(4));
  EXPECT_EQ(bmp.substr(38, 8), le32(2835) + le32(2835));
  EXPECT_EQ(bmp.substr(54), std::string({30, 20, 10, 0}));

  Ref<RasterImage> two = newImage(2, 1, rgb(1, 2, 3, 1));
  EXPECT_EQ(encodePpm(*two), std::string("P6\n2 1\n255\n") + std::string({1, 2, 3, 1, 2, 3}));
}

TEST(RasterImage, BmpLayoutsReadAlike) {
  // python3 struct writes the same 3 × 2 picture four ways: bottom-up and
  // top-down 24-bit (rows padded to 12 bytes), 32-bit, and 32-bit
  // BI_BITFIELDS with masks that say nothing of the byte order.
  Scratch tmp;
  const std::string script = R"PY(
import struct, sys
px = [[(255,0,0),(0,255,0),(0,0,255)], [(10,20,30),(40,50,60),(70,80,90)]]
def bmp(path, bpp, top_down, comp):
    B = bpp // 8
    S = (B * 3 + 3) // 4 * 4
    rows = px if top_down else px[::-1]
    data = b''
    for row in rows:
        r = b''.join(bytes([b, g, rr] + ([7] if B == 4 else [])) for (rr, g, b) in row)
        data += r + b'\0' * (S - len(r))
    masks = struct.pack('<III', 0xFF, 0xFF00, 0xFF0000) if comp == 3 else b''
    off = 54 + len(masks)
    hdr = b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off)
    hdr += struct.pack('<IiiHHIIiiII', 40, 3, -2 if top_down else 2, 1, bpp, comp, len(data), 2835, 2835, 0, 0)
    open(path, 'wb').write(hdr + masks + data)
d = sys.argv[1]
bmp(d + '/up.bmp', 24, False, 0)
bmp(d + '/down.bmp', 24, True, 0)
bmp(d + '/b32.bmp', 32, False, 0)
bmp(d + '/fields.bmp', 32, True, 3)
)PY";
  testing::writeAll(tmp.path("make.py"), script);
  int st = 0;
  testing::shell("/usr/bin/python3 " + tmp.path("make.py") + " " + tmp.dir.string(), &st);
  ASSERT_EQ(st, 0);
  const std::vector<uint8_t> want = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  for (const char* name : {"up.bmp", "down.bmp", "b32.bmp", "fields.bmp"}) {
    Ref<RasterImage> img = readBmp(tmp.path(name));
    EXPECT_EQ(img->width, 3) << name;
    EXPECT_EQ(img->height, 2) << name;
    EXPECT_EQ(img->data, want) << name;
  }
}

TEST(RasterImage, BmpRefusals) {
  std::string rows = std::string(8, '\x11');
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {std::string(53, 'B'), "BMP invalide"},
      {"XM" + bmpHeader(1, 1, 24, 0).substr(2) + rows, "BMP invalide"},
      {bmpHeader(1, 1, 8, 0) + rows, "BMP non pris en charge"},
      {bmpHeader(1, 1, 24, 1) + rows, "BMP non pris en charge"},
      {bmpHeader(-1, 1, 24, 0) + rows, "BMP invalide"},
      // |INT32_MIN| rows of one pixel: no overflow, refused by the bound.
      {bmpHeader(1, std::numeric_limits<int32_t>::min(), 24, 0) + rows, "BMP trop grand"},
      {bmpHeader(30000, 30000, 24, 0) + rows, "BMP trop grand"},
      // Rows past the end are refused before the picture is allocated.
      {bmpHeader(20000, 20000, 24, 0) + rows, "fichier tronqué"},
      {bmpHeader(2, 2, 24, 0) + std::string(13, '\0'), "fichier tronqué"},
      {bmpHeader(1, 1, 24, 0, 0xFFFFFFF0u) + rows, "fichier tronqué"},
  };
  for (const Case& c : cases) EXPECT_EQ(messageOf([&] { parseBmp(c.bytes); }), c.message) << c.message;
  // A picture without columns or rows reads and writes as such.
  EXPECT_EQ(parseBmp(bmpHeader(0, 3, 24, 0))->height, 3);
  EXPECT_EQ(parseBmp(bmpHeader(0, INT32_MAX, 24, 0))->height, INT32_MAX);  // at once, not row by row
  EXPECT_EQ(encodeBmp(*parseBmp(bmpHeader(0, 3, 24, 0))).size(), 54u);
  // The last row may end exactly at the end of the file (no padding read).
  EXPECT_EQ(parseBmp(bmpHeader(2, 2, 24, 0) + std::string(14, '\0'))->width, 2);
}

TEST(RasterImage, PpmHeaderAndData) {
  // A comment only where a token starts; one separator after the fourth
  // token, so a comment after the maximum value is pixel data.
  Ref<RasterImage> a = parsePpm("P6 # note\n2 2 255\n" + std::string(12, 'x'));
  EXPECT_EQ(a->width, 2);
  EXPECT_EQ(a->data, std::vector<uint8_t>(12, 'x'));
  Ref<RasterImage> b = parsePpm("P6\n1 1\n255\n#ab");
  EXPECT_EQ(b->data, (std::vector<uint8_t>{'#', 'a', 'b'}));
  Ref<RasterImage> wide = parsePpm("P6\n1 1\n65535\nabcdef");
  EXPECT_EQ(wide->data, (std::vector<uint8_t>{'a', 'b', 'c'}));
  // Exactly the pixels' bytes: the separator after 255 is the only one.
  EXPECT_EQ(parsePpm("P6\n1 1\n255\n\n\n\n")->data, (std::vector<uint8_t>{10, 10, 10}));
}

TEST(RasterImage, PpmRefusals) {
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"P6\n1 1\n", "PPM P6 attendu"},
      {"P3\n1 1\n255\n", "PPM P6 attendu"},
      {"P6\n-1 -1\n255\n", "PPM P6 attendu"},
      {"P6\n-1 1\n255\n", "PPM P6 attendu"},
      {"P6\n100000 100000 255\n", "PPM trop grand"},  // 20 bytes asking 10^10 pixels
      // Pixels the file does not hold are refused before the picture is
      // allocated: 19 bytes declaring 1.2 GB, half a picture, no pixel.
      {"P6\n20000 20000\n255\n", "fichier tronqué"},
      {"P6\n1 2\n255\n\xff\xff\xff", "fichier tronqué"},
      {"P6\n1 1\n255\nab", "fichier tronqué"},
      {"P6\n99999999999999999999 1 255\n", "invalid integer: 99999999999999999999"},
      {"P6\nx 1 255\n", "invalid integer: x"},
      {"P6\n2#x 1 255\n", "invalid integer: 2#x"},
  };
  for (const Case& c : cases) EXPECT_EQ(messageOf([&] { parsePpm(c.bytes); }), c.message) << c.bytes;
}

TEST(RasterImage, SavesAreAtomicAndChecked) {
  Scratch tmp;
  Ref<RasterImage> img = newImage(3, 2, rgb(200, 100, 50, 1));
  save(*img, tmp.path("a.PPM"));
  EXPECT_EQ(testing::readAll(tmp.path("a.PPM")).substr(0, 2), "P6");
  save(*img, tmp.path("a.pnm"));
  EXPECT_EQ(testing::readAll(tmp.path("a.pnm")).substr(0, 2), "BM");
  EXPECT_EQ(readPpm(tmp.path("a.PPM"))->data, img->data);
  EXPECT_EQ(readBmp(tmp.path("a.pnm"))->data, img->data);

  const std::string missing = tmp.path("nope/x.bmp");
  EXPECT_EQ(messageOf([&] { writeBmp(*img, missing); }), "impossible d'écrire " + missing);
  // A device that takes no byte (a full disk) is refused, not reported
  // as a good save.
  EXPECT_EQ(messageOf([&] { writePpm(*img, "/dev/full"); }), "impossible d'écrire /dev/full");
  // A failed save leaves the old file whole.
  writeBmp(*img, tmp.path("keep.bmp"));
  const std::string before = testing::readAll(tmp.path("keep.bmp"));
  RasterImage huge;
  huge.width = int64_t{1} << 31;
  EXPECT_THROW(writeBmp(huge, tmp.path("keep.bmp")), ValueError);
  EXPECT_EQ(testing::readAll(tmp.path("keep.bmp")), before);
}

// A picture saved under a .png name is a PNG: python3 checks every chunk's
// CRC and inflates the image data with its own zlib (which checks the
// Adler-32), and the rows are the picture's.
TEST(RasterImage, PngSavesReadByPython) {
  Scratch tmp;
  Ref<RasterImage> img = newImage(70, 3, rgb(0, 0, 0, 1));
  for (size_t i = 0; i < img->data.size(); ++i) img->data[i] = uint8_t(i % 7 == 0 ? i : i / 9);
  save(*img, tmp.path("a.Png"));
  const std::string script = R"PY(
import struct, sys, zlib
b = open(sys.argv[1], 'rb').read()
assert b[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, ihdr, types = 8, b'', None, []
while pos < len(b):
    n, t = struct.unpack('>I4s', b[pos:pos + 8])
    d = b[pos + 8:pos + 8 + n]
    assert struct.unpack('>I', b[pos + 8 + n:pos + 12 + n])[0] == zlib.crc32(t + d), t
    types.append(t.decode())
    if t == b'IHDR': ihdr = struct.unpack('>IIBBBBB', d)
    if t == b'IDAT': idat += d
    pos += 12 + n
w, h = ihdr[0], ihdr[1]
raw = zlib.decompress(idat)
assert len(raw) == h * (3 * w + 1)
assert all(raw[y * (3 * w + 1)] == 0 for y in range(h))
px = b''.join(raw[y * (3 * w + 1) + 1:(y + 1) * (3 * w + 1)] for y in range(h))
print(' '.join(types), ihdr, px.hex())
)PY";
  testing::writeAll(tmp.path("read.py"), script);
  int st = 0;
  const std::string out = testing::shell("/usr/bin/python3 " + tmp.path("read.py") + " " + tmp.path("a.Png"), &st);
  ASSERT_EQ(st, 0) << out;
  std::string hexPixels;
  for (uint8_t v : img->data) {
    static const char* digits = "0123456789abcdef";
    hexPixels += digits[v >> 4];
    hexPixels += digits[v & 15];
  }
  EXPECT_EQ(out, "IHDR IDAT IEND (70, 3, 8, 2, 0, 0, 0) " + hexPixels + "\n");
  // Read back by our own reader too; a picture without pixels has no PNG.
  EXPECT_EQ(decodePng(testing::readAll(tmp.path("a.Png")))->data, img->data);
  EXPECT_EQ(messageOf([&] { save(*newImage(0, 4, rgb(0, 0, 0, 1)), tmp.path("vide.png")); }),
            "une image PNG a au moins un pixel de côté");
}

TEST(RasterImage, FileReadFailuresNameTheFileInFrench) {
  Scratch tmp;
  ASSERT_EQ(::mkfifo(tmp.path("fifo.ppm").c_str(), 0600), 0);
  {
    std::ofstream(tmp.path("cut.ppm"), std::ios::binary) << "P6\n20000 20000\n255\n";
    std::ofstream(tmp.path("cut.bmp"), std::ios::binary) << bmpHeader(2, 2, 24, 0);
  }
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {tmp.path("cut.ppm"), "fichier tronqué : " + tmp.path("cut.ppm")},
      {tmp.path("cut.bmp"), "fichier tronqué : " + tmp.path("cut.bmp")},
      {tmp.path("absent.ppm"), "impossible de lire " + tmp.path("absent.ppm") + " : fichier introuvable"},
      // Neither a folder nor a FIFO is read (a FIFO would block).
      {tmp.dir.string(), "impossible de lire " + tmp.dir.string() + " : ce n'est pas un fichier ordinaire"},
      {tmp.path("fifo.ppm"), "impossible de lire " + tmp.path("fifo.ppm") + " : ce n'est pas un fichier ordinaire"},
  };
  for (const Case& c : cases) {
    auto read = c.path.ends_with(".bmp") ? readBmp : readPpm;
    EXPECT_EQ(messageOf([&] { read(c.path); }), c.message) << c.path;
  }
}

TEST(RasterImage, OtherReadersAgree) {
  if (!testing::haveTool("convert") || !testing::haveTool("bmptopnm")) GTEST_SKIP() << "ImageMagick or netpbm missing";
  Scratch tmp;
  Ref<RasterImage> img = newImage(5, 3, rgb(0, 0, 0, 1));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) setPixel(*img, x, y, rgb(x * 50, y * 100, 255 - x * 40, 1));
  writeBmp(*img, tmp.path("a.bmp"));
  writePpm(*img, tmp.path("a.ppm"));
  const std::string raw(img->data.begin(), img->data.end());
  // ImageMagick: both files to raw RGB.
  for (const char* f : {"a.bmp", "a.ppm"})
    EXPECT_EQ(testing::shell("convert " + tmp.path(f) + " -depth 8 rgb:-"), raw) << f;
  // netpbm: the BMP to PPM, and the PPM's own header.
  EXPECT_EQ(testing::shell("bmptopnm " + tmp.path("a.bmp") + " 2>/dev/null"), testing::readAll(tmp.path("a.ppm")));
  EXPECT_NE(testing::shell("pamfile " + tmp.path("a.ppm")).find("5 by 3"), std::string::npos);
}

}  // namespace
}  // namespace varno::media
