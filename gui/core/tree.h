// Walking a window's control tree: keyboard focus, the control under the
// pointer, drawing the tree, the window's popup, and the overlay scroll
// indicator that scrollable controls share. All of it runs with the GUI
// lock held and keeps no state of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

// Gives the target the window's focus (nil takes it away): FocusLost on the
// old control before FocusGained on the new one, then onDescendantFocus on
// each ancestor up to the root. Nothing when the target has it already.
// Does not check that the target can take the focus: callers do.
void setFocusInternal(const std::shared_ptr<Window>& w, const std::shared_ptr<Control>& target);

// Appends every focusable, active control of the subtree, depth first in
// tree order (a focusable container before its children).
void collectFocusables(const std::shared_ptr<Control>& start, std::vector<std::shared_ptr<Control>>& list);

// Moves the focus by delta places (1 Tab, -1 Shift+Tab), wrapping.
void focusNext(const std::shared_ptr<Window>& w, int delta);

// The deepest visible control of the subtree under the point, or nil.
// Later children win where children overlap (they are drawn on top).
std::shared_ptr<Control> controlAt(const std::shared_ptr<Control>& start, double x, double y);

// Draws the control and everything shown inside it, each container's
// children under its clip, skipping children outside the clip.
void drawTree(Control& start, Drawing& d, const Theme& theme);

// Makes popup the window's popup over r (replacing any other). The popup
// stays outside the tree: no parent, no attach.
void openPopup(const std::shared_ptr<Window>& w, const std::shared_ptr<Control>& popup, const Rect& r);
void closePopup(const std::shared_ptr<Window>& w);

// The overlay thumb of a scrollable area r showing view pixels of content
// from offset on.
void drawScrollIndicator(Drawing& d, const Theme& theme, const Rect& r, double content, double view, double offset);

// The offset that puts the thumb's middle at the pointer's y on the track.
double scrollFromBar(const Rect& track, double content, double view, double y);

// The first shown row of a list of count rows showing visible whole rows,
// top kept within the content: no row before the first, and no row
// scrolled past the last one while the rows fill the view.
std::int64_t clampedTop(std::int64_t top, std::int64_t count, std::int64_t visible);

}  // namespace kbgui
