/*
 * Keeps the text as UTF-8 bytes, with caret and anchor as byte offsets into it; the selection lies
 * between them. The rune helpers move these offsets by whole characters, and the line helpers cut
 * the text into ranges computed afresh when needed. Typed and pasted text goes through insertText,
 * which filters it, replaces the selection and applies maxLength. The event handlers clamp the
 * offsets first; onText and onKey then compare the content before and after to decide on a Change
 * event. Edits only set scrollToCaret, and the next draw, which can measure text, does the
 * scrolling.
 */
#include "gui/controls/input.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/kb_assert.h"
#include "gui/core/events.h"
#include "gui/core/numeric.h"
#include "gui/sdl3.h"

namespace kbgui {

// ---------------------------------------------------------------------------
// Text helpers

namespace {

// UTF-8 continuation bytes have the bits 10xxxxxx. pos must lie inside the string.
bool isContinuation(const std::string& s, std::int64_t pos) {
  return (static_cast<unsigned char>(s[static_cast<std::size_t>(pos)]) & 0xC0) == 0x80;
}

std::int64_t length(const std::string& s) { return static_cast<std::int64_t>(s.size()); }

// The blanks that end a word for a double click.
bool isWordBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool inputShift(std::uint16_t mods) { return (mods & SDL_KMOD_SHIFT) != 0; }
bool inputCtrl(std::uint16_t mods) { return (mods & SDL_KMOD_CTRL) != 0; }

// An empty or reversed range gives an empty text; from must not exceed the size, or substr throws.
std::string bytes(const std::string& s, std::int64_t from, std::int64_t to) {
  if (to <= from) return std::string();
  return s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

}  // namespace

// In "aé" (one byte, then two), position 3 steps back over the continuation byte at 2 and gives 1.
std::int64_t prevRune(const std::string& s, std::int64_t pos) {
  if (pos <= 1) return 0;
  std::int64_t p = std::min(pos, length(s)) - 1;
  while (p > 0 && isContinuation(s, p)) --p;
  return p;
}

// Moves at least one byte until the end is reached, which is what ends the loops built on it. In
// "aé" the steps are 0, 1, 3.
std::int64_t nextRune(const std::string& s, std::int64_t pos) {
  std::int64_t n = length(s);
  std::int64_t p = std::min(n, std::max<std::int64_t>(pos, 0) + 1);
  while (p < n && isContinuation(s, p)) ++p;
  return p;
}

// Rounds down to the start of a character: 2 in "aé" becomes 1. The end of the text is a valid
// boundary and is not read as a byte.
std::int64_t runeBoundary(const std::string& s, std::int64_t pos) {
  std::int64_t p = std::clamp<std::int64_t>(pos, 0, length(s));
  while (p > 0 && p < length(s) && isContinuation(s, p)) --p;
  return p;
}

// Counts code points, so a letter followed by a combining accent counts as two.
std::int64_t runeCount(const std::string& s) {
  std::int64_t n = 0;
  for (std::int64_t p = 0; p < length(s); p = nextRune(s, p)) ++n;
  return n;
}

// Cuts between characters only; an n beyond the text returns all of it.
std::string firstRunes(const std::string& s, std::int64_t n) {
  std::int64_t p = 0;
  for (std::int64_t i = 0; i < n && p < length(s); ++i) p = nextRune(s, p);
  return s.substr(0, static_cast<std::size_t>(p));
}

// The list is never empty, so callers may index the line that lineOf gives. The line break belongs
// to no range: "ab\ncd" gives {0,2} and {3,5}, and "ab\n" ends with the empty line {3,3}.
std::vector<LineRange> lineRanges(const std::string& s, bool multiLine) {
  std::vector<LineRange> out;
  if (!multiLine || s.empty()) {
    out.push_back({0, length(s)});
    return out;
  }
  std::int64_t start = 0;
  for (std::int64_t i = 0; i < length(s); ++i) {
    if (s[static_cast<std::size_t>(i)] == '\n') {
      out.push_back({start, i});
      start = i + 1;
    }
  }
  out.push_back({start, length(s)});
  return out;
}

// Both ends count as inside. No position fits two lines, because the line break's byte separates
// them: in "ab\ncd", 2 is on the first line and 3 on the second. A position past the text falls on
// the last line.
std::size_t lineOf(const std::vector<LineRange>& ranges, std::int64_t pos) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].start <= pos && pos <= ranges[i].end) return i;
  }
  return ranges.empty() ? 0 : ranges.size() - 1;
}

