// Opening a TrueType font file for SDL_ttf. The font keeps its file open
// for as long as it lives (glyphs are read as they are needed), and SDL's
// own file opening does not mark the descriptor close-on-exec: every
// program a GUI program started would hold the font files open. Here the
// file is opened close-on-exec and handed to SDL_ttf as a stream.
#pragma once

#include <string>

#include "gui/sdl3.h"

namespace kbgui {

// What the stream handed to SDL_OpenIO carries as its userdata: the open
// file and its path (which the toolkit's recording fake of SDL reports).
struct FontStream {
  int fd;
  std::string path;
};

// TTF_OpenFont with the file opened close-on-exec; null when the file
// cannot be opened or is no font (SDL_GetError then tells why).
TTF_Font* openFontFile(const std::string& path, float ptsize);

}  // namespace kbgui
