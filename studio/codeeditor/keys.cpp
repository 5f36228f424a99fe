// The code editor's key table, tested in a fixed order: command keys
// (F-keys first, whatever the modifiers, then Ctrl combinations), the
// completion list's keys, the special keys, the editing keys and the
// cursor keys. Printable keys are not handled here: they arrive as text.

#include <algorithm>
#include <array>
#include <string_view>

#include "studio/codeeditor/commands.h"
#include "studio/codeeditor/input.h"

namespace varno {

namespace keys_impl {

// SDL keycodes of the keys the table names.
constexpr uint32_t kBackspace = 0x08, kTab = 0x09, kReturn = 0x0D, kEscape = 0x1B, kSpace = 0x20, kDelete = 0x7F;
// SDL gives a key without a character its scancode with bit 30 set: F1 is scancode 0x3A, hence
// 0x4000003A.
constexpr uint32_t kF1 = 0x4000003A;
// Valid for n from 1 to 12, where the codes are consecutive: kF(12) is 0x4000003A + 11 =
// 0x40000045. F13 does not continue the run.
constexpr uint32_t kF(int n) { return kF1 + uint32_t(n - 1); }
constexpr uint32_t kHome = 0x4000004A, kPageUp = 0x4000004B, kEnd = 0x4000004D, kPageDown = 0x4000004E;
constexpr uint32_t kRight = 0x4000004F, kLeft = 0x40000050, kDown = 0x40000051, kUp = 0x40000052;
constexpr uint32_t kKpMinus = 0x40000056, kKpPlus = 0x40000057, kKpEnter = 0x40000058, kKp0 = 0x40000062;
constexpr uint32_t kAGrave = 0xE0;  // "à", where the French layout has 0

// The eight codes of left and right Ctrl, Shift, Alt and GUI. onKey drops them first, because a
// Shift pressed alone would otherwise reach completionKey's default case and close the list.
bool isModifierKey(uint32_t k) { return k >= 0x400000E0 && k <= 0x400000E7; }

// Step 1: the keys that only send a command text (or toggle a breakpoint,
// switch tabs, comment lines). True when handled.
bool commandKey(CodeEditor& e, EditorDocument& d, uint32_t key, bool shift, bool ctrl) {
  std::string text;
  if (key >= kF(2) && key <= kF(12)) {
    switch (key - kF1 + 1) {
      case 2: text = "cmd:goto"; break;
      case 3: text = shift ? "cmd:findprev" : "cmd:findnext"; break;
      case 5: text = shift ? "cmd:stop" : "cmd:debug"; break;
      case 9:
        // erase returns how many entries it removed, so 0 means the line had no breakpoint and one
        // is added: F9 toggles.
        if (!d.breakpoints.erase(d.curLine)) d.breakpoints.insert(d.curLine);
        text = "bp:" + std::to_string(d.uid);
        break;
      case 10: text = "cmd:stepover"; break;
      case 11: text = shift ? "cmd:stepout" : "cmd:stepinto"; break;
      case 12: {
        clampCursor(d);
        std::string word = wordAround(d.lines[d.curLine], d.curCol);
        // With no word at the cursor the text stays empty, so F12 counts as unhandled and goes on
        // to the later steps.
        if (!word.empty()) text = "cmd:definition:" + word;
        break;
      }
      default: break;  // F4, F6, F7, F8
    }
  } else if (ctrl) {
    switch (key) {
      case kTab: {
        int64_t n = int64_t(e.documents.size());
        // Adding n - 1 instead of subtracting 1 keeps the remainder from going negative: with 3
        // tabs and the first one active, Ctrl+Shift+Tab gives (0 + 3 - 1) % 3 = 2. With a single
        // tab the key is still consumed.
        if (n >= 2) switchTo(e, shift ? (e.active + n - 1) % n : (e.active + 1) % n);
        return true;
      }
      case 'l': text = "cmd:goto"; break;
      case 'g':
      case 'h': text = "cmd:findnext"; break;
      case 'k': text = "cmd:replace"; break;
      case 'f': text = "cmd:find"; break;
      case 'r': text = "cmd:run"; break;
      case 'n': text = "cmd:new"; break;
      case 'o': text = "cmd:open"; break;
      case 's': text = shift ? "cmd:saveas" : "cmd:save"; break;
      case 'b': runCommand(e, "toggleComment"); return true;
      case '+':
      case '=':
      case kKpPlus: text = "cmd:fontbigger"; break;
      case '-':
      case kKpMinus: text = "cmd:fontsmaller"; break;
      case '0':
      case kAGrave:
      case kKp0: text = "cmd:fontreset"; break;
      default: break;
    }
  }
  // An empty text means no command matched, for instance F4 or Ctrl+C; the key must then reach the
  // later steps.
  if (text.empty()) return false;
  signal(e, text);
  return true;
}

// Step 2: the completion list's own keys; true when the key stops here.
bool completionKey(CodeEditor& e, uint32_t key) {
  // commandKey runs before this step, so a command such as Ctrl+S does not close the list here.
  if (!e.completion.open) return false;
  switch (key) {
    case kUp: moveSelection(e, -1); return true;
    case kDown: moveSelection(e, 1); return true;
    case kPageUp: moveSelection(e, -9); return true;
    case kPageDown: moveSelection(e, 9); return true;
    case kReturn:
    case kKpEnter:
      // The word is already complete: the list closes and the key goes
      // on to break the line.
      if (selectionIsTyped(e)) {
        e.completion.open = false;
        return false;
      }
      acceptCompletion(e);
      return true;
    case kTab: acceptCompletion(e); return true;
    case kEscape: e.completion.open = false; return true;
    // The list stays open: editingKey deletes first, then refilters the list on the shortened
    // word.
    case kBackspace: return false;
    // Any other key closes the list and still does its own work: Left closes it and then moves the
    // cursor.
    default: e.completion.open = false; return false;
  }
}

// Step 4: keys that change the text. -1: not an editing key.
int editingKey(CodeEditor& e, EditorDocument& d, uint32_t key, bool shift, bool ctrl) {
  switch (key) {
    case kReturn:
    case kKpEnter: newline(d); break;
    case kDelete: deleteForward(d); break;
    case kBackspace:
      backspace(d);
      if (e.completion.open) refilter(e);
      break;
    case kTab: {
      if (ctrl) return -1;
      clampCursor(d);
      bool multi = hasSelection(d) && d.anchorLine != d.curLine;
      if (multi || shift) {
        indentLines(d, shift);
      } else {
        // Fills up to the next even display column: one space from column 3, two from column 4.
        int64_t k = displayCol(d.lines[d.curLine], d.curCol);
        pushUndo(d, false);
        insertText(d, std::string(size_t(2 - k % 2), ' '));
      }
      break;
    }
    default: return -1;
  }
  d.lastTyping = false;
  // The clamp must come before the line is indexed. wantCol is then taken from the cursor's place
  // after the edit, so a following Up or Down aims at that column.
  clampCursor(d);
  d.wantCol = displayCol(d.lines[d.curLine], d.curCol);
  ensureCursorVisible(e);
  notifyChange(e, "");
  notifyCursor(e);
  return 1;
}

// Ctrl with a letter: a named command, which does its own ending.
bool ctrlCommand(CodeEditor& e, uint32_t key, bool shift) {
  const char* name = nullptr;
  switch (key) {
    case 'a': name = "selectAll"; break;
    case 'c': name = "copy"; break;
    case 'x': name = "cut"; break;
    case 'v': name = "paste"; break;
    case 'd': name = "duplicate"; break;
    case 'z': name = shift ? "redo" : "undo"; break;
    case 'y': name = "redo"; break;
    case '/': name = "toggleComment"; break;
    default: return false;
  }
  runCommand(e, name);
  return true;
}

// Step 5: cursor keys. False for any other key.
bool cursorKey(CodeEditor& e, EditorDocument& d, uint32_t key, bool shift, bool ctrl) {
  // Every helper below indexes the line at curLine, so the cursor must be inside the document
  // first.
  clampCursor(d);
  // A LineStore holds at least one line, so last is never negative and the clamp in vertical has a
  // valid range.
  int64_t last = d.lines.size() - 1;
  // A function rather than a reference, because curLine changes below and each call must give the
  // line the cursor is on by then.
  auto line = [&]() -> const std::string& { return d.lines[d.curLine]; };
  // Horizontal moves record the display column in wantCol; vertical moves only read it, so passing
  // through a short line does not lose the column.
  auto follow = [&] { d.wantCol = displayCol(line(), d.curCol); };
  auto vertical = [&](int64_t target) {
    d.curLine = std::clamp<int64_t>(target, 0, last);
    d.curCol = byteColOfDisplay(line(), d.wantCol);
  };
  // Both are read before the cursor moves, since the cursor is itself one end of the selection.
  bool sel = hasSelection(d);
  TextRange r = selectionRange(d);
  switch (key) {
    case kLeft:
      // A plain Left over a selection only goes to its start, without a further step; this test
      // comes before Ctrl. Right does the same with the end.
      if (!shift && sel) {
        d.curLine = r.sl, d.curCol = r.sc;
      } else if (ctrl) {
        d.curCol = 0;
      } else if (d.curCol > 0) {
        d.curCol = prevRuneStart(line(), d.curCol);
      } else if (d.curLine > 0) {
        --d.curLine;
        d.curCol = int64_t(line().size());
      }
      follow();
      break;
    case kRight:
      if (!shift && sel) {
        d.curLine = r.el, d.curCol = r.ec;
      } else if (ctrl) {
        d.curCol = int64_t(line().size());
      } else if (d.curCol < int64_t(line().size())) {
        d.curCol = nextRuneStart(line(), d.curCol);
      } else if (d.curLine < last) {
        ++d.curLine;
        d.curCol = 0;
      }
      follow();
      break;
    case kHome:
      if (ctrl) {
        d.curLine = 0, d.curCol = 0;
      } else {
        // Home alternates between the first character after the indentation and column 0: with 4
        // leading spaces, from column 7 it goes to 4, then 0, then 4 again.
        int64_t ls = leadingSpaces(line());
        d.curCol = d.curCol == ls ? 0 : ls;
      }
      follow();
      break;
    case kEnd:
      // The line is changed first so that the size read next is the last line's.
      if (ctrl) d.curLine = last;
      d.curCol = int64_t(line().size());
      follow();
      break;
    case kUp: vertical(ctrl ? 0 : d.curLine - 1); break;
    case kDown: vertical(ctrl ? last : d.curLine + 1); break;
    case kPageUp:
    case kPageDown: {
      int64_t v = visibleLines(e);
      int64_t dir = key == kPageUp ? -1 : 1;
      if (ctrl) {
        vertical(dir < 0 ? 0 : last);
      } else {
        // The sum saturates instead of overflowing, and vertical clamps it to the document.
        // topLine moves by the same amount to keep the cursor's row on screen; it may pass either
        // end here, as drawEditor calls clampScroll before painting.
        vertical(saturatingAdd(d.curLine, dir * v));
        d.topLine += double(dir * v);
      }
      break;
    }
    // Leaves before the shared ending, so an unknown key keeps the selection.
    default: return false;
  }
  // With Shift the anchor stays where it was, which is what extends the selection.
  if (!shift) collapse(d);
  d.lastTyping = false;
  ensureCursorVisible(e);
  notifyCursor(e);
  return true;
}

// Expects i below s.size(). On true, len is the byte length of the white space found; on false it
// means nothing. Bytes past the end read as 0, so a sequence cut short by the end of the text does
// not match.
bool isUnicodeSpace(std::string_view s, size_t i, size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  // The multi-byte white space of Unicode: U+0085, U+00A0, U+1680,
  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return len = 2, true;
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return len = 3, true;
  if (c == 0xE2 && at(1) == 0x80) {
    unsigned char t = at(2);
    if ((t >= 0x80 && t <= 0x8A) || t == 0xA8 || t == 0xA9 || t == 0xAF) return len = 3, true;
  }
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return len = 3, true;
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return len = 3, true;
  return false;
}

// Returns a view into the caller's text, not a copy; text made only of white space gives an empty
// view.
std::string_view trimUnicodeSpace(std::string_view s) {
  size_t a = 0, len = 0;
  while (a < s.size() && isUnicodeSpace(s, a, len)) a += len;
  s.remove_prefix(a);
  // From the end: find the last rune that is not white space.
  size_t keep = 0, i = 0;
  // keep is the end of the last rune that was not white space: for "a  b  " it becomes 1, then 4,
  // and the two final blanks leave it there. Walking forward avoids having to find rune starts
  // backwards.
  while (i < s.size()) {
    if (isUnicodeSpace(s, i, len)) {
      i += len;
    } else {
      i = size_t(nextRuneStart(s, int64_t(i)));
      keep = i;
    }
  }
  return s.substr(0, keep);
}

// Compares the whole leading run of ASCII letters, case included, so "simple" does not count as
// "si". "faire" needs " tantque" or " cas" later in the text. Failing these, a final brace or
// parenthesis still opens a block.
bool opensBlock(std::string_view t) {
  static constexpr std::array<std::string_view, 13> kOpeners = {
      "si",   "sinonsi",   "sinon",   "tantque",  "faire",     "cas",     "autrement",
      "pour", "parcourir", "essayer", "capturer", "procedure", "fonction"};
  size_t n = 0;
  while (n < t.size() && ((t[n] >= 'a' && t[n] <= 'z') || (t[n] >= 'A' && t[n] <= 'Z'))) ++n;
  std::string_view word = t.substr(0, n);
  if (std::find(kOpeners.begin(), kOpeners.end(), word) != kOpeners.end()) {
    if (word != "faire") return true;
    if (t.find(" tantque") != std::string_view::npos || t.find(" cas") != std::string_view::npos) return true;
  }
  return !t.empty() && (t.back() == '{' || t.back() == '(');
}

}  // namespace keys_impl

using namespace keys_impl;

bool onKey(CodeEditor& e, kbgui::KeyInput k) {
  EditorDocument* d = doc(e);
  if (!d || isModifierKey(k.key)) return false;
  bool shift = shiftHeld(k.modifiers), ctrl = ctrlHeld(k.modifiers);
  // The order settles keys with two meanings: Ctrl+Tab must switch tabs before editingKey sees a
  // Tab, and an open completion list must get Tab, Return and the arrows before the text does.
  if (commandKey(e, *d, k.key, shift, ctrl)) return true;
  if (completionKey(e, k.key)) return true;
  // An open list has already consumed Escape in completionKey, so here the key is left to the
  // caller.
  if (k.key == kEscape) return false;
  if (ctrl && k.key == kSpace) {
    e.skipSpace = true;
    notifyChange(e, "complete");
    return true;
  }
  if (editingKey(e, *d, k.key, shift, ctrl) > 0) return true;
  if (ctrl && ctrlCommand(e, k.key, shift)) return true;
  return cursorKey(e, *d, k.key, shift, ctrl);
}

void newline(EditorDocument& doc) {
  pushUndo(doc, false);
  clampCursor(doc);
  const std::string& line = doc.lines[doc.curLine];
  // Bounded by the cursor: at column 2 of a line indented by 6, the new line gets 2 blanks and the
  // 4 after the cursor follow, which keeps the text at column 6.
  int64_t indent = std::min(leadingSpaces(line), doc.curCol);
  std::string_view t = trimUnicodeSpace(std::string_view(line).substr(0, size_t(doc.curCol)));
  bool comment = t.starts_with("&&") || t.starts_with("//");
  // After "  si x" the indent goes from 2 to 4. The comment test matters because a comment ending
  // in a parenthesis would pass opensBlock.
  if (opensBlock(t) && !comment) indent += 2;
  // The new text is built in full before the call, because line and t point into the document that
  // insertText changes.
  insertText(doc, "\n" + std::string(size_t(indent), ' '));
}

void backspace(EditorDocument& doc) {
  pushUndo(doc, false);
  clampCursor(doc);
  if (hasSelection(doc)) {
    deleteSelection(doc);
    return;
  }
  int64_t k = doc.curCol;
  if (k > 0) {
    const std::string& line = doc.lines[doc.curLine];
    bool blank = std::all_of(line.begin(), line.begin() + k, [](char c) { return c == ' ' || c == '\t'; });
    // Within the indentation, goes back to the previous even column: from 5 to 4, from 4 to 2,
    // from 1 to 0. Elsewhere it removes one whole rune, however many bytes it has.
    int64_t to = blank ? ((k - 1) / 2) * 2 : prevRuneStart(line, k);
    // mut copies the chunk when an undo state shares it, so line may still name the old copy and
    // is not used from here on.
    doc.lines.mut(doc.curLine).erase(size_t(to), size_t(k - to));
    doc.curCol = to;
    collapse(doc);
    changed(doc);
  } else if (doc.curLine > 0) {
    int64_t prev = doc.curLine - 1;
    // Taken before the lines are joined, as it is where the cursor ends up: joining "cd" to "ab"
    // puts it at 2 in "abcd".
    int64_t len = int64_t(doc.lines[prev].size());
    std::string rest = doc.lines[doc.curLine];
    doc.lines.mut(prev) += rest;
    doc.lines.erase(doc.curLine, doc.curLine + 1);
    doc.curLine = prev;
    doc.curCol = len;
    collapse(doc);
    changed(doc);
  }
}

void deleteForward(EditorDocument& doc) {
  pushUndo(doc, false);
  clampCursor(doc);
  if (hasSelection(doc)) {
    deleteSelection(doc);
    return;
  }
  const std::string& line = doc.lines[doc.curLine];
  int64_t len = int64_t(line.size());
  // The cursor keeps its place in both cases: the next rune goes, or at the line's end the next
  // line is appended and its old entry removed.
  if (doc.curCol < len) {
    int64_t to = nextRuneStart(line, doc.curCol);
    doc.lines.mut(doc.curLine).erase(size_t(doc.curCol), size_t(to - doc.curCol));
  } else if (doc.curLine + 1 < doc.lines.size()) {
    std::string next = doc.lines[doc.curLine + 1];
    doc.lines.mut(doc.curLine) += next;
    doc.lines.erase(doc.curLine + 1, doc.curLine + 2);
  }
  changed(doc);
}

}  // namespace varno
