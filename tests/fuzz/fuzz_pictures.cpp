// The picture decoders on hostile bytes: decodePng, decodeJpeg, checkJpeg
// and the PDF writer's loadPng and loadJpeg must end in a picture or a
// ValueError, in bounded time and memory, never reading out of range;
// checkJpeg fails when decodeJpeg does, and besides only on a cut scan or
// a table viewers refuse.
//
// The first byte chooses the decoder, the rest is the file (the seeds in
// tests/fuzz/seeds/pictures are small PNG and JPEG files of every kind,
// prefixed). The pixel bound is lowered to 1 << 20 so that a header asking
// for a huge picture is refused instead of filling memory; the check that
// does it is the same code the full bound runs through. A picture that
// decodes has exactly width x height x 4 bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "pictures/imagedecode.h"
#include "reports/pdfimage.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  constexpr int64_t kBound = int64_t{1} << 20;
  try {
    switch (data[0] % 3) {
      case 0: {
        const picture::DecodedImage img = picture::decodePng(file, kBound);
        if (img.pixels.size() != static_cast<size_t>(img.width * img.height * 4)) std::abort();
        break;
      }
      case 1: {
        std::string failure;  // decodeJpeg's message, empty when it built a picture
        try {
          const picture::DecodedImage img = picture::decodeJpeg(file, kBound);
          if (img.pixels.size() != static_cast<size_t>(img.width * img.height * 4)) std::abort();
        } catch (const ValueError& e) {
          failure = e.what();
        }
        // The check is the same decoder without the pixels: it fails as
        // decodeJpeg does, or finds the data cut short or a table that
        // viewers refuse.
        try {
          picture::checkJpeg(file, kBound);
          if (!failure.empty()) std::abort();
        } catch (const ValueError& e) {
          const std::string why = e.what();
          if (why != failure && why != "JPEG tronqué" && why != "JPEG : table de Huffman invalide") std::abort();
        }
        pdf::loadJpeg(file);
        break;
      }
      default: pdf::loadPng(file, kBound); break;
    }
  } catch (const ValueError&) {
  }
  return 0;
}
