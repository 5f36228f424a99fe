// The steps of the UI loop, one function each, so that tests can drive them
// one at a time against the fake SDL. All run on the UI thread; those that
// take a window expect the UI lock held.
#pragma once

#include "gui/core/control.h"
#include "gui/core/drawing.h"

namespace kbgui {

// Starts SDL's video; on failure prints one line, asks the loop to quit
// and returns false.
bool startVideo();

// The loop itself, once startVideo succeeded: passes until every shown
// window is gone or a quit is asked, then shuts SDL down. runApplication
// wraps both.
void uiLoop();

// One pass's walk over the windows: destroys the closing ones, realises the
// new ones. Returns the number of realised windows. Takes the UI lock.
int realizeAndDestroyWindows();

// The largest side of a window drawn by this renderer: its largest texture
// side, or maxWindowSide when it does not tell it.
int rendererSide(SDL_Renderer* renderer);

// Makes the SDL window and renderer of w (placed over its owner when it has
// one) and emits WindowOpen; on failure prints one line and marks w failed.
void realize(Window& w);

// Releases w's SDL window, renderer and drawing; w is never realised again.
void destroyWindow(Window& w);

// Gives w the application icon when it changed since w last took it.
void applyIcon(Window& w);

// The per-pass timers of every realised window: tooltip delay, text input
// start and stop, caret blink.
void tick();

// Lays out and draws w, its popup or tooltip, and presents the frame.
void drawWindow(Window& w);
// drawWindow without the present, which the loop makes after releasing
// the UI lock.
void renderWindow(Window& w);
void drawTooltip(Window& w, Drawing& d, const Theme& theme);

// The position of a window of size (width, height) placed over an owner at
// (ox, oy) of size (ow, oh): centred across, a third of the free height
// down, or at the owner's top when the window is nearly as tall.
void placeOverOwner(int ox, int oy, int ow, int oh, int width, int height, int& x, int& y);
// Moves a window of size (width, height) at (x, y) inside the screen's
// usable rectangle; one larger than it starts at its left or top.
void keepOnScreen(int& x, int& y, int width, int height, const SDL_Rect& screen);

}  // namespace kbgui
