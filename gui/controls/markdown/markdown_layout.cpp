/*
 * Turns Markdown source into a flat list of draw items, stacked from top to bottom. layout parses
 * the source into blocks and walks them with one running y, which flowInline and layoutCode move
 * past whatever they place before the spacing of the block kind is added. Colours and gaps are
 * worked out once per pass by styleFor. A background's height is known only after its content is
 * placed, so underlay inserts it afterwards, ahead of that content. Spacing comes from the heights
 * in the shared MdFonts, so ensureFonts must have run first.
 */
#include "gui/controls/markdown/markdown_layout.h"

#include <algorithm>
#include <cmath>

namespace kbgui::markdown {

namespace {

// Colours and spacings of one layout, all derived from the theme, the
// control's options and the regular font height.
struct LayoutStyle {
  Color text, secondary, link, code, codeBackground, codeBlockBackground, quoteBackground;
  double lineGap = 0;
  double blockGap = 0;
  double contentWidth = 0;
};

LayoutStyle styleFor(const MdLayoutInput& in, const Theme& theme, double width) {
  const double h0 = in.fonts.fontHeights[styleRegular];
  LayoutStyle s;
  s.text = in.text;
  s.secondary = theme.secondary;
  s.link = in.link;
  const bool dark = theme.dark;
  s.code = mix(s.text, s.link, dark ? 0.45 : 0.62);
  s.codeBackground = mix(theme.field, s.text, dark ? 0.12 : 0.07);
  s.codeBlockBackground = mix(theme.field, s.text, dark ? 0.08 : 0.045);
  s.quoteBackground = mix(theme.field, s.link, dark ? 0.1 : 0.06);
  // Gaps are rounded to whole units: a regular height of 20 gives a line gap of 4 (from 4.4) and a
  // block gap of 12.
  s.lineGap = std::round(0.22 * h0);
  s.blockGap = std::round(0.6 * h0);
  // With width 300 and inset 10 this is 280. The floor of 40 keeps the width positive in a very
  // narrow view, also after layoutCode takes 22 off it; content may then reach past the given
  // width.
  s.contentWidth = std::max(40.0, width - 2 * in.inset);
  return s;
}

bool isListItem(const MdBlock& b) { return b.kind == bulletItem || b.kind == numberedItem; }

MdDrawItem fill(MdItemKind kind, double x, double y, double w, double h, Color c) {
  return MdDrawItem{kind, x, y, w, h, {}, {}, styleRegular, c};
}

// A block's background and accent bar, put under its already laid-out
// content (inserted at the position the block's items start).
void underlay(std::vector<MdDrawItem>& items, std::size_t at, double x, double top, double w, double bottom,
              Color background, Color bar) {
  // The background comes first, so the 3 wide bar at the same left edge lies over it.
  const MdDrawItem under[2] = {fill(itemRoundFill, x, top, w, bottom - top, background),
                               fill(itemFill, x, top, 3, bottom - top, bar)};
  // Inserting moves every item from `at` on, so callers keep an index to their start, not a
  // pointer or iterator.
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::begin(under), std::end(under));
}

void layoutCode(const MdLayoutInput& in, Drawing& d, const LayoutStyle& s, const MdBlock& block, double& y,
                std::vector<MdDrawItem>& items) {
  const std::size_t start = items.size();
  const double top = y;
  const double m = in.fonts.fontHeights[styleMono];
  const double codeGap = std::round(0.15 * m);
  // Text starts 13 in from the block's left edge, which leaves 9 free at the right: 280 gives 258
  // for the text.
  const double maxW = s.contentWidth - 22;
  y = top + 8;
  for (const std::string& line : block.lines) {
    // A blank line takes up a full row but adds no item.
    if (stripWhite(line).empty()) {
      y += m + codeGap;
      continue;
    }
    // Long lines are cut into rows, never dropped; the loop ends because each split must leave a
    // shorter rest.
    std::string_view rest = line;
    while (!rest.empty()) {
      std::string_view piece = rest;
      double w = 0;
      if (fitsWithin(in.fonts, d, styleMono, rest, maxW, &w)) {
        rest = {};
      } else {
        const MdSplit cut = splitToFit(in.fonts, d, styleMono, rest, true, maxW);
        piece = cut.head;
        rest = cut.rest;
        w = measure(in.fonts, d, styleMono, piece);
      }
      items.push_back({itemText, in.inset + 13, y, w, m, std::string(piece), {}, styleMono, s.text});
      y += m + codeGap;
    }
  }
  // Each row added a gap below itself, so the last one is taken back before the bottom padding of
  // 8.
  const double bottom = y - codeGap + 8;
  underlay(items, start, in.inset, top, s.contentWidth, bottom, s.codeBlockBackground, withAlpha(s.link, 150));
  y = bottom + s.blockGap;
}

}  // namespace

