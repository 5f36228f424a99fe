// Pictures attached to prompts and read by the drawing package: the PNG
// reader that gives 8-bit RGB over white, and the French text description
// of a picture (mean brightness, dominant colours, a character preview).
//
// decodePng shares the PNG steps of pictures/pngread (be32, the row
// filters) and the inflate engine; what differs is this reader's own:
// messages and the transparency chunk ignored. The declared size is checked
// against the one picture bound before anything is inflated, the inflater
// is held to the bytes the rows need, and a stream too short for every row
// is refused before the picture is allocated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "media/image.h"

namespace varno::media {

uint32_t be32(std::string_view data, int64_t pos);
// IOError "PNG invalide", "PNG entrelacé non pris en charge", "profondeur
// PNG non prise en charge", "type de couleur PNG inconnu", "PNG trop
// grand", and truncatedFile(name) when the data cannot fill every
// row; InflateError from the compressed data, "sortie trop volumineuse"
// when it holds more than the rows.
Ref<RasterImage> decodePng(std::string_view data, int64_t maxPixels = kMaxPicturePixels,
                           const std::string& name = std::string());

std::string describeImage(const RasterImage& img, int64_t cols);
std::string colorName(int64_t r, int64_t g, int64_t b);

}  // namespace varno::media
