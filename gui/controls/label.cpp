/*
 * Measures and paints text split at its line feeds. Measuring and painting both call labelLines
 * afresh and step by the theme's row height, so the preferred size matches what is drawn and a
 * changed text needs no cache update.
 */
#include "gui/controls/label.h"

#include <algorithm>

namespace kbgui {

Label::Label(const std::string& text, TextAlign align_, bool link_) : Control(text), align(align_), link(link_) {}

std::shared_ptr<Label> newLabel(const std::string& text, TextAlign align, bool link) {
  return std::make_shared<Label>(text, align, link);
}

std::vector<std::string> labelLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      // After a trailing line feed `start` equals the length, where substr is still valid and
      // gives the empty last line: "a\n" yields "a" and "".
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

Size Label::preferredSize(Drawing& d, const Theme& theme) {
  std::vector<std::string> lines = labelLines(text);
  double widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, d.textWidth(line));
  double n = static_cast<double>(lines.size());
  // The 4 is the inset of 2 that draw leaves on either side of the text.
  return {4 + widest, std::max(theme.controlHeight, n * theme.rowHeight)};
}

int Label::mouseCursor(double, double) { return link ? 11 : 0; }

std::string Label::typeName() { return "Label"; }

void Label::draw(Drawing& d, const Theme& theme) {
  if (backgroundColor) d.fillRoundRect(rect, *backgroundColor, radiusOf(*this, theme));

  Color col = textColor(*this, theme);
  // A grayed link keeps the colour textColor chose, while hovering takes precedence over the
  // control's own accent colour.
  if (link && !isGrayed(*this)) {
    if (hovered) {
      col = theme.accentHover;
    } else {
      col = accentColor ? *accentColor : theme.accent;
    }
  }

  std::vector<std::string> lines = labelLines(text);
  double lh = theme.rowHeight;
  // The block is centred; a block taller than the control starts above it
  // and the parent's clip cuts it.
  double y = rect.y + (rect.h - static_cast<double>(lines.size()) * lh) / 2;
  for (const std::string& line : lines) {
    d.textIn(Rect{rect.x, y, rect.w, lh}, line, col, align, 2);
    if (link) {
      // The underline follows the text's width and alignment, but stops at the control's inner
      // width when the line is too long.
      double w = std::min(d.textWidth(line), rect.w - 4);
      double x = rect.x + 2;
      if (align == TextAlign::Right) {
        x = rect.x + rect.w - w - 2;
      } else if (align == TextAlign::Center) {
        x = rect.x + (rect.w - w) / 2;
      }
      // One below the text, which is centred in its row: a row of 24 and a text height of 16 put
      // it at 20 + 1 = 21.
      d.fillRect(Rect{x, y + (lh + d.textHeight()) / 2 + 1, w, 1}, col);
    }
    y += lh;
  }
}

}  // namespace kbgui
