// Reading a BMP picture from a path that comes from outside (a program, a
// grid cell, a form file) without ever blocking the UI thread on it.
#pragma once

#include <cstdint>
#include <string>

#include "gui/sdl3.h"

namespace kbgui {

// Files above this size are not taken as images: reading a huge file would
// stall the UI thread.
inline constexpr std::int64_t kMaxImageBytes = 64 << 20;

// The picture of a regular BMP file of at most kMaxImageBytes, or null (a
// FIFO, a device, a folder, a missing or unreadable file).
SDL_Surface* loadRegularBmp(const std::string& path);

// Why a path gives no picture, as far as its header tells.
enum class BmpProblem : std::uint8_t {
  None,
  Missing,     // no such file (or an empty path)
  NotFile,     // a folder, a FIFO, a device
  TooLarge,    // above kMaxImageBytes
  Unreadable,  // the file cannot be opened or read
  NotBmp,      // no BMP header, or a picture without pixels
};

// What the file holds, read from its header alone, without SDL: any thread
// may ask. `size` and `modified` tell one version of the file from the
// next (the same path rewritten).
struct BmpProbe {
  BmpProblem problem = BmpProblem::Missing;
  double width = 0;
  double height = 0;
  std::int64_t size = -1;
  std::int64_t modified = 0;  // nanoseconds since the epoch

  bool sameFileAs(const BmpProbe& o) const { return size == o.size && modified == o.modified; }
};
BmpProbe probeBmp(const std::string& path);

}  // namespace kbgui