// ---------------------------------------------------------------------------
// Construction and geometry

Input::Input(const std::string& text, InputKind kind_, bool multiLine_, const std::string& placeholder_)
    : Control(std::string()), content(text), kind(kind_), multiLine(multiLine_), placeholder(placeholder_) {
  focusable = true;
  caret = anchor = length(content);
}

std::shared_ptr<Input> newEdit(const std::string& text, InputKind kind, bool multiLine,
                               const std::string& placeholder) {
  return std::make_shared<Input>(text, kind, multiLine, placeholder);
}

// The padding is taken off both sides and rightInset off the right one: a width of 100 with an
// inset of 20 leaves 64. A rectangle too small for its padding gives 0, not a negative size.
Rect Input::textArea() const {
  const Rect& r = rect;
  if (multiLine) {
    return {r.x + 8, r.y + 5, std::max(r.w - 16 - rightInset, 0.0), std::max(r.h - 10, 0.0)};
  }
  return {r.x + 8, r.y + 2, std::max(r.w - 16 - rightInset, 0.0), std::max(r.h - 4, 0.0)};
}

// Ten lines of 20 in an area 150 high can scroll by 50; a text that fits gives 0.
double Input::maxScrollY(std::size_t lineCount, double lineHeight) const {
  return std::max(static_cast<double>(lineCount) * lineHeight - textArea().h, 0.0);
}

// A password shows one star per character, not per byte. Every width must be measured on this
// text, never on content, or the caret and clicks would not line up with what is drawn.
std::string Input::displayed(const std::string& s) const {
  if (kind != InputKind::ikPassword) return s;
  return std::string(static_cast<std::size_t>(runeCount(s)), '*');
}

// Top of line i in the same coordinates as rect. With scrolling it may lie above or below the text
// area.
double Input::lineY(std::size_t i, const Theme& theme) const {
  const Rect area = textArea();
  if (multiLine) return area.y + static_cast<double>(i) * theme.rowHeight - scrollY;
  return area.y + (area.h - theme.rowHeight) / 2;
}

std::pair<std::int64_t, std::int64_t> Input::selectionBounds() const {
  return {std::min(caret, anchor), std::max(caret, anchor)};
}

// Caret and anchor can be out of step when content was replaced without them; erase and insert
// need both inside the text and on character boundaries.
void Input::clampPositions() {
  caret = runeBoundary(content, caret);
  anchor = runeBoundary(content, anchor);
}

