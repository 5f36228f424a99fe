#include "reports/pdfimage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "reports/pdfserial.h"
#include "pictures/zflate.h"
#include "tests/pattern.h"
#include "tests/pictures/png_fixture.h"
#include "tests/pictures/pictures_fixture.h"

namespace varno::pdf {
namespace {

using namespace varno::testing;

// The RGB and alpha planes of a loaded PNG.
struct Planes {
  std::string rgb, alpha;
};
Planes planes(const PdfImage& im) {
  return {zflate::zlibDecompress(im.data), im.smask.empty() ? "" : zflate::zlibDecompress(im.smask)};
}

TEST(LoadPng, ItsOwnTransparencyRules) {
  // Grey at depth 8 with a key on tRNS's second byte: those pixels clear.
  const std::string grey8 = png(ihdr(3, 1, 8, 0), std::string("\0\x05\x06\x05", 4), chunk("tRNS", "\x09\x05"));
  Planes p = planes(loadPng(grey8));
  EXPECT_EQ(p.rgb, "\x05\x05\x05\x06\x06\x06\x05\x05\x05");
  EXPECT_EQ(p.alpha, std::string("\0\xff\0", 3));
  // At depth 2 the key is scaled like the samples (1 -> 85).
  p = planes(loadPng(png(ihdr(4, 1, 2, 0), std::string("\0\x1B", 2), chunk("tRNS", std::string("\0\x01", 2)))));
  EXPECT_EQ(p.rgb, std::string("\0\0\0UUU\xAA\xAA\xAA\xff\xff\xff", 12));
  EXPECT_EQ(p.alpha, std::string("\xff\0\xff\xff", 4));
  // A 16-bit grey with tRNS is opaque: no soft mask.
  EXPECT_TRUE(loadPng(png(ihdr(1, 1, 16, 0), std::string("\0\x12\x34", 3), chunk("tRNS", "\x12\x34"))).smask.empty());
  // Palette: an index past PLTE is white, a short tRNS leaves the rest opaque.
  const std::string plte =
      chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60", 6)) + chunk("tRNS", std::string(1, '\0'));
  p = planes(loadPng(png(ihdr(3, 1, 8, 3), std::string("\0\0\1\2", 4), plte)));
  EXPECT_EQ(p.rgb, "\x10\x20\x30\x40\x50\x60\xff\xff\xff");
  EXPECT_EQ(p.alpha, std::string("\0\xff\xff", 3));
  // Opaque RGBA: no mask; RGB keeps no tRNS.
  EXPECT_TRUE(loadPng(png(ihdr(1, 1, 8, 6), std::string("\0abc\xff", 5))).smask.empty());
  const PdfImage rgb =
      loadPng(png(ihdr(1, 1, 8, 2), std::string("\0abc", 4), chunk("tRNS", std::string("\0a\0b\0c", 6))));
  EXPECT_TRUE(rgb.smask.empty());
  EXPECT_EQ(rgb.colorSpace, "/DeviceRGB");
  EXPECT_EQ(rgb.filter, "/FlateDecode");
  EXPECT_EQ(messageOf([] { loadPng(png(ihdr(1, 1, 8, 2, 1), std::string("\0abc", 4))); }),
            "PNG entrelacé non pris en charge");
}

// The kinds of frame the decoder does not read keep their header read and
// get the segment walk only, so a well-formed skeleton passes.
TEST(LoadJpeg, FrameHeaderOnly) {
  auto jpeg = [](int marker, int comps) {
    std::string b = "\xFF\xD8\xFF\xE0";
    b += std::string("\0\x04\0\0", 4);  // an APP0 segment to skip
    b += "\xFF";
    b += static_cast<char>(marker);
    b += std::string("\0\x0b\x08\x01\x02\x03\x04", 7);  // height 258, width 772
    b += static_cast<char>(comps);
    b += std::string(12, '\0');
    // A scan header, its data with a stuffed 0xFF and a restart marker,
    // and the end marker.
    b += std::string("\xFF\xDA\0\x04\0\0\x12\xFF\0\x34\xFF\xD0\x56\xFF\xD9", 16);
    return b;
  };
  const struct {
    int marker, comps;
    const char *space, *decode;
  } cases[] = {{0xC2, 3, "/DeviceRGB", ""},
               {0xC2, 1, "/DeviceGray", ""},
               {0xCA, 4, "/DeviceCMYK", "/Decode [1 0 1 0 1 0 1 0]"},
               {0xCF, 2, "/DeviceRGB", ""}};
  for (const auto& c : cases) {
    const std::string b = jpeg(c.marker, c.comps);
    const PdfImage im = loadJpeg(b);
    EXPECT_EQ(im.width, 0x0304);
    EXPECT_EQ(im.height, 0x0102);
    EXPECT_EQ(im.colorSpace, c.space);
    EXPECT_EQ(im.decode, c.decode);
    EXPECT_EQ(im.filter, "/DCTDecode");
    EXPECT_EQ(im.data, b);
  }
  EXPECT_EQ(messageOf([&] { loadJpeg(jpeg(0xC0, 3).substr(0, 14)); }), "JPEG sans dimensions");
}

TEST(ImageRef, LoadsOncePerPathAndRecordsFailures) {
  TempDir dir;
  writeFile(dir.path("anim.gif"), "GIF89a\1\0\1\0\0\0\0\0\0");
  writeFile(dir.path("court.jpg"), "\xFF\xD8\xFF");
  writeFile(dir.path("point.png"), png(ihdr(2, 3, 8, 2), std::string(21, '\0')));
  // Image data in a deflate block of type 3, and cut inside a stored block.
  writeFile(dir.path("bloc.png"), kPngSignature + ihdr(2, 3, 8, 2) + chunk("IDAT", "\x78\x9c\x07") + chunk("IEND", ""));
  writeFile(dir.path("coupe.png"), kPngSignature + ihdr(2, 3, 8, 2) +
                                       chunk("IDAT", std::string("\x78\x9c\x01\x15\x00", 5)) + chunk("IEND", ""));
  auto doc = newPdf("t");
  addPage(*doc, 100, 100);
  const std::string missing = dir.path("absent.png");
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(image(*doc, missing, 0, 0, 10, 10));
    EXPECT_EQ(imageSize(*doc, missing), std::make_pair(int64_t{0}, int64_t{0}));
  }
  EXPECT_EQ(imageRef(*doc, dir.path("anim.gif")), -1);
  EXPECT_EQ(imageRef(*doc, dir.path("court.jpg")), -1);
  EXPECT_EQ(imageRef(*doc, dir.path("bloc.png")), -1);
  EXPECT_EQ(imageRef(*doc, dir.path("coupe.png")), -1);
  EXPECT_EQ(imageSize(*doc, dir.path("point.png")), std::make_pair(int64_t{2}, int64_t{3}));
  EXPECT_EQ(imageRef(*doc, dir.path("point.png")), 0);
  const std::vector<std::string> want = {"absent.png : cannot open: " + missing,
                                         "anim.gif : format non pris en charge (PNG ou JPEG)",
                                         "court.jpg : format non pris en charge (PNG ou JPEG)",
                                         "bloc.png : bloc deflate invalide", "coupe.png : flux deflate tronqué"};
  EXPECT_EQ(doc->imageErrors, want);
  EXPECT_TRUE(doc->pages[0].content.empty());
  EXPECT_TRUE(image(*doc, dir.path("point.png"), 10, 20.5, 30, 40));
  EXPECT_EQ(doc->pages[0].content, "q\n30 0 0 40 10 20.5 cm\n/Im1 Do\nQ\n");
}

// A JPEG goes into the document as it is: a file a viewer could not show
// is refused with the placeholder's error instead, and what is written
// passes qpdf's check (which decodes every JPEG stream).
TEST(LoadJpeg, RefusesFilesAViewerCouldNotShow) {
  TempDir dir;
  const std::string photo = dir.path("photo.jpg"), progressive = dir.path("progressif.jpg");
  ASSERT_EQ(run("convert -seed 84 -size 40x30 plasma:fractal -quality 85 " + photo + " 2>/dev/null").status, 0);
  ASSERT_EQ(run("convert -size 40x30 gradient:red-blue -interlace JPEG " + progressive).status, 0);
  const std::string good = readFile(photo), prog = readFile(progressive);
  const size_t sof = good.find("\xFF\xC0"), dht = good.find("\xFF\xC4"), sos = good.find("\xFF\xDA");
  ASSERT_TRUE(sof != std::string::npos && dht != std::string::npos && sos != std::string::npos);
  auto byte = [&](size_t i) { return static_cast<unsigned char>(good[i]); };
  const size_t scanData = sos + 2 + (byte(sos + 2) << 8 | byte(sos + 3));
  auto withSize = [&](int w, int h) {
    std::string b = good;
    b[sof + 5] = static_cast<char>(h >> 8), b[sof + 6] = static_cast<char>(h);
    b[sof + 7] = static_cast<char>(w >> 8), b[sof + 8] = static_cast<char>(w);
    return b;
  };
  // The first Huffman table given the number of a table no scan uses:
  // the scan's own is then missing.
  std::string noCodes = good;
  noCodes[dht + 4] = static_cast<char>(byte(dht + 4) | 2);
  // Two more codes of one bit in the first table, two fewer of a longer
  // length: the segment reads the same, but the codes no longer fit.
  std::string overfull = good;
  for (size_t k = dht + 6; k < dht + 21; ++k)
    if (byte(k) >= 2) {
      overfull[k] = static_cast<char>(byte(k) - 2);
      overfull[dht + 5] = static_cast<char>(byte(dht + 5) + 2);
      break;
    }
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"coupe.jpg", good.substr(0, good.size() * 2 / 3), "JPEG tronqué"},
      {"sans_fin.jpg", good.substr(0, good.size() - 2), "JPEG tronqué"},
      // The scan's data cut short, the end marker still there: the decoder
      // would have to make the rest up.
      {"donnees_coupees.jpg", good.substr(0, scanData + 8) + "\xFF\xD9", "JPEG tronqué"},
      {"enorme.jpg", withSize(20000, 20000), "JPEG tronqué"},
      {"geant.jpg", withSize(65535, 65535), "JPEG trop grand"},
      {"sans_codes.jpg", noCodes, "JPEG : code de Huffman invalide"},
      {"codes_en_trop.jpg", overfull, "JPEG : table de Huffman invalide"},
      {"progressif_coupe.jpg", prog.substr(0, prog.size() / 2), "JPEG tronqué"},
  };
  auto doc = newPdf("t");
  addPage(*doc, 200, 200);
  std::vector<std::string> want;
  for (const auto& c : cases) {
    writeFile(dir.path(c.name), c.bytes);
    EXPECT_FALSE(image(*doc, dir.path(c.name), 0, 0, 40, 30)) << c.name;
    want.push_back(std::string(c.name) + " : " + c.error);
  }
  EXPECT_EQ(doc->imageErrors, want);
  EXPECT_TRUE(doc->images.empty());
  EXPECT_TRUE(image(*doc, photo, 0, 0, 40, 30));
  EXPECT_TRUE(image(*doc, progressive, 50, 0, 40, 30));
  const std::string path = dir.path("photos.pdf");
  save(*doc, path);
  const auto check = run("qpdf --check " + path + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
}

