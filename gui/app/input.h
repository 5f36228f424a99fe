// Input translation: one SDL event into control calls, focus moves, popup
// and modal handling, hover and cursor tracking, and emitted events.
// UI thread only, with the UI lock held; nothing here draws (every handled
// event marks its window dirty and the loop redraws it).
#pragma once

#include <memory>

#include "gui/core/control.h"
#include "gui/sdl3.h"

namespace kbgui {

void handleEvent(const SDL_Event& ev);

// The realised window whose SDL id is `id`, or null.
std::shared_ptr<Window> windowFromSdl(SDL_WindowID id);

// The last modal window that is realised and not closing, or null.
std::shared_ptr<Window> topModal();

// The control among c and its subtree that Return (cancel false) or Escape
// (cancel true) activates: depth first, over visible active controls.
Control* findButton(Control* c, bool cancel);

// Shows system cursor k for control c at (x, y); numbers past the table
// show the default arrow. Exposed for the loop's shutdown tests.
void updateCursor(Control* c, double x, double y);

// Destroys the cached system cursors and forgets the current one, so that
// a later run sets its first cursor again.
void releaseCursors();

}  // namespace kbgui