double layout(const MdLayoutInput& in, Drawing& d, const Theme& theme, double width, std::vector<MdDrawItem>& items) {
  items.clear();
  const LayoutStyle s = styleFor(in, theme, width);
  const auto& fh = in.fonts.fontHeights;
  const double h0 = fh[styleRegular];
  const double inset = in.inset;
  const std::vector<MdBlock> blocks = parseBlocks(in.source);
  double y = inset;

  const auto atoms = [&](const MdBlock& b, std::uint8_t base, Color colour) {
    return atomsOf(parseInline(b.text), base, colour, s.code, s.codeBackground, s.link);
  };

  for (std::size_t bi = 0; bi < blocks.size(); ++bi) {
    const MdBlock& b = blocks[bi];
    switch (b.kind) {
      case paragraph:
        flowInline(in.fonts, d, items, atoms(b, styleRegular, s.text), y, inset, s.contentWidth, s.lineGap);
        y += s.blockGap;
        break;

      case heading: {
        // The first block gets no extra space above. Elsewhere this adds to the gap the previous
        // block left: at height 20, 14 for level 1 and 9 for the others.
        if (bi > 0) y += std::round((b.level == 1 ? 0.7 : 0.45) * h0);
        const std::uint8_t base = b.level == 1 ? styleHeading1 : b.level == 2 ? styleHeading2 : styleHeading3;
        // Levels 4 to 6 share the font of level 3 and differ from it only by the secondary colour.
        const Color colour = b.level == 2 ? s.link : b.level <= 3 ? s.text : s.secondary;
        flowInline(in.fonts, d, items, atoms(b, base, colour), y, inset, s.contentWidth, s.lineGap);
        if (b.level <= 2) {
          y += std::round(0.25 * h0);
          items.push_back(fill(itemFill, inset, y, s.contentWidth, b.level == 1 ? 2 : 1,
                               b.level == 1 ? withAlpha(s.link, 200) : theme.border));
          // Advances by 2 for both line thicknesses, so levels 1 and 2 keep the same spacing
          // below.
          y += 2;
        }
        y += std::round(0.45 * h0);
        break;
      }

      case quote: {
        const std::size_t start = items.size();
        const double top = y;
        y += 6;
        flowInline(in.fonts, d, items, atoms(b, styleRegular, s.secondary), y, inset + 14, s.contentWidth - 20,
                   s.lineGap);
        y += 6;
        // Must come before the block gap is added, or the background would cover the gap too.
        underlay(items, start, inset, top, s.contentWidth, y, s.quoteBackground, withAlpha(s.link, 190));
        y += s.blockGap;
        break;
      }

      case codeBlock: layoutCode(in, d, s, b, y, items); break;

      case rule: {
        y += std::round(0.4 * s.blockGap);
        items.push_back(fill(itemFill, inset, y, s.contentWidth, 1, theme.border));
        y += std::round(0.8 * s.blockGap) + 1;
        break;
      }

      case bulletItem:
      case numberedItem: {
        const double n = static_cast<double>(b.level);
        // Each depth moves the text 18 to the right: with inset 10, depth 0 starts at 28 and depth
        // 2 at 64. The width passed below shrinks by as much, so the right edge stays put.
        const double left = inset + 18 + 18 * n;
        const double start = y;
        // The text is placed before its marker because the marker is centred on the first line's
        // height, which is known only now.
        const double first = flowInline(in.fonts, d, items, atoms(b, styleRegular, s.text), y, left,
                                        s.contentWidth + inset - left, s.lineGap);
        if (b.kind == bulletItem) {
          const double cx = left - 10, cy = start + first / 2;
          // Shapes repeat every three depths, so depth 3 has a disc again. Disc and ring are
          // placed by their centre, the square by its corner, hence its shift by half its size.
          switch (b.level % 3) {
            case 0: items.push_back(fill(itemDisc, cx, cy, 3, 6, s.link)); break;
            case 1: items.push_back(fill(itemRing, cx, cy, 3, 6, s.link)); break;
            default: items.push_back(fill(itemFill, cx - 2, cy - 2, 4, 4, s.link)); break;
          }
        } else {
          const double mw = measure(in.fonts, d, styleBold, b.marker);
          items.push_back({itemText,
                           left - 6 - mw,
                           start + (first - fh[styleBold]) / 2,
                           mw,
                           fh[styleBold],
                           b.marker,
                           {},
                           styleBold,
                           s.link});
        }
        const bool nextIsItem = bi + 1 < blocks.size() && isListItem(blocks[bi + 1]);
        // Neighbouring items sit closer, whatever their kind or depth: 6 instead of 12 at height
        // 20.
        y += nextIsItem ? std::round(0.28 * h0) : s.blockGap;
        break;
      }
    }
  }

  // No block gap was added in these cases, so none is taken back; an empty document is just twice
  // the inset high.
  if (blocks.empty() || blocks.back().kind == heading) return y + inset;
  return y - s.blockGap + inset;
}

}  // namespace kbgui::markdown
