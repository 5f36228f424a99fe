// Input translation: one SDL event into control calls, focus moves, popup
// and modal handling, hover and cursor tracking, and emitted events.
// UI thread only, with the UI lock held; nothing here draws (every handled
// event marks its window dirty and the loop redraws it).
#pragma once

#include <memory>
#include <vector>

#include "gui/core/control.h"
#include "gui/sdl3.h"

namespace kbgui {

// Handles one event; text input follows the focus before and after it
// (syncTextInput).
void handleEvent(const SDL_Event& ev);

// Turns SDL text input for realised window w on or off to match its focus:
// on while an active control that takes text has it. At each switch the key
// presses of w in SDL's queue are noted with the state they were pumped in,
// so that a press pumped while it was off gives its character to the text
// control when handled. `taken` is the event the loop has taken from the
// queue and not handled yet, or null.
void syncTextInput(Window& w, const SDL_Event* taken = nullptr);

// Closes, as their user would, the realised windows whose X ids are in
// `gone` (windows another client destroyed): the close event goes out and
// the window closes, whatever keeps it open, since it is no longer there.
void closeGoneWindows(const std::vector<unsigned long>& gone);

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