std::int64_t Input::posFromXY(Drawing& d, const Theme& theme, double x, double y) {
  const Rect area = textArea();
  const std::vector<LineRange> ranges = lineRanges();
  std::size_t line = 0;
  if (multiLine) {
    const double row = std::floor((y - area.y + scrollY) / theme.rowHeight);
    const std::int64_t last = static_cast<std::int64_t>(ranges.size()) - 1;
    // Saturated before the clamp, since converting a double outside the integer's range is
    // undefined. A point above or below the text takes the first or last line.
    line = static_cast<std::size_t>(std::clamp<std::int64_t>(saturatingInt64(row), 0, last));
  }
  const LineRange r = ranges[line];
  // From the control's place on screen to a distance from the start of the unscrolled line.
  const double rx = x - area.x + scrollX;

  // The rune boundaries of the line; widths[k] is the width of the line's
  // first k runes, measured on demand.
  std::vector<std::int64_t> bounds;
  // One entry more than there are characters: a line "aé" at the start of the text gives 0, 1, 3.
  for (std::int64_t p = r.start; p < r.end; p = nextRune(content, p)) bounds.push_back(p);
  bounds.push_back(r.end);
  std::unordered_map<std::size_t, double> widths;
  auto widthUpTo = [&](std::size_t k) {
    if (k == 0) return 0.0;
    auto it = widths.find(k);
    if (it != widths.end()) return it->second;
    const double w = d.textWidth(displayed(bytes(content, r.start, bounds[k])));
    widths.emplace(k, w);
    return w;
  };
  // The position falls before the first rune k whose midpoint
  // (widths[k] + widths[k + 1]) / 2 lies right of the point. Measuring
  // every prefix would cost O(n²) on a long line; instead, since prefix
  // widths grow with k, search for j, the first boundary whose prefix is
  // wider than the point. Every midpoint before j - 1 is at most
  // widths[j - 1] <= rx and the one at j is above widths[j] > rx, so the
  // answer is j - 1 or j, as the midpoint between them decides.
  const std::size_t n = bounds.size() - 1;                // runes in the line
  if (!(rx >= 0)) return rx < 0 ? bounds[0] : bounds[n];  // left of the text; NaN
  // An empty line ends here too, as its width 0 is not above rx; the search below therefore has at
  // least one character.
  if (widthUpTo(n) <= rx) return bounds[n];               // right of the text
  // widths[a] <= rx < widths[b], so a < j <= b. Each step measures one
  // prefix, guessed where the widths so far put rx (glyphs of one font
  // are near one width, so this lands within a few runes), with a plain
  // halving after any guess that did not halve the range: a few measures
  // for a line of 10,000 runes, and never more than about 2 log2 n.
  std::size_t a = 0, b = n;
  bool interpolate = true;
  while (b - a > 1) {
    const std::size_t span = b - a;
    std::size_t k = a + span / 2;
    if (interpolate) {
      const double wa = widthUpTo(a), wb = widthUpTo(b);
      // With widths 0 and 100 over a span of 10, rx = 37 guesses 3.7 and measures prefix a + 3.
      // The divisor is positive because wa <= rx < wb.
      const double guess = (rx - wa) / (wb - wa) * static_cast<double>(span);
      // Held between 1 and span - 1, k lies strictly inside the range, so each step shrinks it.
      k = a + static_cast<std::size_t>(std::clamp(guess, 1.0, static_cast<double>(span - 1)));
    }
    if (widthUpTo(k) > rx) {
      b = k;
    } else {
      a = k;
    }
    // A span of 10 that a guess only cut to 7 fails the test (14 > 10), so the next step halves;
    // after a halving, guessing resumes.
    interpolate = !interpolate || (b - a) * 2 <= span;
  }
  // Here b is a + 1, so one character is left. If it runs from 30 to 40, rx = 34 gives its start,
  // and 35 or more its end.
  return (widthUpTo(a) + widthUpTo(b)) / 2 > rx ? bounds[a] : bounds[b];
}

// Tests characters one by one, not the number they form, so a "-" or "1." on the way to a number
// can stand.
std::string Input::filterInput(const std::string& s) const {
  std::string out;
  out.reserve(s.size());
  switch (kind) {
    case InputKind::ikInteger:
      for (char c : s) {
        if ((c >= '0' && c <= '9') || c == '-') out += c;
      }
      return out;
    case InputKind::ikDecimal:
      for (char c : s) {
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
          out += c;
        } else if (c == ',') {
          // A decimal comma is stored as a point: "1 234,5" becomes "1234.5".
          out += '.';
        }
      }
      return out;
    default:
      for (char c : s) {
        // Dropping the carriage return turns a CR LF line end into a single line break, or a
        // single space in a one-line field.
        if (c == '\r') continue;
        out += (c == '\n' && !multiLine) ? ' ' : c;
      }
      return out;
  }
}

// Leaves caret and anchor together where the selection began, which is where insertText puts the
// new text.
void Input::deleteSelection() {
  clampPositions();
  if (!hasSelection()) return;
  auto [s0, s1] = selectionBounds();
  content.erase(static_cast<std::size_t>(s0), static_cast<std::size_t>(s1 - s0));
  caret = anchor = s0;
}

// The selection goes before the room is counted, so its characters are free again. With maxLength
// 5 and "ell" selected in "hello", inserting "abcd" leaves "ho", room for 3, and gives "habco"
// with the caret at 4. The selection is removed even when nothing of s passes the filter.
void Input::insertText(const std::string& s) {
  std::string f = filterInput(s);
  deleteSelection();
  // The limit counts characters, not bytes; 0 or less means no limit.
  if (maxLength > 0) {
    const std::int64_t room = maxLength - runeCount(content);
    if (room <= 0) return;
    if (runeCount(f) > room) f = firstRunes(f, room);
  }
  KB_ASSERT(caret >= 0 && caret <= length(content));  // deleteSelection clamped it
  content.insert(static_cast<std::size_t>(caret), f);
  caret = anchor = caret + length(f);
  scrollToCaret = true;
}

// ---------------------------------------------------------------------------
// Value operations (also called on script threads: no SDL here)

