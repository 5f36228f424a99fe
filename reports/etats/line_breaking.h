// The one line breaker of reports: the run measures with it, the PDF
// drawing places its lines, the designer shows them, so all three break
// at the same places.
//
// Invariants:
// - The result holds at least one line; n line feeds give n + 1
//   paragraphs; lines hold no line feed.
// - A word is cut between characters as winAnsi reads them (a lead byte
//   takes its whole sequence, or one byte when the text ends first), so a
//   piece is never cut inside a character and never takes more bytes than
//   the word holds; every piece holds at least one character.
// - Widths are integer sums of per-byte glyph widths scaled at the end, so
//   running sums give the very widths textWidth gives, and each paragraph
//   costs time linear in its length. Where the byte sequence of a
//   paragraph is malformed, a lead byte may swallow a following blank when
//   a whole line is read: such a paragraph measures its lines on the whole
//   candidate text instead, and only its word cutting uses sums.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varno {

std::vector<std::string> layoutLines(std::string_view text, int font, bool wrap, double size, double maxWidth);

// The same lines by measuring every candidate from scratch with textWidth:
// the reference the fast breaker is checked against.
std::vector<std::string> layoutLinesByMeasure(std::string_view text, int font, bool wrap, double size, double maxWidth);

// The width in points a text item of `widthMm` leaves for its lines: its
// width less a 1-point margin each side, 1 when below 1 or not a number.
double availableWidthPt(double widthMm);

}  // namespace varno
