// Input: the text field of the toolkit, one line or several, with a caret,
// a selection made by mouse or keys, the clipboard keys, a placeholder and
// kinds that filter what can be typed (integer, decimal) or mask it
// (password). The Spin derives from it. Also drawFieldFrame, the sunken
// frame of every edit-like control (Input, and the lists and views that
// reuse it).
//
// Positions are byte offsets into the UTF-8 `content`. A rune here is what
// prevRune and nextRune step over: a byte that is not a continuation byte
// (0x80-0xBF) with the continuation bytes after it; position 0 and the end
// are always boundaries. Invalid UTF-8 is kept byte for byte and edited
// rune by rune in this sense.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

enum class InputKind : std::uint8_t {
  ikText = 0,      // any text
  ikInteger = 1,   // digits and "-"
  ikDecimal = 2,   // digits, "-" and "." (a typed "," becomes ".")
  ikPassword = 3,  // any text, shown as one "*" per rune
};

// A line of an Input: bytes [start, end) of its content, the line feed
// that ends it excluded.
struct LineRange {
  std::int64_t start = 0, end = 0;
  friend bool operator==(const LineRange&, const LineRange&) = default;
};

// --- Text helpers, on any string --------------------------------------------

// The rune boundary before pos (0 from 0 or 1), and after it (at most the
// length). pos is taken as given: callers pass boundaries.
std::int64_t prevRune(const std::string& s, std::int64_t pos);
std::int64_t nextRune(const std::string& s, std::int64_t pos);
// pos clamped to 0..length, then moved back onto a rune boundary.
std::int64_t runeBoundary(const std::string& s, std::int64_t pos);
// The number of runes of s.
std::int64_t runeCount(const std::string& s);
// The first n runes of s.
std::string firstRunes(const std::string& s, std::int64_t n);

// One line (0, length) unless multiLine and the text is not empty; then
// one range per line, a trailing line feed giving an empty last line.
std::vector<LineRange> lineRanges(const std::string& s, bool multiLine);
// The first line holding pos (start <= pos <= end), else the last line.
std::size_t lineOf(const std::vector<LineRange>& ranges, std::int64_t pos);

// Invariant: `caret` and `anchor` lie in 0..content length on rune
// boundaries whenever an operation of the Input starts, because each one
// starts by clamping them: the API, the find dialog and setValueText write
// them from other threads and may leave them stale or mid-rune. The
// Control's own `text` stays empty.
class Input : public Control {
 public:
  Input(const std::string& text, InputKind kind, bool multiLine, const std::string& placeholder);

  std::string content;
  InputKind kind;
  bool multiLine;
  std::string placeholder;
  std::int64_t maxLength = 0;  // runes an insertion may fill up to; 0: no limit
  std::int64_t caret = 0;
  std::int64_t anchor = 0;  // the selection's other end; == caret: none
  double scrollX = 0;
  double scrollY = 0;
  double rightInset = 0;       // kept free at the right of the text (the Spin's arrows)
  bool scrollToCaret = false;  // the next draw brings the caret into view

  // --- Editing operations (the overrides and the Spin use them) ------------
  Rect textArea() const;
  // The farthest scrollY of a multi-line text of lineCount lines, each
  // lineHeight high: its last line at the bottom of the text area, or 0
  // while the lines fit.
  double maxScrollY(std::size_t lineCount, double lineHeight) const;
  std::vector<LineRange> lineRanges() const { return kbgui::lineRanges(content, multiLine); }
  // One "*" per rune for a password, else the text itself.
  std::string displayed(const std::string& s) const;
  // The top of line i inside the text area.
  double lineY(std::size_t i, const Theme& theme) const;
  std::pair<std::int64_t, std::int64_t> selectionBounds() const;
  bool hasSelection() const { return caret != anchor; }
  // The byte offset nearest to a point: the runes' midpoints decide.
  std::int64_t posFromXY(Drawing& d, const Theme& theme, double x, double y);
  std::string filterInput(const std::string& s) const;
  void deleteSelection();
  void insertText(const std::string& s);
  // Brings caret and anchor into range and onto rune boundaries.
  void clampPositions();

  // --- Virtual operations ------------------------------------------------
  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  void onText(const std::string& s) override;
  bool onWheel(double dx, double dy) override;
  bool acceptsText() override;
  int mouseCursor(double x, double y) override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  std::string typeName() override;

 private:
  // Ctrl+C and Ctrl+X; Ctrl+V.
  void copySelection(bool cut);
  void paste();
  // Moves the caret for Left, Right, Home, End, Up and Down (the last two
  // in a multi-line Input only); false for any other key. `d` and `theme`
  // may be null (no window yet): Up and Down then stay on their line.
  bool moveCaret(KeyInput k, std::size_t line, Drawing* d, const Theme* theme);
};

std::shared_ptr<Input> newEdit(const std::string& text, InputKind kind = InputKind::ikText, bool multiLine = false,
                               const std::string& placeholder = "");

// The frame of an edit-like control over r: border, field fill, and the
// theme's focus mark when the control has the focus. Draws no content.
void drawFieldFrame(Drawing& d, const Theme& theme, const Control& control, const Rect& r);

}  // namespace kbgui