std::string Input::typeName() { return "Input"; }
bool Input::acceptsText() { return !grayed; }
int Input::mouseCursor(double, double) { return SDL_SYSTEM_CURSOR_TEXT; }
std::string Input::valueText() { return content; }

// Takes the program's text without filterInput or maxLength, and emits no Change.
void Input::setValueText(const std::string& s) {
  content = s;
  if (!multiLine) std::replace(content.begin(), content.end(), '\n', ' ');
  caret = anchor = length(content);
  scrollToCaret = true;
}

Size Input::preferredSize(Drawing&, const Theme& theme) {
  // Four rows, plus the 5 above and 5 below that textArea takes off.
  if (multiLine) return {220, 4 * theme.rowHeight + 10};
  return {180, theme.controlHeight};
}

// ---------------------------------------------------------------------------
// Input handling

void Input::onText(const std::string& s) {
  if (grayed) return;
  clampPositions();
  const std::string before = content;
  insertText(s);
  // Text that the filter or the limit refused leaves the content equal, and so raises no event.
  if (content != before) emit(this, {.kind = EventKind::Change, .text = content});
}

// A password never reaches the clipboard. A grayed field can still be copied from, but a cut then
// removes nothing. Neither this nor paste emits Change: onKey compares the content around the
// call.
void Input::copySelection(bool cut) {
  if (!hasSelection() || kind == InputKind::ikPassword) return;
  auto [s0, s1] = selectionBounds();
  SDL_SetClipboardText(bytes(content, s0, s1).c_str());
  if (cut && !grayed) deleteSelection();
}

void Input::paste() {
  if (grayed) return;
  // SDL gives an allocated text, "" when the clipboard is empty or cannot
  // be read: every non-null result is ours to free.
  char* clip = SDL_GetClipboardText();
  if (!clip) return;
  insertText(clip);
  SDL_free(clip);
}

// Returns false for a key it does not handle. line must be the caret's line in the current
// content; d and theme may be null, and only Up and Down use them.
bool Input::moveCaret(KeyInput k, std::size_t line, Drawing* d, const Theme* theme) {
  const std::vector<LineRange> ranges = lineRanges();
  const bool shift = inputShift(k.modifiers);
  const bool ctrl = inputCtrl(k.modifiers);
  switch (k.key) {
    case SDLK_LEFT:
      // Without Shift, an arrow closes the selection at its edge on that side instead of moving
      // one character.
      if (!shift && hasSelection()) {
        caret = anchor = selectionBounds().first;
        return true;
      }
      caret = ctrl ? ranges[line].start : prevRune(content, caret);
      break;
    case SDLK_RIGHT:
      if (!shift && hasSelection()) {
        caret = anchor = selectionBounds().second;
        return true;
      }
      caret = ctrl ? ranges[line].end : nextRune(content, caret);
      break;
    case SDLK_HOME: caret = ctrl ? 0 : ranges[line].start; break;
    case SDLK_END: caret = ctrl ? length(content) : ranges[line].end; break;
    case SDLK_UP:
    case SDLK_DOWN: {
      if (!multiLine) return false;
      const std::int64_t target = static_cast<std::int64_t>(line) + (k.key == SDLK_UP ? -1 : 1);
      // Up on the first line goes to the start of the text, and Down on the last line to its end.
      if (target < 0) {
        caret = 0;
      } else if (target >= static_cast<std::int64_t>(ranges.size())) {
        caret = length(content);
      } else if (d && theme) {
        const Rect area = textArea();
        const double x = d->textWidth(displayed(bytes(content, ranges[line].start, caret)));
        // Screen coordinates, because posFromXY takes area.x off and adds scrollX back. Aiming at
        // the middle of the row makes its division land on the target line.
        caret = posFromXY(*d, *theme, x + area.x - scrollX,
                          lineY(static_cast<std::size_t>(target), *theme) + theme->rowHeight / 2);
      }
      break;
    }
    default: return false;
  }
  // With Shift the anchor stays behind, and the selection grows or shrinks with the caret.
  if (!shift) anchor = caret;
  return true;
}

