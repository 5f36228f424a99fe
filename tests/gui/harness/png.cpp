/*
 * Builds a whole PNG in memory and writes it out in one go, with no compression library. writePng
 * turns the pixels into filtered rows, wraps them in a zlib stream of stored blocks, and hands
 * each part to chunk, which adds length and checksum. The caller's rgba must hold at least width *
 * height * 4 bytes.
 */
#include "tests/gui/harness/png.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kbgui::harness {

namespace {

// Table-driven CRC-32; the table is built once, on the first call. Inverting on entry and exit
// lets an earlier result be passed as crc to continue over more data.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Most significant byte first, as PNG wants: 3 becomes 0, 0, 0, 3.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length counts the body alone, but the CRC covers the type and the body.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body) {
  put32(out, static_cast<std::uint32_t>(body.size()));
  std::vector<std::uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put32(out, crc32(typed.data(), typed.size()));
}

}  // namespace

bool writePng(const std::string& path, const Image& image) {
  // The filtered scan lines: a 0 (no filter) byte before each row.
  std::vector<std::uint8_t> raw;
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), image.rgba.begin() + static_cast<long>(y * row),
               image.rgba.begin() + static_cast<long>((y + 1) * row));
  }
  // zlib stream of stored blocks, at most 65535 bytes each.
  std::vector<std::uint8_t> z{0x78, 0x01};
  // The at == 0 test lets empty input still produce one final block.
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n >= raw.size();
    z.push_back(last ? 1 : 0);
    // Length, then its complement, low byte first, unlike put32: 26 gives 1A 00 E5 FF.
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
    at += n;
    if (last) break;
  }
  // Adler-32 of the unwrapped rows, without the block headers.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(image.width));
  put32(header, static_cast<std::uint32_t>(image.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

std::string screenshotDir() {
  const std::string dir = KBVARNO_TEST_SCREENSHOTS;
  std::error_code ec;
  // The error code keeps a failure from throwing; it shows later, when writePng cannot open its
  // file.
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace kbgui::harness