// A PNG of more pixels than a page can show is refused from its header,
// before anything is inflated: this one inflates to 160 MB of rows, and
// would cost about 400 MB and seconds to turn into planes.
TEST(LoadPng, RefusesMorePixelsThanAPageCanShow) {
  TempDir dir;
  const std::string big = dir.path("grand.png");
  ASSERT_EQ(run(kPython + " - " + big + R"( <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
w, h = 5000, 4000  # 16-bit RGBA, all zero
z = zlib.compressobj(9)
row = bytes(1 + 8 * w)
idat = b"".join(z.compress(row) for _ in range(h)) + z.flush()
with open(sys.argv[1], "wb") as f:
    f.write(bytes([137, 80, 78, 71, 13, 10, 26, 10]) + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 6, 0, 0, 0))
            + chunk(b"IDAT", idat) + chunk(b"IEND", b""))
EOF)")
                .status,
            0);
  auto doc = newPdf("t");
  addPage(*doc, 200, 200);
  EXPECT_FALSE(image(*doc, big, 0, 0, 100, 80));
  EXPECT_EQ(doc->imageErrors, std::vector<std::string>{"grand.png : image trop grande pour un PDF : 5000 x 4000 "
                                                       "pixels (au plus " +
                                                       std::to_string(kMaxPdfPicturePixels) + ")"});
  // The largest sides a header can give, whose product passes 63 bits.
  EXPECT_EQ(messageOf([] { loadPng(png(ihdr(0xFFFFFFFF, 0xFFFFFFFF, 8, 2), "")); }),
            "image trop grande pour un PDF : 4294967295 x 4294967295 pixels (au plus " +
                std::to_string(kMaxPdfPicturePixels) + ")");
  // At the bound exactly, a picture still goes in.
  const int64_t w = 4961;
  ASSERT_EQ(kMaxPdfPicturePixels % w, 0);
  const std::string edge =
      png(ihdr(w, kMaxPdfPicturePixels / w, 1, 0), std::string(kMaxPdfPicturePixels / w * (1 + 621), '\0'));
  EXPECT_EQ(loadPng(edge).width, w);
}

