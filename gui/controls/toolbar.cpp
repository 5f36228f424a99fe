/*
 * Paints the toolbar's strip, preferring the control's own background colour over the theme's;
 * Supercontrol receives the layout settings.
 */
#include "gui/controls/toolbar.h"

namespace kbgui {

Toolbar::Toolbar() : Supercontrol(LayoutKind::LayoutHorizontal, 2, 4, 4) {}

std::shared_ptr<Toolbar> newToolbar() { return std::make_shared<Toolbar>(); }

std::string Toolbar::typeName() { return "Toolbar"; }

void Toolbar::draw(Drawing& d, const Theme& theme) {
  d.fillRect(rect, backgroundColor ? *backgroundColor : theme.header);
  // Drawn after the background, which would otherwise cover it.
  d.fillRect({rect.x, rect.y + rect.h - 1, rect.w, 1}, theme.border);
}

}  // namespace kbgui
