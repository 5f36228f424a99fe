// The control API's cursor, editing, clipboard, diagnostics, breakpoint,
// execution-line and display operations. Commands and clipboard writes are
// only queued here: the UI thread runs them at its next paint, so the
// clipboard and the UI's own state are touched by that thread alone.

#include <algorithm>
#include <cmath>

#include "studio/codeeditor/commands.h"
#include "studio/codeeditor/control_api.h"
#include "studio/codeeditor/input.h"

namespace varno {

using control_frame::withEditor;

namespace {

// The line a third of the way down the text area.
double thirdDown(CodeEditor& e, int64_t line) {
  double top = double(line) - double(visibleLines(e)) / 3;
  return top > 0 ? top : 0;
}

}  // namespace

void editorGoto(int64_t id, int64_t uid, int64_t line, int64_t column) {
  withEditor(id, 0, true, [&](CodeEditor& e, bool&) {
    int64_t i = docIndex(e, uid);
    if (i < 0) return 0;
    switchTo(e, i);
    EditorDocument& d = *e.documents[size_t(i)];
    d.curLine = std::clamp<int64_t>(line, 0, d.lines.size() - 1);
    const std::string& s = d.lines[d.curLine];
    d.curCol = stepRunes(s, 0, std::max<int64_t>(column, 0));
    collapse(d);
    d.wantCol = displayCol(s, d.curCol);
    d.topLine = thirdDown(e, d.curLine);
    ensureCursorVisible(e);
    notifyCursor(e);
    return 0;
  });
}

std::pair<int64_t, int64_t> editorCursor(int64_t id) {
  using P = std::pair<int64_t, int64_t>;
  return withEditor(id, P{0, 0}, false, [&](CodeEditor& e, bool&) {
    EditorDocument* d = doc(e);
    if (!d) return P{0, 0};
    clampCursor(*d);
    return P{d->curLine, runeCol(d->lines[d->curLine], d->curCol)};
  });
}

void editorInsert(int64_t id, const std::string& text) {
  withEditor(id, 0, true, [&](CodeEditor& e, bool&) {
    EditorDocument* d = doc(e);
    if (!d) return 0;
    pushUndo(*d, false);
    insertText(*d, text);
    ensureCursorVisible(e);
    notifyChange(e, "");
    notifyCursor(e);
    return 0;
  });
}

std::string editorSelection(int64_t id) {
  return withEditor(id, std::string(), false, [&](CodeEditor& e, bool&) {
    EditorDocument* d = doc(e);
    if (!d) return std::string();
    clampCursor(*d);
    return hasSelection(*d) ? selectedText(*d) : std::string();
  });
}

std::string editorWordAtCursor(int64_t id) {
  return withEditor(id, std::string(), false, [&](CodeEditor& e, bool&) {
    EditorDocument* d = doc(e);
    if (!d) return std::string();
    clampCursor(*d);
    return wordAround(d->lines[d->curLine], d->curCol);
  });
}

void editorCommand(int64_t id, const std::string& name) {
  std::string n = name;
  if (n == "selectall")
    n = "selectAll";
  else if (n == "dup")
    n = "duplicate";
  else if (n == "comment")
    n = "toggleComment";
  else if (n == "outdent")
    n = "dedent";
  withEditor(id, 0, true, [&](CodeEditor& e, bool&) {
    // The command is for the document in front now, not for whichever is
    // in front when the UI thread gets to it.
    if (EditorDocument* d = doc(e)) e.pending.push_back({n, d->uid});
    return 0;
  });
}

void editorCopyToClipboard(int64_t id, const std::string& text) {
  withEditor(id, 0, true, [&](CodeEditor& e, bool&) {
    e.clipText = text;
    e.pending.push_back({"setClipboard", 0});
    return 0;
  });
}

void editorSetDiagnostics(int64_t id, int64_t uid, int64_t version, const std::vector<Diagnostic>& diagnostics) {
  withEditor(id, 0, true, [&](CodeEditor& e, bool&) {
    int64_t i = docIndex(e, uid);
    if (i < 0 || e.documents[size_t(i)]->version != version) return 0;
    e.documents[size_t(i)]->diags = diagnostics;
    // The tooltip under the pointer told of the list just replaced (often a
    // problem the new text has fixed): the next pointer move tells of the
    // new one.
    if (i == e.active) e.tooltip.clear();
    return 0;
  });
}

std::vector<int64_t> editorBreakpoints(int64_t id, int64_t uid) {
  return withEditor(id, std::vector<int64_t>{}, false, [&](CodeEditor& e, bool&) {
    int64_t i = docIndex(e, uid);
    if (i < 0) return std::vector<int64_t>{};
    const auto& bp = e.documents[size_t(i)]->breakpoints;  // a set: ascending
    return std::vector<int64_t>(bp.begin(), bp.end());
  });
}

void editorToggleBreakpoint(int64_t id) {
  withEditor(id, 0, true, [&](CodeEditor& e, bool&) {
    EditorDocument* d = doc(e);
    if (!d) return 0;
    if (!d->breakpoints.erase(d->curLine)) d->breakpoints.insert(d->curLine);
    signal(e, "bp:" + std::to_string(d->uid));
    return 0;
  });
}

void editorClearBreakpoints(int64_t id) {
  withEditor(id, 0, true, [&](CodeEditor& e, bool&) {
    for (const DocRef& d : e.documents) {
      d->breakpoints.clear();
      signal(e, "bp:" + std::to_string(d->uid));
    }
    return 0;
  });
}

void editorSetExecLine(int64_t id, int64_t uid, int64_t line) {
  withEditor(id, 0, true, [&](CodeEditor& e, bool&) {
    for (const DocRef& d : e.documents) d->execLine = d->uid == uid ? line : -1;
    int64_t i = docIndex(e, uid);
    if (i < 0) return 0;
    switchTo(e, i);
    EditorDocument& d = *e.documents[size_t(i)];
    d.curLine = std::clamp<int64_t>(line, 0, d.lines.size() - 1);
    d.curCol = leadingSpaces(d.lines[d.curLine]);
    collapse(d);
    double vis = double(visibleLines(e));
    double cl = double(d.curLine);
    if (cl < d.topLine || cl > d.topLine + vis - 2) d.topLine = thirdDown(e, d.curLine);
    return 0;
  });
}

void editorSetFontSize(int64_t id, double size) {
  withEditor(id, 0, true, [&](CodeEditor& e, bool&) {
    if (size != e.fontSize) {
      e.fontSize = size;
      e.fontReady = false;
    }
    return 0;
  });
}

void editorSetOptions(int64_t id, bool minimap) {
  withEditor(id, 0, true, [&](CodeEditor& e, bool&) {
    e.showMinimap = minimap;
    return 0;
  });
}

}  // namespace varno