// The whole road: pictures written, read back by poppler and qpdf.
TEST(ImagesInPdf, PopplerAndQpdfReadThem) {
  TempDir dir;
  const std::string jpg = dir.path("photo.jpg"), pngf = dir.path("rond.png");
  ASSERT_EQ(run("convert -size 40x30 plasma:fractal -quality 85 " + jpg + " 2>/dev/null").status, 0);
  // A half-transparent disc on a clear background.
  ASSERT_EQ(run("convert -size 50x50 xc:none -fill '#2060c0a0' -draw 'circle 25,25 25,3' PNG32:" + pngf).status, 0);
  auto doc = newPdf("Images");
  addPage(*doc, 200, 200);
  rect(*doc, 20, 20, 160, 60, std::nullopt, PdfRgb{1, 0.8, 0}, 1, 0);
  ASSERT_TRUE(image(*doc, pngf, 40, 10, 120, 120));
  ASSERT_TRUE(image(*doc, jpg, 0, 150, 40, 30));
  ASSERT_TRUE(image(*doc, jpg, 50, 150, 40, 30));
  addPage(*doc, 200, 200);
  ASSERT_TRUE(image(*doc, jpg, 0, 0, 80, 60));
  ASSERT_EQ(doc->images.size(), 2u);
  EXPECT_EQ(doc->pages[0].images, (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(doc->pages[1].images, (std::vector<int64_t>{1}));
  const std::string path = dir.path("images.pdf");
  save(*doc, path);
  ASSERT_EQ(run("qpdf --check " + path + " >/dev/null").status, 0);

  // pdfimages lists each use: the PNG with its soft mask, the JPEG twice
  // on page 1 and once on page 2, always the same object.
  const std::string list = run("pdfimages -list " + path).out;
  const std::string row =
      R"(\n\s*(\d+)\s+\d+\s+(image|smask)\s+(\d+)\s+(\d+)\s+(\w+)\s+\d+\s+\d+\s+(\w+)\s+\w+\s+(\d+))";
  std::vector<std::string> seen;
  std::set<std::string> jpegObjects;
  for (const varno::testing::PatternMatch& m : varno::testing::allMatches(list, row)) {
    seen.push_back(m[1] + " " + m[2] + " " + m[3] + "x" + m[4] + " " + m[6]);
    if (m[6] == "jpeg") jpegObjects.insert(m[7]);
  }
  const std::vector<std::string> want = {"1 image 50x50 image", "1 smask 50x50 image", "1 image 40x30 jpeg",
                                         "1 image 40x30 jpeg", "2 image 40x30 jpeg"};
  EXPECT_EQ(seen, want) << list;
  ASSERT_EQ(jpegObjects.size(), 1u);
  // The JPEG stream is the file, byte for byte.
  const std::string raw = run("qpdf --show-object=" + *jpegObjects.begin() + " --raw-stream-data " + path).out;
  EXPECT_TRUE(raw == readFile(jpg));

  // The page as a viewer draws it, kept for a person to look at; the disc's
  // centre mixes its blue with the yellow rectangle under it.
  const std::string shots = KBVARNO_TEST_SCREENSHOTS;
  std::filesystem::create_directories(shots);
  ASSERT_EQ(run("pdftoppm -r 72 -f 1 -l 1 -png " + path + " " + shots + "/images_transparentes").status, 0);
  const std::string ppm = run("pdftoppm -r 72 -f 1 -l 1 -x 99 -y 99 -W 1 -H 1 " + path + " | tail -c 3").out;
  ASSERT_EQ(ppm.size(), 3u);
  EXPECT_GT(uint8_t(ppm[0]), 0x20);  // not the disc's pure blue: the yellow shows through
  EXPECT_LT(uint8_t(ppm[0]), 0xF0);
  EXPECT_GT(uint8_t(ppm[2]), 0x40);
}

}  // namespace
}  // namespace varno::pdf
