// Real SDL3 for the GUI tests: the libraries of linOS/ under SDL's offscreen
// video driver, with the frame read back as an Image. Loading fills the
// process-wide slots of gui/sdl3.h, so a test runs its real-SDL part in a
// child process (inChild), which takes the libraries and SDL's state with
// it when it ends.
#pragma once

#include <functional>
#include <string>

#include "gui/sdl3.h"
#include "tests/gui/harness/png.h"

namespace kbgui::harness {

// Runs body in a child process. Gives what the body returns (the empty text
// for success) or how the child ended when it did not return.
std::string inChild(const std::function<std::string()>& body);

// The folder holding linOS/ (for KBGUI_PATH).
std::string linosParent();

struct Offscreen {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  int width = 0, height = 0;

  // Loads the libraries, starts SDL (and SDL3_ttf when ttf is set) on the
  // offscreen driver and opens a w x h window with a blending renderer
  // (SDL's software renderer unless SDL_RENDER_DRIVER says otherwise).
  // Gives the failure, or the empty text.
  std::string open(int w, int h, bool ttf = true);
  // The current frame.
  Image read() const;
  // Writes the current frame to <screenshots>/<name>.png; gives the path.
  std::string save(const std::string& name) const;
};

}  // namespace kbgui::harness
