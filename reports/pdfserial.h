// Turning a PdfDoc into the bytes of a PDF 1.4 file, and saving it.
//
// The layout is exact to the byte, so the same calls give the same file
// but for the 14 digits of the creation date. Objects are numbered:
// catalog 1, page tree 2, information 3, then the fonts used (in index
// order), each image (its soft mask first), and each page's content
// stream followed by the page. Every cross-reference entry is 20 bytes and
// points at the first digit of its object's header line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reports/pdfwriter.h"

namespace varno::pdf {

// The whole file; the document is only read.
std::string toBytes(const PdfDoc& doc);

// Object bodies by number - 1. Appends an empty body and returns the new
// object's number.
int64_t reserve(std::vector<std::string>& objects);

// Writes the file at `path`, creating missing folders first. The file is
// replaced atomically: on any failure the old file stays as it was. Throws
// varno::IOError: "création du dossier impossible : " + folder and the
// cause in French between brackets; "cannot open: " + path when the file
// cannot be created; "cannot write string to file" when the bytes cannot
// all be written.
void save(const PdfDoc& doc, const std::string& path);

}  // namespace varno::pdf
