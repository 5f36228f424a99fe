// The keyboard given back to a window once a dialog of its own has gone.
//
// Without a window manager, X gives a window the input focus only when a
// client asks for it: SDL asks when it shows a window, the dialog included,
// and when that dialog goes the focus reverts to no window at all, so
// every key is lost until the user clicks. Under a window manager, the
// manager hands the focus back; the window is raised all the same.
#pragma once

#include "gui/sdl3.h"

namespace kbgui {

// Raises the window and, when the X input focus is on no window (or
// follows the pointer), gives it to this one. UI thread.
void giveKeyboardBack(SDL_Window* window);

}  // namespace kbgui
