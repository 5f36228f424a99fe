// State of the UI loop shared by its modules (loop, input translation).
//
// Invariant: everything here but `quitRequested` and the icon is touched
// only by the UI thread, or under the UI lock; `quitRequested` is atomic and
// the icon has its own lock, because any thread may set them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gui/core/control.h"
#include "gui/sdl3.h"

namespace kbgui {

inline constexpr int systemCursorCount = 12;

struct AppState {
  std::atomic<bool> quitRequested{false};

  // Set when a modal window is realised, on window focus and on a press.
  std::shared_ptr<Window> activeWindow;

  // System cursors, created on first use; index = SDL system cursor id.
  std::array<SDL_Cursor*, systemCursorCount> cursorCache{};
  // Index of the cursor last set; -1 before any (so the first is set).
  int currentCursor = -1;

  // The application icon: RGBA, rows top to bottom, no padding; guarded
  // by iconLock. iconGeneration counts its changes and is read without the
  // lock, so windows compare it cheaply at every redraw.
  std::mutex iconLock;
  std::vector<std::uint8_t> iconBytes;
  int iconWidth = 0;
  int iconHeight = 0;
  std::atomic<std::int64_t> iconGeneration{0};
};

AppState& appState();

}  // namespace kbgui
