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

}  // namespace kbgui