// The result says whether the key was used. In a grayed field, Backspace and Delete change nothing
// but still count as used, while Enter does not.
bool Input::onKey(KeyInput k) {
  clampPositions();
  const std::string before = content;
  const std::vector<LineRange> ranges = lineRanges();
  const std::size_t line = lineOf(ranges, caret);
  const bool ctrl = inputCtrl(k.modifiers);
  const bool readOnly = grayed;

  switch (k.key) {
    case SDLK_BACKSPACE:
      if (readOnly) break;
      if (hasSelection()) {
        deleteSelection();
      } else if (caret > 0) {
        // Removes all the bytes of one character: behind "aé" the caret is at 3, p is 1 and two
        // bytes go.
        const std::int64_t p = prevRune(content, caret);
        content.erase(static_cast<std::size_t>(p), static_cast<std::size_t>(caret - p));
        caret = anchor = p;
      }
      break;
    case SDLK_DELETE:
      if (readOnly) break;
      if (hasSelection()) {
        deleteSelection();
      } else if (caret < length(content)) {
        const std::int64_t q = nextRune(content, caret);
        content.erase(static_cast<std::size_t>(caret), static_cast<std::size_t>(q - caret));
      }
      break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      if (!multiLine || readOnly) return false;
      insertText("\n");
      break;
    case SDLK_A:
    case SDLK_C:
    case SDLK_X:
    case SDLK_V:
      if (!ctrl) return false;  // the letter comes as text input
      if (k.key == SDLK_A) {
        anchor = 0;
        caret = length(content);
      } else if (k.key == SDLK_V) {
        paste();
      } else {
        copySelection(k.key == SDLK_X);
      }
      break;
    default: {
      Drawing* d = window && window->drawing ? window->drawing.get() : nullptr;
      const Theme* theme = window ? &window->theme : nullptr;
      if (!moveCaret(k, line, d, theme)) return false;
      break;
    }
  }
  scrollToCaret = true;
  // One comparison covers typing over, deleting, cutting and pasting; caret moves and copies emit
  // nothing.
  if (content != before) emit(this, {.kind = EventKind::Change, .text = content});
  return true;
}

void Input::onMouse(const MouseInput& m) {
  // Finding the character under the pointer needs the window's text measurements.
  if (!window || !window->drawing) return;
  if (m.button != MouseButton::None && m.button != MouseButton::Left) return;
  clampPositions();
  Drawing& d = *window->drawing;
  const Theme& theme = window->theme;
  if (m.action == MouseAction::Down) {
    const std::int64_t p = posFromXY(d, theme, m.x, m.y);
    if (m.clicks < 2) {
      caret = p;
      // A click with Shift keeps the anchor, and so extends the selection to the point.
      if (!inputShift(m.modifiers)) anchor = p;
      return;
    }
    // From the second click on, grows to the nearest blanks: position 5 in "one two" selects 4 to
    // 7. Going byte by byte is enough, since no byte of a multi-byte character equals an ASCII
    // blank.
    std::int64_t start = p, end = p;
    while (start > 0 && !isWordBreak(content[static_cast<std::size_t>(start - 1)])) --start;
    while (end < length(content) && !isWordBreak(content[static_cast<std::size_t>(end)])) ++end;
    anchor = start;
    caret = end;
  } else if (m.action == MouseAction::Move && pressed) {
    // The anchor set by the press stays, so dragging selects; the next draw scrolls after the
    // caret.
    caret = posFromXY(d, theme, m.x, m.y);
    scrollToCaret = true;
  }
}

bool Input::onWheel(double, double dy) {
  if (!multiLine || !window) return false;
  const double lh = window->theme.rowHeight;
  const double top = maxScrollY(lineRanges().size(), lh);
  // Three rows for each unit of dy, a positive one towards the start of the text.
  const double v = scrollY - dy * 3 * lh;
  scrollY = v < 0 ? 0 : v > top ? top : v;
  return true;
}

// ---------------------------------------------------------------------------
// Drawing

