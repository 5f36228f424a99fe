// The image file readers on hostile bytes: parseBmp, parsePpm and the
// attachments' decodePng must end in a picture or a recoverable error
// (IOError, ValueError, InflateError), in bounded time and memory.
//
// The first byte chooses the reader, the rest is the file. The pixel bound
// is lowered to 1 << 20 so that a header asking for a huge picture is
// refused instead of filling memory; the check is the same code the full
// bound runs through. A picture always has width x height x 3 bytes, and
// a BMP or PPM picture never more bytes than its file: a header cannot
// claim pixels the file does not hold.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "media/image_png.h"
#include "media/inflate.h"
#include "media/image.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  constexpr int64_t kBound = int64_t{1} << 20;
  try {
    Ref<media::RasterImage> img;
    switch (data[0] % 3) {
      case 0: img = media::parseBmp(file, kBound); break;
      case 1: img = media::parsePpm(file, kBound); break;
      default: img = media::decodePng(file, kBound); break;
    }
    if (img->data.size() != size_t(img->width * img->height * 3)) std::abort();
    if (data[0] % 3 != 2 && img->data.size() > file.size()) std::abort();
  } catch (const IOError&) {
  } catch (const ValueError&) {
  } catch (const media::InflateError&) {
  }
  return 0;
}
