#include "reports/pdfimage.h"

#include <algorithm>
#include <new>
#include <string>

#include "base/errors.h"
#include "pictures/imagedecode.h"
#include "pictures/picturefile.h"
#include "pictures/zflate.h"

namespace varno::pdf {

namespace {

bool isFrame(int m) { return (m >= 0xC0 && m <= 0xCF) && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Walks a JPEG file's segments from after its start marker to its end
// marker: every segment inside the file, entropy-coded bytes (with their
// stuffed zeros and restart markers) skipped. A viewer given a file that
// ends first shows nothing or a grey half, with no word to the report.
void checkJpegSegments(std::string_view b) {
  auto u = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  bool scanned = false;
  for (size_t i = 2;;) {
    if (i + 1 >= b.size()) throw ValueError("JPEG tronqué");
    const int m = u(i + 1);
    if (u(i) != 0xFF || m == 0xFF) {
      i += 1;  // entropy-coded data, or a fill byte before a marker
      continue;
    }
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      i += 2;
      continue;
    }
    if (m == 0xD9) {
      if (!scanned) throw ValueError("JPEG sans image");
      return;
    }
    if (i + 4 > b.size()) throw ValueError("JPEG tronqué");
    const size_t length = static_cast<size_t>(u(i + 2) << 8 | u(i + 3));
    if (length < 2) throw ValueError("JPEG invalide");
    if (i + 2 + length > b.size()) throw ValueError("JPEG tronqué");
    scanned = scanned || m == 0xDA;
    i += 2 + length;
  }
}

// The pixels of the first IHDR when the file starts with it, as PNG files
// do; 0 otherwise (readPng then applies the same bound with its message).
// Two 32-bit sides multiply within 64 bits unsigned.
uint64_t headerPixels(std::string_view b) {
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return 0;
  return uint64_t{picture::be32(b, 16)} * uint64_t{picture::be32(b, 20)};
}

PdfImage loadFile(const std::string& path) {
  const std::string bytes = picture::readPictureFile(path);
  auto u = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 4 && u(0) == 0xFF && u(1) == 0xD8 && u(2) == 0xFF) return loadJpeg(bytes);
  if (bytes.size() >= 9 && u(0) == 0x89 && bytes.compare(1, 3, "PNG") == 0) return loadPng(bytes);
  throw ValueError("format non pris en charge (PNG ou JPEG)");
}

}  // namespace

PdfImage loadJpeg(std::string_view b) {
  auto u = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  for (size_t i = 2;;) {
    if (i + 9 >= b.size()) throw ValueError("JPEG sans dimensions");
    if (u(i) != 0xFF) {
      i += 1;
      continue;
    }
    const int m = u(i + 1);
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      i += 2;
      continue;
    }
    if (isFrame(m)) {
      PdfImage im;
      im.height = u(i + 5) << 8 | u(i + 6);
      im.width = u(i + 7) << 8 | u(i + 8);
      const int n = u(i + 9);
      // The file goes into the document as it is, so it is checked here
      // once: a viewer would otherwise meet its faults with no word to the
      // report. The sequential Huffman frames are decoded (tables and all
      // the data of the first scan, nothing built); the other kinds, which
      // the decoder does not read, get the segment walk only.
      if (im.width == 0 || im.height == 0) throw ValueError("JPEG sans dimensions");
      if (im.width * im.height > picture::kMaxPixels) throw ValueError("JPEG trop grand");
      checkJpegSegments(b);
      if (m == 0xC0 || m == 0xC1) picture::checkJpeg(b);
      im.data.assign(b);
      im.filter = "/DCTDecode";
      if (n == 1) {
        im.colorSpace = "/DeviceGray";
      } else if (n == 4) {
        im.colorSpace = "/DeviceCMYK";
        im.decode = "/Decode [1 0 1 0 1 0 1 0]";
      } else {
        im.colorSpace = "/DeviceRGB";
      }
      return im;
    }
    i += static_cast<size_t>(u(i + 2) << 8 | u(i + 3)) + 2;
  }
}