void drawFieldFrame(Drawing& d, const Theme& theme, const Control& c, const Rect& r) {
  // A value set on the control wins over the theme's. The exception is the border of a focused
  // control in the AccentBorder style, which takes the theme's accent.
  const double radius = c.radius ? *c.radius : theme.fieldRadius;
  const double bw = c.borderWidth ? *c.borderWidth : theme.borderWidth;
  Color border = c.borderColor ? *c.borderColor : isGrayed(c) ? theme.border : theme.outline;
  if (c.focused && theme.focusStyle == FocusStyle::AccentBorder) border = theme.accent;
  d.fillRoundRect(r, border, radius);
  Color fill = theme.field;
  if (c.backgroundColor) {
    fill = *c.backgroundColor;
  } else if (isGrayed(c)) {
    fill = theme.window;
  }
  // The border is what remains visible of the shape below. Reducing the radius by the border width
  // keeps the corners concentric: radius 4 and width 1 give 3 inside.
  d.fillRoundRect(shrink(r, bw), fill, std::max(radius - bw, 0.0));
  if (!c.focused) return;
  if (theme.focusStyle == FocusStyle::AccentBorder) {
    d.strokeRoundRect(r, theme.accent, radius, 2);
  } else if (theme.focusStyle == FocusStyle::Ring) {
    d.drawFocus(theme, r, radius);
  } else {
    d.fillRect({r.x + 1, r.y + r.h - 2, r.w - 2, 2}, c.accentColor ? *c.accentColor : theme.accent);
  }
}

void Input::draw(Drawing& d, const Theme& theme) {
  clampPositions();
  drawFieldFrame(d, theme, *this, rect);
  const Rect area = textArea();
  const double lh = theme.rowHeight;
  const double th = d.textHeight();
  const std::vector<LineRange> ranges = lineRanges();
  const std::size_t line = lineOf(ranges, caret);
  // The caret's distance from the start of its line, before scrolling; both the scrolling and the
  // caret bar use it.
  const double cw = d.textWidth(displayed(bytes(content, ranges[line].start, caret)));

  // Only on request: following the caret at every frame would undo scrolling by the wheel.
  if (scrollToCaret) {
    if (cw - scrollX > area.w - 2) {
      // A caret at 300 in an area 200 wide scrolls to 102 and shows at 198, with room for its bar.
      // In an area narrower than 2, the minimum keeps the caret at the left edge.
      scrollX = std::min(cw, cw - area.w + 2);
    } else if (cw < scrollX) {
      scrollX = cw;
    }
    if (multiLine) {
      const double top = static_cast<double>(line) * lh;
      if (top + lh - scrollY > area.h) {
        // When the area is lower than one row, the minimum shows the top of the line, not its
        // bottom.
        scrollY = std::min(top, top + lh - area.h);
      } else if (top < scrollY) {
        scrollY = top;
      }
    }
    scrollToCaret = false;
  }
  if (multiLine) {
    // A text made shorter (by the program or an edit) leaves no scroll past
    // its last line: the pane would show nothing, or half a line.
    const double most = maxScrollY(ranges.size(), lh);
    // Written with a negation so that a NaN is replaced as well.
    if (!(scrollY <= most)) scrollY = most;
    if (!(scrollY >= 0)) scrollY = 0;
  }

  d.pushClip(area);
  const Color ink = textColor(*this, theme);
  if (content.empty() && !placeholder.empty()) {
    d.text(placeholder, area.x, lineY(0, theme) + (lh - th) / 2, theme.secondary);
  }
  auto [s0, s1] = selectionBounds();
  const Color accent = accentColor ? *accentColor : theme.accent;
  for (std::size_t j = 0; j < ranges.size(); ++j) {
    const auto [sj, ej] = ranges[j];
    const double y = lineY(j, theme);
    if (y + lh < area.y || y > area.y + area.h) continue;
    // The ends are included so that a selection starting at the end of a line still marks its
    // break. In "ab\ncd" with 2 to 4 selected, the first line gets only the 6 wide mark and the
    // second the width of "c".
    if (s0 < s1 && sj <= s1 && s0 <= ej) {
      const double x1 = d.textWidth(displayed(bytes(content, sj, std::max(sj, s0))));
      double x2 = d.textWidth(displayed(bytes(content, sj, std::min(s1, ej))));
      if (multiLine && ej < s1) x2 += 6;  // the selected line break
      // Drawn before the line's text, which stays readable on top, and fainter without the focus.
      d.fillRect({area.x - scrollX + x1, y + 2, x2 - x1, lh - 4}, withAlpha(accent, focused ? 90 : 45));
    }
    d.text(displayed(bytes(content, sj, ej)), area.x - scrollX, y + (lh - th) / 2, ink);
  }
  if (focused && window && window->caretOn && !grayed) {
    d.fillRect({area.x - scrollX + cw, lineY(line, theme) + (lh - th) / 2 - 1, 1.5, th + 2},
               color ? *color : theme.text);
  }
  d.popClip();
}

}  // namespace kbgui
