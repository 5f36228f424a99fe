// The control API's document operations: open, create, close, activate,
// replace the text, the saving protocol's snapshot and mark, and queries.
//
// Saving is the caller's: editorSnapshot copies the lines with the version
// they belong to, the caller writes them, and editorMarkSaved clears the
// modified flag only when the version is still the same, so that typing
// between the two keeps the document modified.

#include <algorithm>

#include "base/paths.h"
#include "studio/codeeditor/commands.h"
#include "studio/codeeditor/control_api.h"
#include "studio/codeeditor/input.h"

namespace varno {

using control_frame::withEditor;

namespace {

// Added at the end and made active at once; the "doc:" signal goes out after `active` is set, so a
// listener that asks for the active document gets this one.
int64_t addDocument(CodeEditor& e, DocRef d) {
  e.documents.push_back(d);
  e.active = int64_t(e.documents.size()) - 1;
  signal(e, "doc:" + std::to_string(d->uid));
  return d->uid;
}

// The pointer is borrowed from the editor's list: use it only inside the frame that fetched it,
// while the UI lock is held.
EditorDocument* docByUid(CodeEditor& e, int64_t uid) {
  int64_t i = docIndex(e, uid);
  return i < 0 ? nullptr : e.documents[size_t(i)].get();
}

}  // namespace

std::string normalEditorPath(std::string_view path) {
  if (path.empty()) return {};
  // An absolute path doesn't need the current folder. With the current folder "/w", "src/../a" is
  // joined to "/w/src/../a" and becomes "/w/a"; if the folder can't be read, the root takes its
  // place.
  if (path.front() == '/') return normalizePath(path);
  std::optional<std::string> cwd = currentDir();
  return normalizePath(joinPaths(cwd ? *cwd : std::string("/"), path));
}

bool samePath(std::string_view a, std::string_view b) {
  // Documents without a file all have an empty path; without this test any two of them would count
  // as the same file.
  if (a.empty() || b.empty()) return false;
  return normalEditorPath(a) == normalEditorPath(b);
}

int64_t docIndex(const CodeEditor& e, int64_t uid) {
  for (size_t i = 0; i < e.documents.size(); ++i)
    if (e.documents[i]->uid == uid) return int64_t(i);
  return -1;
}

// A path that is already open brings its document to the front and returns its uid; `text` is then
// ignored, so edits in progress are kept. An empty path always makes a new document. The neutral
// result 0 can't be mistaken for a document, as uids start at 1.
int64_t editorOpen(int64_t id, const std::string& path, const std::string& text) {
  return withEditor(id, int64_t(0), true, [&](CodeEditor& e, bool&) {
    std::string p = normalEditorPath(path);
    if (!p.empty()) {
      for (size_t i = 0; i < e.documents.size(); ++i) {
        // A plain comparison is enough because open and mark-saved both store paths already
        // normalised.
        if (e.documents[i]->path != p) continue;
        switchTo(e, int64_t(i));
        return e.documents[i]->uid;
      }
    }
    int64_t uid = addDocument(e, newDocument(p.empty() ? std::string() : lastComponent(p), text, p));
    notifyCursor(e);
    return uid;
  });
}

int64_t editorNew(int64_t id, const std::string& title) {
  return withEditor(id, int64_t(0), true,
                    [&](CodeEditor& e, bool&) { return addDocument(e, newDocument(title, "", "")); });
}

void editorClose(int64_t id, int64_t uid) {
  withEditor(id, 0, true, [&](CodeEditor& e, bool&) {
    int64_t r = docIndex(e, uid);
    if (r < 0) return 0;
    int64_t a = e.active;
    e.documents.erase(e.documents.begin() + r);
    int64_t n = int64_t(e.documents.size());
    // Keeps `active` on the same document, or picks a neighbour if the active one was closed. Of
    // three documents with 2 active, closing 0 gives n = 2 and active 1, the same document.
    // Closing the active one in the middle leaves the index, which now names its right neighbour;
    // closing the only one gives -1.
    if (a >= n)
      e.active = n - 1;
    else if (r < a)
      e.active = a - 1;
    // The list's line and start column may belong to the document just removed.
    e.completion.open = false;
    if (EditorDocument* d = doc(e)) signal(e, "doc:" + std::to_string(d->uid));
    notifyCursor(e);
    return 0;
  });
}

void editorActivate(int64_t id, int64_t uid) {
  withEditor(id, 0, true, [&](CodeEditor& e, bool&) {
    switchTo(e, docIndex(e, uid));
    return 0;
  });
}

bool editorSetText(int64_t id, int64_t uid, const std::string& text, bool keepModified) {
  return withEditor(id, false, true, [&](CodeEditor& e, bool& redraw) {
    EditorDocument* d = docByUid(e, uid);
    if (!d) {
      redraw = false;
      return false;
    }
    std::vector<std::string> lines = normalizeLines(text);
    // Compared after normalising, so a text that differs only in "\r\n" endings counts as equal:
    // no undo state, no new version, and cursor and selection stay.
    if (lines == d->lines.toVector()) {
      if (!keepModified) d->modified = false;
      return true;
    }
    pushUndo(*d, false);
    d->lines.assign(std::move(lines));
    // The cursor is settled before changed(), which reads its line to move the breakpoints.
    d->curLine = std::clamp<int64_t>(d->curLine, 0, d->lines.size() - 1);
    d->curCol = std::clamp<int64_t>(d->curCol, 0, int64_t(d->lines[d->curLine].size()));
    collapse(*d);
    changed(*d);
    // Must follow changed(), which sets the flag.
    if (!keepModified) d->modified = false;
    if (d == doc(e)) notifyChange(e, "");
    return true;
  });
}

void editorMarkSaved(int64_t id, int64_t uid, int64_t version, const std::string& path) {
  withEditor(id, 0, true, [&](CodeEditor& e, bool&) {
    EditorDocument* d = docByUid(e, uid);
    if (!d) return 0;
    if (version == d->version) d->modified = false;
    // Path and title are taken over even when the version has moved on and the document stays
    // modified.
    if (!path.empty()) {
      d->path = normalEditorPath(path);
      d->title = lastComponent(d->path);
    }
    return 0;
  });
}

std::string editorText(int64_t id, int64_t uid) {
  int64_t version = 0;
  return editorText(id, uid, version);
}

// An unknown uid sets `version` to 0. If the id is no editor, the lambda doesn't run and `version`
// keeps the caller's value.
std::string editorText(int64_t id, int64_t uid, int64_t& version) {
  return withEditor(id, std::string(), false, [&](CodeEditor& e, bool&) {
    EditorDocument* d = docByUid(e, uid);
    version = d ? d->version : 0;
    return d ? text(*d) : std::string();
  });
}

int64_t editorActiveUid(int64_t id) {
  return withEditor(id, int64_t(-1), false, [&](CodeEditor& e, bool&) {
    EditorDocument* d = doc(e);
    return d ? d->uid : int64_t(-1);
  });
}

EditorDocInfo editorInfo(int64_t id, int64_t uid) {
  return withEditor(id, EditorDocInfo{}, false, [&](CodeEditor& e, bool&) {
    EditorDocument* d = docByUid(e, uid);
    return d ? EditorDocInfo{d->path, d->title, d->modified, d->version} : EditorDocInfo{};
  });
}

EditorSnapshot editorSnapshot(int64_t id, int64_t uid) {
  return withEditor(id, EditorSnapshot{}, false, [&](CodeEditor& e, bool&) {
    EditorDocument* d = docByUid(e, uid);
    // A full copy, so the caller can write the file without holding the UI lock.
    return d ? EditorSnapshot{d->version, d->lines.toVector()} : EditorSnapshot{};
  });
}

std::vector<EditorDocSummary> editorDocs(int64_t id) {
  return withEditor(id, std::vector<EditorDocSummary>{}, false, [&](CodeEditor& e, bool&) {
    std::vector<EditorDocSummary> out;
    for (const DocRef& d : e.documents) out.push_back({d->uid, d->path, d->title, d->modified});
    return out;
  });
}

// A document without a path is found by its exact title; the first match in list order wins.
int64_t editorUidOf(int64_t id, const std::string& path) {
  return withEditor(id, int64_t(-1), false, [&](CodeEditor& e, bool&) {
    for (const DocRef& d : e.documents)
      if (samePath(d->path, path) || (d->path.empty() && d->title == path)) return d->uid;
    return int64_t(-1);
  });
}

}  // namespace varno
