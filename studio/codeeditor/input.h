// The code editor's input: the pointer, the wheel, typed text and the keys,
// the signals the editor sends its program, tab switching, and the small
// position helpers that input and the control API share.
//
// The editor decides nothing that belongs to the program: closing a tab,
// running, saving, searching and jumping to a definition are only
// signalled (a Selection event, index 0, with a command text); the program
// answers through the control API (control_api.h).
//
// Everything here runs on the UI thread with the UI lock held.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "studio/codeeditor/editor.h"

namespace varno {

// Modifier tests shared by the mouse and the keys: no other bit counts.
constexpr bool shiftHeld(uint16_t mods) { return (mods & 0x0003) != 0; }
constexpr bool ctrlHeld(uint16_t mods) { return (mods & 0x00C0) != 0; }

// Sends a Selection event with index 0 and the text.
void signal(CodeEditor& e, const std::string& text);
// Makes documents[index] active ("doc:" signal and cursor report); nothing
// when out of range or already active.
void switchTo(CodeEditor& e, int64_t index);

struct TextPos {
  int64_t line = 0, col = 0;  // col: byte offset
};
// The text position nearest to a window point, clamped to the document.
TextPos posFromPoint(CodeEditor& e, double x, double y);
// Index in diags of the first diagnostic on the line covering the rune
// column (one column of slack each side), -1 for none.
int64_t diagnosticAt(const EditorDocument& doc, int64_t line, int64_t runeColumn);

int64_t nextRuneStart(std::string_view s, int64_t i);
int64_t prevRuneStart(std::string_view s, int64_t i);
// Byte index of rune column n (0 for n <= 0, the end past it).
int64_t byteCol(std::string_view s, int64_t n);
// Start of the word that ends at the cursor.
int64_t wordStart(const EditorDocument& doc);
// The word bytes around byte column col (back and forward over word bytes).
std::string wordAround(std::string_view line, int64_t col, int64_t* start = nullptr, int64_t* end = nullptr);
void moveSelection(CodeEditor& e, int64_t delta);

void onMouse(CodeEditor& e, const kbgui::MouseInput& m);
// `mods` is the keyboard state at the time of the step (the toolkit's
// modifier state in the live editor).
bool onWheel(CodeEditor& e, double dx, double dy, uint16_t mods);
void onText(CodeEditor& e, const std::string& s);

// --- Keys (keys.cpp) ---------------------------------------------------------
bool onKey(CodeEditor& e, kbgui::KeyInput k);
void newline(EditorDocument& doc);
void backspace(EditorDocument& doc);
void deleteForward(EditorDocument& doc);

}  // namespace varno
