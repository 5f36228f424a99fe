// Find and replace in the active document. Matching inside one line is the
// toolkit's findInText; this module walks the lines, wraps around the
// document once, turns a match into the selection (cursor after it), and
// keeps each replacement one undo step.

#include <algorithm>

#include "base/text.h"
#include "studio/codeeditor/commands.h"
#include "studio/codeeditor/control_api.h"

namespace varno {

using control_frame::withEditor;

namespace {

// Leaves the cursor after the match, so the next forward search, which begins at the selection's
// end, moves past it.
void selectMatch(EditorDocument& doc, int64_t line, int64_t p, size_t len) {
  doc.anchorLine = doc.curLine = line;
  doc.anchorCol = p;
  doc.curCol = p + int64_t(len);
}

}  // namespace

// Folds only ASCII letters, byte by byte, so accented capitals and small letters differ even when
// matchCase is off.
bool sameText(std::string_view a, std::string_view b, bool matchCase) {
  if (a.size() != b.size()) return false;
  if (matchCase) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool findNext(EditorDocument& doc, const kbgui::FindRequest& req) {
  if (req.findText.empty()) return false;
  clampCursor(doc);
  const int64_t n = doc.lines.size();
  TextRange r = selectionRange(doc);
  const size_t len = req.findText.size();
  if (req.backwards) {
    // Runs to i = n so that the starting line is visited twice: first from the selection's start,
    // and at the end as a whole line, which can find the selected match again.
    for (int64_t i = 0; i <= n; ++i) {
      int64_t L = ((r.sl - i) % n + n) % n;
      const std::string& s = doc.lines[L];
      int64_t start = i == 0 ? r.sc : int64_t(s.size()) + 1;
      int64_t p = kbgui::findInText(s, req, start, false);
      if (p >= 0) {
        selectMatch(doc, L, p, len);
        return true;
      }
    }
    return false;
  }
  int64_t p = kbgui::findInText(doc.lines[r.el], req, r.ec, false);
  if (p >= 0) {
    selectMatch(doc, r.el, p, len);
    return true;
  }
  for (int64_t i = 1; i <= n; ++i) {
    int64_t L = (r.el + i) % n;
    p = kbgui::findInText(doc.lines[L], req, 0, false);
    // On the last round L is the starting line again, and there a match counts only if it starts
    // before the selection's end. A lone match that is already selected is therefore found again.
    if (p >= 0 && (i < n || p < r.ec)) {
      selectMatch(doc, L, p, len);
      return true;
    }
  }
  return false;
}

bool replaceSelection(EditorDocument& doc, const kbgui::FindRequest& req) {
  clampCursor(doc);
  if (!hasSelection(doc)) return false;
  // A selection that is not the search text is left alone, and editorReplace then just moves on to
  // the next match.
  if (!sameText(selectedText(doc), req.findText, req.matchCase)) return false;
  pushUndo(doc, false);
  insertText(doc, req.replaceText);
  return true;
}

int64_t replaceAll(EditorDocument& doc, const kbgui::FindRequest& req) {
  pushUndo(doc, false);
  kbgui::FindRequest forward = req;
  forward.backwards = false;
  int64_t count = 0;
  if (!forward.findText.empty()) {
    for (int64_t l = 0; l < doc.lines.size(); ++l) {
      int64_t k = 0;
      std::string out = kbgui::replaceAllInText(doc.lines[l], forward, k);
      // Lines without a match are not opened for writing, so their chunks can stay shared with the
      // undo states.
      if (k == 0) continue;
      doc.lines.mut(l) = std::move(out);
      count += k;
    }
  }
  if (count > 0) {
    clampCursor(doc);
    collapse(doc);
    changed(doc);
  }
  return count;
}

bool editorFind(int64_t id, const kbgui::FindRequest& req) {
  return withEditor(id, false, true, [&](CodeEditor& e, bool&) {
    EditorDocument* d = doc(e);
    if (!d) return false;
    bool found = findNext(*d, req);
    ensureCursorVisible(e);
    notifyCursor(e);
    return found;
  });
}

bool editorReplace(int64_t id, const kbgui::FindRequest& req) {
  return withEditor(id, false, true, [&](CodeEditor& e, bool&) {
    EditorDocument* d = doc(e);
    if (!d) return false;
    bool replaced = replaceSelection(*d, req);
    // Runs after a refused replacement too, so a first request with no match selected finds one,
    // and the next request replaces it.
    findNext(*d, req);
    ensureCursorVisible(e);
    notifyChange(e, "");
    notifyCursor(e);
    return replaced;
  });
}

int64_t editorReplaceAll(int64_t id, const kbgui::FindRequest& req) {
  return withEditor(id, int64_t(0), true, [&](CodeEditor& e, bool&) {
    EditorDocument* d = doc(e);
    if (!d) return int64_t(0);
    int64_t count = replaceAll(*d, req);
    if (count > 0) notifyChange(e, "");
    notifyCursor(e);
    return count;
  });
}

}  // namespace varno
