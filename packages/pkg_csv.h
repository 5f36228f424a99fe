// Package csv: CSV text read into lists of rows (positional, or keyed by the
// names of a header line, with numbers converted) and lists of rows written
// back as CSV text, on texts and on whole files.
#pragma once

#include <string>
#include <string_view>

#include "lang/api.h"

namespace varno {

// The package record (name, description, opener, documentation).
PackageDef csvPackage();

// Opener: the package table.
Value openCsv(Interp& ctx);

// The field as written: unchanged, or between quotation marks (inner ones
// doubled) when it holds the separator text, a quotation mark, CR or LF.
std::string csvQuote(std::string_view field, std::string_view sep);

}  // namespace varno
