// The attachments' face of the shared inflate engine (base/inflate.h):
// zlib or raw deflate data, with this face's own error kind and output
// limit of 2^29 bytes; its messages are kInflateMessages.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varno::media {

// Every failure of this face; derives from neither IOError nor ValueError.
class InflateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  static constexpr const char* kTypeName = "InflateError";
};

constexpr int64_t kInflateMaxOut = int64_t{1} << 29;

// Raw deflate data; an empty input gives an empty output.
std::string inflateRaw(std::string_view data, int64_t maxOut);
// A zlib stream (first byte's low four bits 8: its 2-byte header skipped,
// the checksum not read) or else raw deflate; "" gives "", one byte
// raises "flux zlib trop court".
std::string zlibDecompress(std::string_view data);
// The same with another output limit (a caller's budget shared by several
// streams).
std::string zlibDecompress(std::string_view data, int64_t maxOut);

}  // namespace varno::media
