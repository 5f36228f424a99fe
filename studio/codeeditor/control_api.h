// The code editor's control API: plain functions that name an editor by its
// control id and a document by its uid, for every thread but the UI one
// (the `interface` package's `editeur` methods are built on them).
//
// Every call is one frame: the GUI lock held for the whole call, the
// control looked up and tested to be a CodeEditor (any other id gives the
// call's neutral result and changes nothing), the work, signals sent under
// the lock, and for a change the window marked dirty under the lock and
// the UI thread woken after it is released. Nothing here raises.
//
// Lines are 0-based. Columns in characters count UTF-8 code points;
// inside the editor a column is a byte offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/dialogs/find.h"
#include "studio/codeeditor/editor.h"

namespace varno {

struct EditorDocInfo {
  std::string path;
  std::string title;
  bool modified = false;
  int64_t version = 0;
};

struct EditorDocSummary {
  int64_t uid = 0;
  std::string path;
  std::string title;
  bool modified = false;
};

struct EditorSnapshot {
  int64_t version = 0;
  std::vector<std::string> lines;
};

// The one path normaliser of the editor and its methods: absolute against
// the process's current folder, then "." and ".." parts and doubled
// separators resolved textually (no link is followed). Empty stays empty.
std::string normalEditorPath(std::string_view path);
// Both non-empty and equal once normalised.
bool samePath(std::string_view a, std::string_view b);
// Position of the first document with that uid, -1 for none.
int64_t docIndex(const CodeEditor& e, int64_t uid);

// --- Documents -------------------------------------------------------------
int64_t editorOpen(int64_t id, const std::string& path, const std::string& text);
int64_t editorNew(int64_t id, const std::string& title);
void editorClose(int64_t id, int64_t uid);
void editorActivate(int64_t id, int64_t uid);
bool editorSetText(int64_t id, int64_t uid, const std::string& text, bool keepModified);
void editorMarkSaved(int64_t id, int64_t uid, int64_t version, const std::string& path);
std::string editorText(int64_t id, int64_t uid);
// The text and the version it is, read under one hold of the UI lock.
std::string editorText(int64_t id, int64_t uid, int64_t& version);
int64_t editorActiveUid(int64_t id);
EditorDocInfo editorInfo(int64_t id, int64_t uid);
EditorSnapshot editorSnapshot(int64_t id, int64_t uid);
std::vector<EditorDocSummary> editorDocs(int64_t id);
int64_t editorUidOf(int64_t id, const std::string& path);

// --- Find and replace in the active document --------------------------------
bool sameText(std::string_view a, std::string_view b, bool matchCase);
bool findNext(EditorDocument& doc, const kbgui::FindRequest& req);
bool replaceSelection(EditorDocument& doc, const kbgui::FindRequest& req);
int64_t replaceAll(EditorDocument& doc, const kbgui::FindRequest& req);
bool editorFind(int64_t id, const kbgui::FindRequest& req);
bool editorReplace(int64_t id, const kbgui::FindRequest& req);
int64_t editorReplaceAll(int64_t id, const kbgui::FindRequest& req);

// --- Cursor, commands, breakpoints and display ------------------------------
void editorGoto(int64_t id, int64_t uid, int64_t line, int64_t column);
// (line, column in characters) of the active cursor; (0, 0) without one.
std::pair<int64_t, int64_t> editorCursor(int64_t id);
void editorInsert(int64_t id, const std::string& text);
std::string editorSelection(int64_t id);
std::string editorWordAtCursor(int64_t id);
// Queued for the UI thread's next paint.
void editorCommand(int64_t id, const std::string& name);
void editorCopyToClipboard(int64_t id, const std::string& text);
void editorSetDiagnostics(int64_t id, int64_t uid, int64_t version, const std::vector<Diagnostic>& diagnostics);
std::vector<int64_t> editorBreakpoints(int64_t id, int64_t uid);
void editorToggleBreakpoint(int64_t id);
void editorClearBreakpoints(int64_t id);
void editorSetExecLine(int64_t id, int64_t uid, int64_t line);
void editorSetFontSize(int64_t id, double size);
void editorSetOptions(int64_t id, bool minimap);

namespace control_frame {

// The frame of every call (see the header comment). f(editor, redraw)
// gives the result; it may clear `redraw` for a call that only reads or
// that the Part leaves without a redraw.
template <typename R, typename F>
R withEditor(int64_t id, R neutral, bool redraw, F&& f);

}  // namespace control_frame

}  // namespace varno

#include "gui/core/registry.h"

namespace varno::control_frame {

template <typename R, typename F>
R withEditor(int64_t id, R neutral, bool redraw, F&& f) {
  R result = neutral;
  {
    kbgui::GuiLock hold;
    std::shared_ptr<kbgui::Control> c = id > 0 ? kbgui::control(id) : nullptr;
    auto* e = c ? dynamic_cast<CodeEditor*>(c.get()) : nullptr;
    if (!e) return neutral;
    result = f(*e, redraw);
    if (redraw) kbgui::markDirty(e);
  }
  if (redraw) kbgui::wakeUI();
  return result;
}

}  // namespace varno::control_frame
