// The editor's line commands (comment, duplicate, indent), the named
// command set shared by shortcuts and scripts, the queue through which
// other threads have commands run on the UI thread, the two notification
// events, and the generic value text.
#pragma once

#include <cstdint>
#include <string>

#include "studio/codeeditor/editor.h"

namespace varno {

struct LineSpan {
  int64_t first = 0, last = 0;
};
// The lines a selection touches; an end at column 0 of a later line is not
// counted. Without selection, the cursor line.
LineSpan selectedLines(const EditorDocument& doc);
int64_t leadingSpaces(std::string_view line);
void toggleComment(EditorDocument& doc);
void duplicateLine(EditorDocument& doc);
void indentLines(EditorDocument& doc, bool dedent);

// A Change event "edit" with the cursor (1-based line, rune column); the
// reason "complete" first opens the completion list.
void notifyChange(CodeEditor& e, const std::string& reason);
// A Selection event "pos:L:C".
void notifyCursor(CodeEditor& e);
// Runs a named command on the active document (the clipboard write needs
// none).
void runCommand(CodeEditor& e, const std::string& name);
// Runs a named command on `d`, one of the editor's documents; only the
// active one scrolls to its cursor and sends the notifications.
void runCommandOn(CodeEditor& e, EditorDocument& d, const std::string& name);
// Runs the queued commands in order, each on its own document; a command
// whose document was closed meanwhile is dropped.
void runPending(CodeEditor& e);
std::string editorValueText(CodeEditor& e);
void editorSetValueText(CodeEditor& e, const std::string& s);

}  // namespace varno
