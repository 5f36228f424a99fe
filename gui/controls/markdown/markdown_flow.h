// The Markdown view's line breaker: inline pieces of one block become words
// (`atomsOf`), words that must stay together become clusters, clusters are
// set into lines of a given width (`flowInline`), over-long words are cut
// (`splitToFit`), and each finished line becomes draw items (`emitLine`):
// every word centred in its line's height, code on a rounded background,
// links underlined in one stroke across their spaces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/controls/markdown/markdown_fonts.h"
#include "gui/controls/markdown/markdown_parse.h"

namespace kbgui::markdown {

enum MdItemKind : std::uint8_t {
  itemText = 0,       // text drawn with drawText
  itemFill = 1,       // filled rectangle
  itemRoundFill = 2,  // filled rounded rectangle
  itemDisc = 3,       // filled circle: (x, y) centre, w radius
  itemRing = 4,       // circle outline: (x, y) centre, w radius
};

// One entry of the view's display list, in document coordinates (origin at
// the viewport's top-left corner, no scrolling applied).
struct MdDrawItem {
  MdItemKind kind = itemText;
  double x = 0, y = 0, w = 0, h = 0;
  std::string text;  // itemText only
  std::string url;   // itemText of a link
  std::uint8_t style = styleRegular;
  Color colour;

  bool operator==(const MdDrawItem&) const = default;
};

// One unbreakable word. A break atom has only `isBreak` set.
struct MdAtom {
  std::string text;  // a whole code span for code
  std::string url;
  std::uint8_t style = styleRegular;
  Color colour;
  Color background;  // code background; alpha 0: none
  bool isLink = false;
  bool isBreak = false;
  bool spaceBefore = false;  // white space preceded it in the source
};

// A word placed on the current line; x from the line's left edge, width
// including the 6 px of a code background.
struct MdSegment {
  std::string text;
  std::string url;
  std::uint8_t style = styleRegular;
  Color colour;
  Color background;
  bool isLink = false;
  double x = 0;
  double width = 0;
};

// The state of one flowInline call.
//
// Invariant: `lineWidth` is the right edge of the last segment (0 with no
// segment); `firstHeight` is -1 until the first line is emitted.
struct MdLine {
  std::vector<MdDrawItem>* items = nullptr;
  const std::array<double, kStyleCount>* fontHeights = nullptr;
  std::vector<MdSegment> segments;
  double y = 0;
  double left = 0;
  double firstHeight = -1;
  double gap = 0;
  double lineWidth = 0;
};

// The two parts of a cut, both views into the text cut.
struct MdSplit {
  std::string_view head;
  std::string_view rest;  // leading white space removed
};

std::vector<MdAtom> atomsOf(const std::vector<MdSpan>& spans, std::uint8_t baseStyle, Color textColour,
                            Color codeColour, Color codeBackground, Color linkColour);

double atomW(MdFonts& f, Drawing& d, const MdAtom& atom);

// Sets the atoms into lines of `width` from y down at `left`, appending
// the draw items. Leaves y at the bottom of the last line (its gap not
// counted) and returns the first line's height; with nothing to set, y
// stays and the regular font height is returned.
double flowInline(MdFonts& f, Drawing& d, std::vector<MdDrawItem>& items, const std::vector<MdAtom>& atoms, double& y,
                  double left, double width, double gap);

void emitLine(MdLine& line);

// Cuts `text` after the longest run of whole characters that fits
// maxWidth (at least one character), preferring, when asked, to cut after
// a space or a punctuation mark in the last two thirds of that run. A byte
// that starts no valid UTF-8 sequence counts as one character.
MdSplit splitToFit(MdFonts& f, Drawing& d, int style, std::string_view text, bool preferBreak, double maxWidth);

// Byte length of the longest prefix of whole characters whose width is at
// most maxWidth, at least the first character. Costs about the length of
// that prefix, not of the text: widths are probed on doubling prefixes,
// then the cut is searched between the last two.
std::size_t fitPrefix(MdFonts& f, Drawing& d, int style, std::string_view text, double maxWidth);

// measure(text) <= maxWidth, without measuring more of a long text than
// needed to know; when true, *width receives the measure.
bool fitsWithin(MdFonts& f, Drawing& d, int style, std::string_view text, double maxWidth, double* width);

}  // namespace kbgui::markdown
