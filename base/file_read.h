// Whole files read for the editors that open what a program names (form
// and report designs): only a regular file, only up to a bound, so that a
// FIFO, a device or a huge file never holds the caller.
#pragma once

#include <cstdint>
#include <string>

namespace varno {

// The whole file in `out`; false when the path names no regular file, the
// file passes `maxBytes` (before or while reading) or cannot be read.
bool readRegularFile(const std::string& path, std::uintmax_t maxBytes, std::string& out);

}  // namespace varno
