/*
 * Carries out the editor's named commands and reports their effect as events. Queued commands are
 * matched to their documents by uid and run one by one; after a command on the active document,
 * the view is adjusted and listeners hear of the change or the cursor. The line-editing functions
 * follow one order: record an undo step, clamp the cursor, work out the selected lines, edit them,
 * then mark the document changed. Replacing the whole text goes through the same undo and change
 * steps.
 */
#include "studio/codeeditor/commands.h"

#include <algorithm>
#include <limits>

#include "studio/codeeditor/control_api.h"

namespace varno {

namespace {

bool isBlankLine(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// Event positions are int while the document counts in 64 bits; values out of range stick at the
// limit instead of wrapping.
int clampInt(int64_t v) {
  return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Cursor line and rune column, 1-based, as the events carry them.
void cursorPos(EditorDocument& d, int& line, int& col) {
  // May move the document's own cursor, so that the line lookup below has a valid index.
  clampCursor(d);
  line = clampInt(d.curLine + 1);
  col = clampInt(runeCol(d.lines[d.curLine], d.curCol) + 1);
}

}  // namespace

// Without a selection this is the cursor line as it stands, so callers clamp the cursor first.
LineSpan selectedLines(const EditorDocument& doc) {
  if (!hasSelection(doc)) return {doc.curLine, doc.curLine};
  TextRange r = selectionRange(doc);
  int64_t last = r.el;
  if (r.ec == 0 && r.el > r.sl) last = r.el - 1;
  int64_t n = doc.lines.size();
  return {std::clamp<int64_t>(r.sl, 0, n - 1), std::clamp<int64_t>(last, 0, n - 1)};
}

int64_t leadingSpaces(std::string_view line) {
  int64_t n = 0;
  while (size_t(n) < line.size() && line[size_t(n)] == ' ') ++n;
  return n;
}

// Two passes: the first finds the smallest indent and whether all non-blank lines are already
// commented, the second edits. One uncommented line is enough to comment them all, which puts a
// second mark on those that had one; toggling again takes one mark off each.
void toggleComment(EditorDocument& doc) {
  pushUndo(doc, false);
  clampCursor(doc);
  LineSpan span = selectedLines(doc);
  int64_t indent = std::numeric_limits<int64_t>::max();
  bool allCommented = true, anyText = false;
  for (int64_t l = span.first; l <= span.last; ++l) {
    const std::string& s = doc.lines[l];
    if (isBlankLine(s)) continue;
    anyText = true;
    int64_t sp = leadingSpaces(s);
    indent = std::min(indent, sp);
    if (s.compare(size_t(sp), 2, "&&") != 0) allCommented = false;
  }
  if (!anyText) return;
  for (int64_t l = span.first; l <= span.last; ++l) {
    if (isBlankLine(doc.lines[l])) continue;
    std::string& s = doc.lines.mut(l);
    if (allCommented) {
      size_t at = size_t(leadingSpaces(s));
      // Also removes the space that follows the mark, if there is one, so "&& x" and "&&x" both
      // become "x".
      size_t n = at + 2 < s.size() && s[at + 2] == ' ' ? 3 : 2;
      s.erase(at, n);
    } else {
      // All marks go in the same column: lines indented by 2 and 4 spaces both get theirs at
      // column 2.
      s.insert(size_t(indent), "&& ");
    }
  }
  clampCursor(doc);
  changed(doc);
}

void duplicateLine(EditorDocument& doc) {
  pushUndo(doc, false);
  clampCursor(doc);
  LineSpan span = selectedLines(doc);
  std::vector<std::string> copies;
  for (int64_t l = span.first; l <= span.last; ++l) copies.push_back(doc.lines[l]);
  int64_t n = int64_t(copies.size());
  doc.lines.insert(span.last + 1, std::move(copies));
  doc.curLine += n;
  doc.anchorLine += n;
  changed(doc);
}

// Shifts lines by two columns, or by the single space a line has when dedenting. Cursor and anchor
// are adjusted separately, since they may sit on different lines, and thus stay on the same
// characters.
void indentLines(EditorDocument& doc, bool dedent) {
  pushUndo(doc, false);
  clampCursor(doc);
  LineSpan span = selectedLines(doc);
  for (int64_t l = span.first; l <= span.last; ++l) {
    if (!dedent) {
      // Empty lines are left alone so that they do not gain trailing spaces.
      if (doc.lines[l].empty()) continue;
      doc.lines.mut(l).insert(0, "  ");
      if (doc.curLine == l) doc.curCol += 2;
      if (doc.anchorLine == l) doc.anchorCol += 2;
    } else {
      int64_t n = std::min<int64_t>(leadingSpaces(doc.lines[l]), 2);
      if (n == 0) continue;
      doc.lines.mut(l).erase(0, size_t(n));
      if (doc.curLine == l) doc.curCol = std::max<int64_t>(0, doc.curCol - n);
      if (doc.anchorLine == l) doc.anchorCol = std::max<int64_t>(0, doc.anchorCol - n);
    }
  }
  changed(doc);
}

void notifyChange(CodeEditor& e, const std::string& reason) {
  if (reason == "complete") openCompletion(e);
  EditorDocument* d = doc(e);
  if (!d) return;
  int line = 0, col = 0;
  cursorPos(*d, line, col);
  editorEmit(e, kbgui::EventKind::Change, line, col, "edit");
}

void notifyCursor(CodeEditor& e) {
  EditorDocument* d = doc(e);
  if (!d) return;
  int line = 0, col = 0;
  cursorPos(*d, line, col);
  editorEmit(e, kbgui::EventKind::Selection, line, col, "pos:" + std::to_string(line) + ":" + std::to_string(col));
}

void runCommand(CodeEditor& e, const std::string& name) {
  // Handled before any document is looked up, as the text to copy is held by the editor. It stays
  // in clipText while there is no clipboard.
  if (name == "setClipboard") {
    if (!e.clipText.empty() && e.clipboard) {
      e.clipboard->set(e.clipText);
      e.clipText.clear();
    }
    return;
  }
  if (EditorDocument* d = doc(e)) runCommandOn(e, *d, name);
}

void runCommandOn(CodeEditor& e, EditorDocument& d, const std::string& name) {
  clampCursor(d);
  if (name == "undo") {
    undo(d);
  } else if (name == "redo") {
    redo(d);
  } else if (name == "copy") {
    if (hasSelection(d) && e.clipboard) e.clipboard->set(selectedText(d));
  } else if (name == "cut") {
    if (hasSelection(d)) {
      // The text is taken before the deletion, which removes it from the document.
      if (e.clipboard) e.clipboard->set(selectedText(d));
      pushUndo(d, false);
      deleteSelection(d);
    }
  } else if (name == "paste") {
    std::optional<std::string> s = e.clipboard ? e.clipboard->get() : std::nullopt;
    // With nothing to paste, no undo step is recorded.
    if (s) {
      pushUndo(d, false);
      insertText(d, *s);
    }
  } else if (name == "duplicate") {
    duplicateLine(d);
  } else if (name == "selectAll") {
    d.anchorLine = 0;
    d.anchorCol = 0;
    d.curLine = d.lines.size() - 1;
    d.curCol = int64_t(d.lines.back().size());
  } else if (name == "toggleComment") {
    toggleComment(d);
  } else if (name == "indent") {
    indentLines(d, false);
  } else if (name == "dedent") {
    indentLines(d, true);
  }
  // A document in another tab shows its change when it is brought forward;
  // the events speak of the active one.
  if (&d != doc(e)) return;
  // Selecting everything puts the cursor at the end of the text, but the view stays where the user
  // was reading.
  if (name != "selectAll") ensureCursorVisible(e);
  // These two leave the text as it was, so no change event is sent.
  if (name == "copy" || name == "selectAll") {
    notifyCursor(e);
  } else {
    notifyChange(e, "");
    notifyCursor(e);
  }
}

void runPending(CodeEditor& e) {
  if (e.pending.empty()) return;
  std::vector<PendingCommand> queued;
  // Taking the queue first means that commands added while these run wait for the next call and do
  // not disturb the loop.
  queued.swap(e.pending);
  for (const PendingCommand& c : queued) {
    if (c.name == "setClipboard") {
      runCommand(e, c.name);
      continue;
    }
    // Looked up again for each command; one whose document is no longer open is dropped.
    int64_t i = docIndex(e, c.uid);
    if (i >= 0) runCommandOn(e, *e.documents[size_t(i)], c.name);
  }
}

std::string editorValueText(CodeEditor& e) {
  EditorDocument* d = doc(e);
  return d ? text(*d) : std::string();
}

void editorSetValueText(CodeEditor& e, const std::string& s) {
  EditorDocument* d = doc(e);
  // With no document open, the text goes into a new active one, announced by a "doc:" event
  // instead of a change.
  if (!d) {
    DocRef nd = newDocument("sans titre", s, "");
    e.documents.push_back(nd);
    e.active = int64_t(e.documents.size()) - 1;
    editorEmit(e, kbgui::EventKind::Selection, 0, 0, "doc:" + std::to_string(nd->uid));
    return;
  }
  pushUndo(*d, false);
  replaceLines(*d, s);
  d->curLine = std::min(d->curLine, d->lines.size() - 1);
  d->curCol = std::min<int64_t>(d->curCol, int64_t(d->lines[d->curLine].size()));
  // A shorter text is shown from a top that keeps the view full of it: the
  // old top could leave only its last line, or none, in view.
  const double fullTop = double(std::max<int64_t>(0, int64_t(d->lines.size()) - visibleLines(e) + 1));
  // Written as a negation so that a NaN top line is replaced too. With 40 lines and 30 visible the
  // limit is 11.
  if (!(d->topLine <= fullTop)) d->topLine = fullTop;
  collapse(*d);
  changed(*d);
  notifyChange(e, "");
}

std::string CodeEditor::valueText() { return editorValueText(*this); }
void CodeEditor::setValueText(const std::string& s) { editorSetValueText(*this, s); }

}  // namespace varno
