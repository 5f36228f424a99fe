// Pictures in a PDF document: loading JPEG and PNG files into the
// document's images once per path, their pixel sizes, and drawing one
// stretched to a box on the current page.
//
// Invariants:
// - A path (as an exact string) is read at most once per document; a path
//   that failed stays -1 and has added exactly one text to imageErrors.
// - A failed picture never stops the caller: imageRef catches every
//   ordinary error (file, format, inflater) and records it.
// - JPEG files are embedded as they are (the viewer decodes them), once
//   checked: segments up to the end marker, and for sequential Huffman
//   frames the decoder run over the first scan without building pixels.
// - PNG files become an 8-bit RGB plane and, when any pixel is not
//   opaque, an 8-bit alpha plane, both zlib-compressed. Their pixels are
//   bounded by kMaxPdfPicturePixels, checked on the header before
//   anything is inflated: turning a PNG into planes costs up to 20 bytes a
//   pixel, so a small file declaring a huge picture would cost gigabytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "reports/pdfwriter.h"
#include "pictures/pngread.h"

namespace varno::pdf {

// The most pixels of a PNG placed in a PDF: an A3 page, the largest a
// report prints on, at 300 dots per inch. More cannot show on a page.
constexpr int64_t kMaxPdfPicturePixels = int64_t{3508} * 4961;

PdfImage loadJpeg(std::string_view bytes);
// A picture above maxPixels fails with "image trop grande pour un PDF : "
// + width + " x " + height + " pixels (au plus " + maxPixels + ")".
PdfImage loadPng(std::string_view bytes, int64_t maxPixels = kMaxPdfPicturePixels);

// The image index of the file, or -1 when it cannot be used.
int64_t imageRef(PdfDoc& doc, const std::string& path);
// Pixels; (0, 0) when imageRef gives -1.
std::pair<int64_t, int64_t> imageSize(PdfDoc& doc, const std::string& path);
// Draws the picture stretched to the box whose lower-left corner is (x, y);
// false, with nothing drawn, when it cannot be used or there is no page.
bool image(PdfDoc& doc, const std::string& path, double x, double y, double width, double height);

}  // namespace varno::pdf
