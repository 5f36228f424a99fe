/*
 * Holds the text of one editor document and the operations on it: splitting text into lines,
 * selection, undo, insertion, deletion and column conversion. Text comes in through
 * normalizeLines, which gives at least one line, and the cursor code relies on the store not being
 * empty. An edit runs in a fixed order: the caller saves a state with pushUndo, the edit changes
 * the lines and places the cursor, then changed() raises the version, drops the redo states and
 * moves the breakpoints. That last step works from the line count and the cursor, so the cursor
 * must be in its final place first.
 */
#include "studio/codeeditor/document.h"

#include <algorithm>
#include <limits>

namespace varno {

namespace {

// Process-wide: uids are never reused, first is 1. Changed only under the
// UI lock, like every document.
int64_t docUidCounter = 0;

// UTF-8 bytes of the form 10xxxxxx. In "é" (C3 A9) only A9 matches, so counting the other bytes
// counts characters.
constexpr bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Moves the top state of `from` into the document, saving the current
// state on `to`: the shared body of undo and redo.
void swapState(EditorDocument& doc, std::vector<UndoState>& from, std::vector<UndoState>& to) {
  if (from.empty()) return;
  to.push_back(UndoState{doc.lines, doc.curLine, doc.curCol});
  UndoState st = std::move(from.back());
  from.pop_back();
  doc.lines = std::move(st.lines);
  doc.curLine = st.curLine;
  doc.curCol = st.curCol;
  clampCursor(doc);
  collapse(doc);
  // Set here rather than through changed(), which would clear the redo stack that undo has just
  // filled. The version still goes up, so going back to an older text isn't taken for the older
  // version.
  doc.modified = true;
  doc.analyzed = false;
  doc.lastTyping = false;
  ++doc.version;
  // Breakpoints stay where they are; recording the count keeps the next edit from taking these
  // lines for its own.
  doc.seenLines = doc.lines.size();
}

}  // namespace

namespace {

// Each tab outside a string literal becomes two spaces; a tab inside one
// is the program's data and stays. Long strings carry the lexer's mode
// from line to line.
void expandTabs(std::vector<std::string>& lines) {
  LexState state;
  std::string out;
  for (std::string& line : lines) {
    bool hasTab = line.find('\t') != std::string::npos;
    // Lexed even without a tab, since the line may open or close a long string that decides how
    // later lines are read.
    std::vector<LexToken> toks = lexLine(line, state);
    if (!hasTab) continue;
    out.clear();
    // `done` is the first byte not yet copied. For "a", tab, "b" the loop copies "a", adds two
    // spaces and sets it to 2; the rest, "b", follows after the loop. Still 0 means no tab was
    // replaced.
    size_t done = 0;
    for (const LexToken& t : toks) {
      if (t.kind == lkString || t.kind == lkEscape) continue;
      for (size_t i = size_t(t.start); i < size_t(t.start + t.len); ++i) {
        if (line[i] != '\t') continue;
        out.append(line, done, i - done);
        out += "  ";
        done = i + 1;
      }
    }
    if (done == 0) continue;
    out.append(line, done, std::string::npos);
    line.swap(out);
  }
}

}  // namespace

// "a\nb\n" gives "a", "b" and an empty last line, and empty text gives one empty line; joining
// with "\n" in text() therefore restores the final newline.
std::vector<std::string> normalizeLines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    // "\r\n" ends a line as "\n" does; a "\r" alone is kept.
    size_t cut = nl != std::string_view::npos && end > start && text[end - 1] == '\r' ? end - 1 : end;
    out.emplace_back(text.substr(start, cut - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (text.find('\t') != std::string_view::npos) expandTabs(out);
  return out;
}

DocRef newDocument(const std::string& title, std::string_view text, const std::string& path) {
  auto d = std::make_shared<EditorDocument>();
  d->uid = ++docUidCounter;
  d->title = title;
  d->path = path;
  d->lines.assign(normalizeLines(text));
  // Makes the first edit measure its line difference from this text, not from zero.
  d->seenLines = d->lines.size();
  return d;
}

int64_t peekNextUid() { return docUidCounter + 1; }

std::string text(const EditorDocument& doc) {
  std::string out;
  for (int64_t i = 0; i < doc.lines.size(); ++i) {
    if (i) out += '\n';
    out += doc.lines[i];
  }
  return out;
}

bool hasSelection(const EditorDocument& doc) { return doc.anchorLine != doc.curLine || doc.anchorCol != doc.curCol; }

// Puts the ends in text order, whichever way the selection was made: anchor (3, 4) with cursor (3,
// 1) gives (3, 1) to (3, 4).
TextRange selectionRange(const EditorDocument& doc) {
  bool cursorFirst = doc.anchorLine > doc.curLine || (doc.anchorLine == doc.curLine && doc.curCol < doc.anchorCol);
  if (cursorFirst) return {doc.curLine, doc.curCol, doc.anchorLine, doc.anchorCol};
  return {doc.anchorLine, doc.anchorCol, doc.curLine, doc.curCol};
}

std::string selectedText(const EditorDocument& doc) {
  if (!hasSelection(doc)) return {};
  TextRange r = selectionRange(doc);
  int64_t n = doc.lines.size();
  // The document is const here, so a selection left outside the text can't be clamped; bad lines
  // give empty text, and `cut` limits the columns.
  if (r.sl < 0 || r.el >= n) return {};
  auto cut = [](const std::string& s, int64_t a, int64_t b) {
    a = std::clamp<int64_t>(a, 0, int64_t(s.size()));
    b = std::clamp<int64_t>(b, a, int64_t(s.size()));
    return s.substr(size_t(a), size_t(b - a));
  };
  if (r.sl == r.el) return cut(doc.lines[r.sl], r.sc, r.ec);
  std::string out = cut(doc.lines[r.sl], r.sc, int64_t(doc.lines[r.sl].size()));
  for (int64_t l = r.sl + 1; l < r.el; ++l) out += "\n" + doc.lines[l];
  out += "\n" + cut(doc.lines[r.el], 0, r.ec);
  return out;
}

void collapse(EditorDocument& doc) {
  doc.anchorLine = doc.curLine;
  doc.anchorCol = doc.curCol;
}

// Needs at least one line. Each line is clamped before its column, whose limit is that line's
// length.
void clampCursor(EditorDocument& doc) {
  int64_t last = doc.lines.size() - 1;
  doc.curLine = std::clamp<int64_t>(doc.curLine, 0, last);
  doc.curCol = std::clamp<int64_t>(doc.curCol, 0, int64_t(doc.lines[doc.curLine].size()));
  doc.anchorLine = std::clamp<int64_t>(doc.anchorLine, 0, last);
  doc.anchorCol = std::clamp<int64_t>(doc.anchorCol, 0, int64_t(doc.lines[doc.anchorLine].size()));
}

// Call before the edit. Consecutive typing calls share the state saved by the first, so one undo
// removes the whole run; a call with `typing` false always saves and ends the run. Past the limit
// the oldest state goes.
void pushUndo(EditorDocument& doc, bool typing) {
  if (typing && doc.lastTyping && !doc.undoStack.empty()) return;
  doc.undoStack.push_back(UndoState{doc.lines, doc.curLine, doc.curCol});
  if (doc.undoStack.size() > EditorDocument::kUndoLimit) doc.undoStack.erase(doc.undoStack.begin());
  doc.lastTyping = typing;
}

void undo(EditorDocument& doc) { swapState(doc, doc.undoStack, doc.redoStack); }
void redo(EditorDocument& doc) { swapState(doc, doc.redoStack, doc.undoStack); }

void changed(EditorDocument& doc) {
  doc.modified = true;
  doc.analyzed = false;
  doc.redoStack.clear();
  ++doc.version;
  shiftBreakpoints(doc);
}

void shiftBreakpoints(EditorDocument& doc) {
  int64_t n = doc.lines.size();
  int64_t d = n - doc.seenLines;
  doc.seenLines = n;
  if (d == 0 || doc.breakpoints.empty()) return;
  int64_t r = d > 0 ? doc.curLine - d : doc.curLine;
  std::set<int64_t> moved;
  for (int64_t b : doc.breakpoints) {
    if (b <= r) {
      moved.insert(b);
    } else if (d < 0 && b <= r - d) {
      continue;  // its line was merged away
    } else {
      moved.insert(b + d);
    }
  }
  doc.breakpoints = std::move(moved);
}

void deleteSelection(EditorDocument& doc) {
  if (!hasSelection(doc)) return;
  clampCursor(doc);
  TextRange r = selectionRange(doc);
  // Copied before the first line is cut, as both may be the same line. Deleting from column 2 of
  // "hello" to column 3 of "world" leaves "he" + "ld".
  std::string tail = doc.lines[r.el].substr(size_t(r.ec));
  std::string& first = doc.lines.mut(r.sl);
  first.resize(size_t(r.sc));
  first += tail;
  doc.lines.erase(r.sl + 1, r.el + 1);
  doc.curLine = r.sl;
  doc.curCol = r.sc;
  collapse(doc);
  changed(doc);
}

// Saves no undo state; that is the caller's part. Replacing a selection runs changed() twice, so
// the version rises by two and breakpoints follow the deletion and the insertion separately.
void insertText(EditorDocument& doc, std::string_view s) {
  deleteSelection(doc);
  clampCursor(doc);
  std::vector<std::string> parts = normalizeLines(s);
  const std::string& line = doc.lines[doc.curLine];
  std::string before = line.substr(0, size_t(doc.curCol));
  std::string after = line.substr(size_t(doc.curCol));
  if (parts.size() == 1) {
    doc.lines.mut(doc.curLine) = before + parts[0] + after;
    doc.curCol += int64_t(parts[0].size());
  } else {
    size_t n = parts.size();
    // Taken before `after` is appended, since the cursor ends behind the inserted text: "x\ny" put
    // into "ab" at column 1 gives "ax" and "yb", with the cursor at column 1 of the second.
    int64_t lastLen = int64_t(parts.back().size());
    doc.lines.mut(doc.curLine) = before + parts[0];
    parts.back() += after;
    std::vector<std::string> rest(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
    doc.lines.insert(doc.curLine + 1, std::move(rest));
    doc.curLine += int64_t(n) - 1;
    doc.curCol = lastLen;
  }
  collapse(doc);
  changed(doc);
}

// Changes the lines only: undo state, cursor and changed() are left to the caller.
void replaceLines(EditorDocument& doc, std::string_view s) {
  // Keep the chunks whose text did not change, so undo states and the
  // analysis cache go on sharing them.
  std::vector<std::string> fresh = normalizeLines(s);
  LineStore next(std::move(fresh));
  int64_t prefix = 0, suffix = 0;
  LineStore::commonEnds(doc.lines, next, prefix, suffix);
  std::vector<std::string> middle;
  for (int64_t i = prefix; i < next.size() - suffix; ++i) middle.push_back(next[i]);
  int64_t oldEnd = doc.lines.size() - suffix;
  if (prefix == oldEnd && middle.empty()) return;
  // Inserting behind the old lines first keeps their indices valid for the erase, and the store
  // isn't emptied in between.
  doc.lines.insert(oldEnd, std::move(middle));
  doc.lines.erase(prefix, oldEnd);
}

// A tab counts as two columns, any other character as one: in "é", tab, "x", byte 3 is column 3.
int64_t displayCol(std::string_view line, int64_t byteCol) {
  int64_t end = std::clamp<int64_t>(byteCol, 0, int64_t(line.size()));
  int64_t n = 0;
  for (int64_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(line[size_t(i)]);
    if (!isContinuation(c)) n += c == '\t' ? 2 : 1;
  }
  return n;
}

// A column in the middle of a tab gives the byte after it; one past the end gives the line's
// length.
int64_t byteColOfDisplay(std::string_view line, int64_t col) {
  if (col <= 0) return 0;
  int64_t n = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (isContinuation(c)) continue;
    if (n >= col) return int64_t(i);
    n += c == '\t' ? 2 : 1;
  }
  return int64_t(line.size());
}

int64_t runeCol(std::string_view line, int64_t byteCol) {
  int64_t end = std::clamp<int64_t>(byteCol, 0, int64_t(line.size()));
  int64_t n = 0;
  for (int64_t i = 0; i < end; ++i)
    if (!isContinuation(static_cast<unsigned char>(line[size_t(i)]))) ++n;
  return n;
}

// The inverse of runeCol at character starts: in "éa", character 1 is byte 2.
int64_t byteColOfRune(std::string_view line, int64_t r) {
  if (r <= 0) return 0;
  int64_t n = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (!isContinuation(static_cast<unsigned char>(line[i]))) {
      if (n == r) return int64_t(i);
      ++n;
    }
  }
  return int64_t(line.size());
}

// Negative `n` steps back; either way it stops at the line's ends. From byte 0 of "éa" one step
// lands on 2, not inside "é".
int64_t stepRunes(std::string_view line, int64_t byteCol, int64_t n) {
  int64_t len = int64_t(line.size());
  int64_t pos = std::clamp<int64_t>(byteCol, 0, len);
  auto cont = [&](int64_t i) { return isContinuation(static_cast<unsigned char>(line[size_t(i)])); };
  for (; n > 0 && pos < len; --n) {
    ++pos;
    while (pos < len && cont(pos)) ++pos;
  }
  for (; n < 0 && pos > 0; ++n) {
    --pos;
    while (pos > 0 && cont(pos)) --pos;
  }
  return pos;
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t out = 0;
  // Only operands of the same sign can overflow, so the sign of `b` tells which limit was passed.
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return out;
}

}  // namespace varno
