/*
 * Turns pointer, wheel and typed text events into cursor moves, selections, edits and scrolling of
 * the active document, and reports the results as events. Below the tab strip, a press is offered
 * to the completion popup, the minimap, the line numbers, the structure diagram and finally the
 * text. A press on the minimap or the text can start a drag, held in miniDrag or selecting, which
 * later moves follow until the button is released. Typed text is inserted after an undo state is
 * saved, then announced with a reason that can ask for completion or a signature.
 */
#include "studio/codeeditor/input.h"

#include <algorithm>
#include <cmath>

#include "gui/core/registry.h"
#include "studio/codeeditor/commands.h"

namespace varno {

namespace {

constexpr double kTabStripH = 34;
constexpr int64_t kPopupRows = 10;

bool isWordByte(unsigned char c) { return isWordChar(c); }

// A window coordinate as a whole number, 0 when it is not a number (a
// pointer event never carries one, a test or a broken driver might).
double finiteOr0(double v) { return std::isfinite(v) ? v : 0; }

// Drag in the minimap: the pointer's height stands for a place in the
// whole document when it is longer than the minimap shows at half scale.
void scrollFromMinimap(CodeEditor& e, EditorDocument& d, double y) {
  kbgui::Rect m = minimapRect(e);
  double n = double(d.lines.size());
  double cap = std::floor(m.h * 0.5);
  double rows = double(visibleLines(e));
  double t = n > cap && m.h > 0 ? (y - m.y) / m.h * n : (y - m.y) * 0.5;
  d.topLine = finiteOr0(t - rows * 0.5);
  clampScroll(e);
}

double popupRowHeight(CodeEditor& e) {
  if (e.window && e.window->theme.rowHeight > 0) return e.window->theme.rowHeight;
  return kbgui::themeLinux(false).rowHeight;
}

void hoverTooltip(CodeEditor& e, EditorDocument& d, double x, double y) {
  std::string tip;
  if (!d.diags.empty() && kbgui::containsPoint(codeRect(e), x, y)) {
    TextPos p = posFromPoint(e, x, y);
    int64_t i = diagnosticAt(d, p.line, displayCol(d.lines[p.line], p.col));
    if (i >= 0) {
      const Diagnostic& dg = d.diags[size_t(i)];
      tip = severityLabel(dg.sev) + " : " + dg.msg;
    }
  }
  e.tooltip = tip;
}

void pressTabStrip(CodeEditor& e, const kbgui::MouseInput& m) {
  e.hoverTab = -1;
  e.hoverClose = -1;
  // The boxes date from the last paint and may differ in number from the open documents, so both
  // sizes bound the loop.
  for (size_t i = 0; i < e.tabBoxes.size() && i < e.documents.size(); ++i) {
    const kbgui::Rect& r = e.tabBoxes[i];
    if (!kbgui::containsPoint(r, m.x, m.y)) continue;
    e.hoverTab = int64_t(i);
    if (std::fabs(m.x - (r.x + r.w - 16)) <= 8) e.hoverClose = int64_t(i);
  }
  if (m.action != kbgui::MouseAction::Down || e.hoverTab < 0) return;
  int64_t uid = e.documents[size_t(e.hoverTab)]->uid;
  if (m.button == kbgui::MouseButton::Left) {
    if (e.hoverClose == e.hoverTab)
      signal(e, "cmd:close:" + std::to_string(uid));
    else
      switchTo(e, e.hoverTab);
  } else if (m.button == kbgui::MouseButton::Middle) {
    signal(e, "cmd:close:" + std::to_string(uid));
  }
}

void pressBelowTabs(CodeEditor& e, EditorDocument& d, const kbgui::MouseInput& m) {
  CompletionState& c = e.completion;
  if (c.open && kbgui::containsPoint(e.compRect, m.x, m.y)) {
    double rh = popupRowHeight(e);
    // With rows 24 high, 60 pixels down gives 56 / 24, row 2, and first = 5 makes that entry 7.
    // The 4-pixel top margin truncates to row 0.
    int64_t row = int64_t(std::trunc((m.y - e.compRect.y - 4) / rh));
    if (row >= 0 && row < kPopupRows && c.first + row >= 0 && c.first + row < int64_t(c.filtered.size())) {
      c.sel = c.first + row;
      acceptCompletion(e);
    }
    // Also reached when no row was hit, so a click never passes through the popup to the text.
    return;
  }
  c.open = false;
  if (e.showMinimap && kbgui::containsPoint(minimapRect(e), m.x, m.y)) {
    e.miniDrag = true;
    return;
  }
  if (m.button != kbgui::MouseButton::Left) return;
  TextPos p = posFromPoint(e, m.x, m.y);
  d.lastTyping = false;
  bool ctrl = ctrlHeld(m.modifiers);
  kbgui::Rect code = codeRect(e);
  if (m.x < bodyRect(e).x + numbersW(e)) {
    if (!d.breakpoints.erase(p.line)) d.breakpoints.insert(p.line);
    signal(e, "bp:" + std::to_string(d.uid));
    return;
  }
  if (m.x < code.x) {
    d.anchorLine = p.line;
    d.anchorCol = 0;
    // Ending the selection at the start of the next line takes in the line break; the last line
    // has none, so there it stops at the line's end.
    if (p.line + 1 < d.lines.size()) {
      d.curLine = p.line + 1;
      d.curCol = 0;
    } else {
      d.curLine = p.line;
      d.curCol = int64_t(d.lines[p.line].size());
    }
  } else if (m.clicks >= 2) {
    int64_t s = 0, en = 0;
    wordAround(d.lines[p.line], p.col, &s, &en);
    d.anchorLine = d.curLine = p.line;
    d.anchorCol = s;
    d.curCol = en;
  } else {
    d.curLine = p.line;
    d.curCol = p.col;
    if (!shiftHeld(m.modifiers)) collapse(d);
    e.selecting = !ctrl;
  }
  d.wantCol = displayCol(d.lines[d.curLine], d.curCol);
  notifyCursor(e);
  if (ctrl && m.x >= code.x) {
    std::string word = wordAround(d.lines[d.curLine], d.curCol);
    if (!word.empty()) signal(e, "cmd:definition:" + word);
  }
}

}  // namespace

void signal(CodeEditor& e, const std::string& text) { editorEmit(e, kbgui::EventKind::Selection, 0, 0, text); }

void switchTo(CodeEditor& e, int64_t index) {
  if (index < 0 || index >= int64_t(e.documents.size()) || index == e.active) return;
  e.active = index;
  signal(e, "doc:" + std::to_string(e.documents[size_t(index)]->uid));
  notifyCursor(e);
}

TextPos posFromPoint(CodeEditor& e, double x, double y) {
  EditorDocument* d = doc(e);
  if (!d) return {};
  kbgui::Rect r = codeRect(e);
  double lh = e.lineH > 0 ? e.lineH : 1;
  double cw = e.charW > 0 ? e.charW : 1;
  double lf = std::floor((y - r.y - 4) / lh + d->topLine);
  int64_t last = d->lines.size() - 1;
  int64_t line = std::isfinite(lf) ? int64_t(std::clamp(lf, 0.0, double(last))) : 0;
  // Rounds to the nearest column edge, so a point in the right half of a character lands after it.
  double kf = std::round((x - r.x - 6 + d->scrollX) / cw);
  int64_t k = std::isfinite(kf) ? int64_t(std::clamp(kf, -1.0, 1e15)) : 0;
  return {line, byteColOfDisplay(d->lines[line], k)};
}

int64_t diagnosticAt(const EditorDocument& doc, int64_t line, int64_t r) {
  for (size_t i = 0; i < doc.diags.size(); ++i) {
    const Diagnostic& dg = doc.diags[i];
    if (dg.line != line || dg.line < 0 || dg.line >= doc.lines.size()) continue;
    const std::string& s = doc.lines[dg.line];
    int64_t c0 = displayCol(s, dg.col);
    int64_t c1 = displayCol(s, std::min<int64_t>(int64_t(s.size()), saturatingAdd(dg.col, dg.len)));
    // The range is widened by a column on each side and is at least one column wide: a mark at
    // column 4 with length 0 answers for columns 3 to 6. Where marks overlap, the first in diags
    // wins.
    if (c0 - 1 <= r && r <= std::max(c1, c0 + 1) + 1) return int64_t(i);
  }
  return -1;
}

// Looks strictly after i: from 0 in a string that starts with a two-byte rune, byte 1 is a
// continuation byte, so the result is 2. A negative i starts the search at byte 0.
int64_t nextRuneStart(std::string_view s, int64_t i) {
  int64_t n = int64_t(s.size());
  int64_t p = std::min(n, std::max<int64_t>(i, -1) + 1);
  while (p < n && (static_cast<unsigned char>(s[size_t(p)]) & 0xC0) == 0x80) ++p;
  return p;
}

int64_t prevRuneStart(std::string_view s, int64_t i) {
  int64_t p = std::min<int64_t>(i, int64_t(s.size())) - 1;
  while (p > 0 && (static_cast<unsigned char>(s[size_t(p)]) & 0xC0) == 0x80) --p;
  return std::max<int64_t>(p, 0);
}

int64_t byteCol(std::string_view s, int64_t n) { return n <= 0 ? 0 : stepRunes(s, 0, n); }

int64_t wordStart(const EditorDocument& doc) {
  if (doc.curLine < 0 || doc.curLine >= doc.lines.size()) return 0;
  const std::string& s = doc.lines[doc.curLine];
  int64_t p = std::clamp<int64_t>(doc.curCol, 0, int64_t(s.size()));
  while (p > 0 && isWordByte(static_cast<unsigned char>(s[size_t(p - 1)]))) --p;
  return p;
}

// A column at either edge of a word counts as in it: in "foo bar", column 3 gives foo with start 0
// and end 3. With no word byte on either side the result is empty and start equals end.
std::string wordAround(std::string_view line, int64_t col, int64_t* start, int64_t* end) {
  int64_t p = std::clamp<int64_t>(col, 0, int64_t(line.size()));
  int64_t s = p, en = p;
  while (s > 0 && isWordByte(static_cast<unsigned char>(line[size_t(s - 1)]))) --s;
  while (en < int64_t(line.size()) && isWordByte(static_cast<unsigned char>(line[size_t(en)]))) ++en;
  if (start) *start = s;
  if (end) *end = en;
  return std::string(line.substr(size_t(s), size_t(en - s)));
}

void moveSelection(CodeEditor& e, int64_t delta) {
  CompletionState& c = e.completion;
  if (c.filtered.empty()) return;
  c.sel = std::clamp<int64_t>(c.sel + delta, 0, int64_t(c.filtered.size()) - 1);
  if (c.sel < c.first) c.first = c.sel;
  // With first = 0, moving to entry 10 makes first 1, so the entry shows in the last of the 10
  // rows.
  if (c.sel >= c.first + kPopupRows) c.first = c.sel - (kPopupRows - 1);
}

void onMouse(CodeEditor& e, const kbgui::MouseInput& m) {
  // Outside a window no event could reach the program (the test sink
  // stands for one).
  if (!e.window && !e.eventSink) return;
  // A drag in progress skips the tab strip, so pulling a selection above the text goes on
  // scrolling it.
  if (m.y < e.rect.y + kTabStripH && !e.selecting && !e.miniDrag) {
    pressTabStrip(e, m);
    return;
  }
  EditorDocument* d = doc(e);
  if (!d) return;
  switch (m.action) {
    case kbgui::MouseAction::Move:
      if (e.miniDrag) {
        scrollFromMinimap(e, *d, m.y);
      } else if (e.selecting) {
        TextPos p = posFromPoint(e, m.x, m.y);
        d->curLine = p.line;
        d->curCol = p.col;
        ensureCursorVisible(e);
        notifyCursor(e);
      } else {
        hoverTooltip(e, *d, m.x, m.y);
      }
      break;
    case kbgui::MouseAction::Up:
      // A press on the minimap only sets miniDrag, so this makes a plain click scroll as well.
      if (e.miniDrag) scrollFromMinimap(e, *d, m.y);
      e.selecting = false;
      e.miniDrag = false;
      break;
    case kbgui::MouseAction::Down: pressBelowTabs(e, *d, m); break;
  }
}

bool onWheel(CodeEditor& e, double dx, double dy, uint16_t mods) {
  EditorDocument* d = doc(e);
  if (!d) return false;
  if (dx == 0 && shiftHeld(mods)) {
    d->scrollX -= dy * e.charW * 4;
  } else {
    d->topLine -= dy * 3;
    d->scrollX -= dx * e.charW * 4;
  }
  if (!std::isfinite(d->topLine)) d->topLine = 0;
  if (!std::isfinite(d->scrollX)) d->scrollX = 0;
  clampScroll(e);
  return true;
}

void onText(CodeEditor& e, const std::string& s) {
  EditorDocument* d = doc(e);
  if (!d || s.empty()) return;
  // Works once: the next text clears the flag whatever it is, but is dropped only when it is a
  // single space.
  if (e.skipSpace) {
    e.skipSpace = false;
    if (s == " ") return;
  }
  pushUndo(*d, true);
  insertText(*d, s);
  d->wantCol = displayCol(d->lines[d->curLine], d->curCol);
  ensureCursorVisible(e);
  unsigned char b = static_cast<unsigned char>(s.back());
  bool word = isWordByte(b);
  if (e.completion.open) {
    if (word)
      refilter(e);
    else
      e.completion.open = false;
  }
  std::string reason;
  if (b == '.') {
    reason = "complete";
  } else if (b == '(' || b == ',') {
    reason = "signature";
  } else if (word && !e.completion.open && d->curCol - wordStart(*d) >= 3) {
    // Counted in bytes from the word's start: typing the r of var makes 3 and asks, unless the
    // popup is already open.
    reason = "complete";
  }
  notifyChange(e, reason);
  notifyCursor(e);
}

}  // namespace varno