PdfImage loadPng(std::string_view bytes, int64_t maxPixels) {
  if (headerPixels(bytes) > static_cast<uint64_t>(std::max<int64_t>(maxPixels, 0))) {
    throw ValueError("image trop grande pour un PDF : " + std::to_string(picture::be32(bytes, 16)) + " x " +
                     std::to_string(picture::be32(bytes, 20)) + " pixels (au plus " + std::to_string(maxPixels) + ")");
  }
  const picture::PngInfo info = picture::readPng(bytes, maxPixels);
  const int64_t w = info.width, h = info.height;
  std::string rgb(static_cast<size_t>(w * h * 3), '\0'), alpha(static_cast<size_t>(w * h), '\xff');
  auto* c = reinterpret_cast<unsigned char*>(rgb.data());
  auto* a = reinterpret_cast<unsigned char*>(alpha.data());
  // The grey key applies at depths up to 8 only: a 16-bit grey is opaque.
  int key = -1;
  if (info.colorType == 0 && info.trns.size() >= 2 && info.bitDepth <= 8) {
    const int f = info.bitDepth == 8 ? 1 : 255 / ((1 << info.bitDepth) - 1);
    key = f * static_cast<unsigned char>(info.trns[1]);
  }
  const auto* plte = reinterpret_cast<const unsigned char*>(info.plte.data());
  const auto* trns = reinterpret_cast<const unsigned char*>(info.trns.data());
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x, c += 3, ++a) {
      switch (info.colorType) {
        case 0: {
          const int g = picture::sample(info, y, x);
          c[0] = c[1] = c[2] = static_cast<unsigned char>(g);
          if (g == key) *a = 0;
          break;
        }
        case 2:
          for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>(picture::sample(info, y, 3 * x + k));
          break;
        case 3: {
          const size_t i = static_cast<size_t>(picture::sample(info, y, x));
          if (3 * i + 2 < info.plte.size())
            for (int k = 0; k < 3; ++k) c[k] = plte[3 * i + k];
          else
            c[0] = c[1] = c[2] = 255;
          if (i < info.trns.size()) *a = trns[i];
          break;
        }
        case 4:
          c[0] = c[1] = c[2] = static_cast<unsigned char>(picture::sample(info, y, 2 * x));
          *a = static_cast<unsigned char>(picture::sample(info, y, 2 * x + 1));
          break;
        default:
          for (int k = 0; k < 3; ++k) c[k] = static_cast<unsigned char>(picture::sample(info, y, 4 * x + k));
          *a = static_cast<unsigned char>(picture::sample(info, y, 4 * x + 3));
          break;
      }
    }
  PdfImage im;
  im.width = w;
  im.height = h;
  im.colorSpace = "/DeviceRGB";
  im.filter = "/FlateDecode";
  im.data = zflate::zlibCompress(rgb);
  if (std::any_of(alpha.begin(), alpha.end(), [](char v) { return v != '\xff'; }))
    im.smask = zflate::zlibCompress(alpha);
  return im;
}

int64_t imageRef(PdfDoc& doc, const std::string& path) {
  if (auto it = doc.imageIndex.find(path); it != doc.imageIndex.end()) return it->second;
  int64_t index = -1;
  std::string error;
  try {
    doc.images.push_back(loadFile(path));
    index = static_cast<int64_t>(doc.images.size()) - 1;
  } catch (const std::bad_alloc&) {
    error = "mémoire insuffisante";
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (index < 0) doc.imageErrors.push_back(path.substr(path.rfind('/') + 1) + " : " + error);
  doc.imageIndex.emplace(path, index);
  return index;
}

std::pair<int64_t, int64_t> imageSize(PdfDoc& doc, const std::string& path) {
  const int64_t i = imageRef(doc, path);
  if (i < 0) return {0, 0};
  const PdfImage& im = doc.images[static_cast<size_t>(i)];
  return {im.width, im.height};
}

bool image(PdfDoc& doc, const std::string& path, double x, double y, double width, double height) {
  const int64_t i = imageRef(doc, path);
  if (i < 0 || doc.pages.empty()) return false;
  PdfPage& page = doc.pages.back();
  if (std::find(page.images.begin(), page.images.end(), i) == page.images.end()) page.images.push_back(i);
  page.content += "q\n" + num(width) + " 0 0 " + num(height) + " " + num(x) + " " + num(y) + " cm\n/Im" +
                  std::to_string(i + 1) + " Do\nQ\n";
  return true;
}

}  // namespace varno::pdf
