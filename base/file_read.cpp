#include "base/file_read.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace varno {

bool readRegularFile(const std::string& path, std::uintmax_t maxBytes, std::string& out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > maxBytes) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The file may have grown since its size was read.
  return !in.bad() && out.size() <= maxBytes;
}

}  // namespace varno
