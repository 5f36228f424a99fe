// The Markdown view's block layout: the source's blocks stacked from top to
// bottom into the view's display list, spaced by fixed proportions of the
// regular font height, each block kind with its decorations (heading
// rules, quote and code backgrounds with their accent bars, bullets and
// numbers, horizontal rules).
#pragma once

#include "gui/controls/markdown/markdown_view.h"

namespace kbgui::markdown {

// Rebuilds view.items and sets view.contentHeight for a document `width`
// wide (the inset included), in document coordinates.
void layout(Markdown& view, Drawing& d, const Theme& theme, double width);

}  // namespace kbgui::markdown
