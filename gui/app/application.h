// The application: the UI thread, its loop, and the application icon.
//
// `runApplication` makes the calling thread the UI thread: the only thread
// that talks to SDL. It realises the windows that programs create, waits
// for input, turns each SDL event into control calls and events, and
// redraws the windows marked dirty. Other threads change controls under
// the UI lock and wake the loop with `wakeUI`; they never draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gui/core/control.h"

namespace kbgui {

// Runs the UI loop on the calling thread until every window that was shown
// is gone or `quitApplication` is called, then stops the event dispatcher
// and returns once every handler thread has finished. May be called again
// after it returned. False when the loop could not start (SDL's video did
// not: no display), having said why on standard error.
bool runApplication();

// Asks the loop to end: every window is marked closing. Any thread.
void quitApplication();

// Sets the icon of every window, from `width` × `height` RGBA pixels, rows
// top to bottom (the bytes are copied). Ignored when a side is not above 0
// or fewer than width × height × 4 bytes are given. Any thread; each window
// takes the new icon at its next redraw.
void setApplicationIcon(int width, int height, const std::uint8_t* rgba, std::size_t size);

// The window that last became active (focus gained, a press, or a modal
// window shown): the owner the dialogs give themselves. Read under the UI
// lock; may be null.
std::shared_ptr<Window> activeWindow();

}  // namespace kbgui
