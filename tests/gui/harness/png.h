// Writing RGBA images as PNG files, for the frames and screenshots that a
// person looks at after the GUI tests (build/screenshots/).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kbgui::harness {

// An image, rows top to bottom, 4 bytes a pixel in the order R, G, B, A.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;

  struct Pixel {
    int r, g, b, a;
    friend bool operator==(const Pixel&, const Pixel&) = default;
  };
  Pixel at(int x, int y) const {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Writes the image as an uncompressed PNG (stored deflate blocks); false
// when the file cannot be written.
bool writePng(const std::string& path, const Image& image);

// The folder the screenshots go to (made when missing).
std::string screenshotDir();

}  // namespace kbgui::harness
