// What the toolkit asks of X itself, where SDL has no call for it. Both
// members do nothing under another video driver, and use only the Xlib
// that SDL's X11 driver already loaded. UI thread.
#pragma once

#include "gui/sdl3.h"

namespace kbgui {

// The keyboard given back to a window once a dialog of its own has gone.
// Without a window manager, X gives a window the input focus only when a
// client asks for it: SDL asks when it shows a window, the dialog included,
// and when that dialog goes the focus reverts to no window at all, so every
// key is lost until the user clicks. Under a window manager, the manager
// hands the focus back; the window is raised all the same. Gives the focus
// only when it is on no window (or follows the pointer).
void giveKeyboardBack(SDL_Window* window);

// Marks the window as the transient of another (WM_TRANSIENT_FOR), so that
// a window manager keeps it with that one, without making it SDL's child
// window (which SDL would destroy with its parent).
void markTransientFor(SDL_Window* window, SDL_Window* owner);

// The X id of an SDL window; 0 under another driver.
unsigned long xWindowNumber(SDL_Window* window);

// Whether the X server no longer knows the window (another client destroyed
// it); false under another driver. A round trip.
bool xWindowGone(SDL_Window* window);

}  // namespace kbgui
