// Small PNG files built in a test: chunks with a dummy CRC (the readers do
// not check it), and the message of a call that should fail.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "pictures/zflate.h"

namespace varno::testing {

inline std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

inline std::string be32s(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string chunk(const std::string& type, const std::string& data) {
  return be32s(static_cast<uint32_t>(data.size())) + type + data + "CRC!";
}

inline std::string ihdr(uint32_t w, uint32_t h, int depth, int type, int interlace = 0) {
  return chunk("IHDR",
               be32s(w) + be32s(h) +
                   std::string{static_cast<char>(depth), static_cast<char>(type), 0, 0, static_cast<char>(interlace)});
}

inline const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// rows: the filtered rows, filter bytes included.
inline std::string png(const std::string& header, const std::string& rows, const std::string& extra = "") {
  return kPngSignature + header + extra + chunk("IDAT", zflate::zlibCompress(rows)) + chunk("IEND", "");
}

}  // namespace varno::testing
