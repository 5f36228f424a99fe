// The Markdown block layout: the source's blocks stacked from top to
// bottom into a display list, spaced by fixed proportions of the regular
// font height, each block kind with its decorations (heading rules, quote
// and code backgrounds with their accent bars, bullets and numbers,
// horizontal rules). It knows no control: the view hands it what it shows
// and keeps the list.
#pragma once

#include <string>
#include <vector>

#include "gui/controls/markdown/markdown_flow.h"
#include "gui/controls/markdown/markdown_fonts.h"

namespace kbgui::markdown {

// What a layout reads from the view that shows it.
struct MdLayoutInput {
  const std::string& source;
  MdFonts& fonts;
  double inset = 0;  // empty border round the document
  Color text;        // the body text
  Color link;        // links, accents, bullets and numbers
};

// Rebuilds `items` (emptied first, its storage reused) for a document
// `width` wide (the inset included), in document coordinates. Returns the
// content height, the inset included.
double layout(const MdLayoutInput& in, Drawing& d, const Theme& theme, double width, std::vector<MdDrawItem>& items);

}  // namespace kbgui::markdown
