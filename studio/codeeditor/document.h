// One open text of the code editor: lines, cursor and selection, the two
// primitive edits every editing operation is built from (delete the
// selection, insert text), undo and redo, and what every change does to the
// document (change counter, modified flag, redo stack, breakpoints).
//
// Positions inside the editor are 0-based; a column is a byte offset into
// the line's UTF-8 text. Scripts see 1-based lines and rune columns
// (runeCol converts). A rune starts at every byte that is not a UTF-8
// continuation byte, so invalid text keeps its bytes and still counts.
//
// Invariants: `lines` is never empty; `version` only grows; undoStack holds
// at most kUndoLimit states. Undo states share unchanged chunks of lines
// with the document (LineStore), so a state costs what its edit touched.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "studio/codeeditor/line_store.h"
#include "studio/lsptypes.h"
#include "studio/varnotok.h"

namespace varno {

enum BlockKind : uint8_t { bkRoutine = 0, bkIf = 1, bkCase = 3, bkLoop = 4, bkTry = 5 };

// One block of the structure diagram.
struct CsdBlock {
  BlockKind kind = bkRoutine;
  int64_t startLine = 0;
  int64_t endLine = 0;
  int64_t depth = 0;
  std::vector<int64_t> mids;
  friend bool operator==(const CsdBlock&, const CsdBlock&) = default;
};

struct UndoState {
  LineStore lines;
  int64_t curLine = 0;
  int64_t curCol = 0;
};

// The first two words of a line as the block pass sees them, reduced to
// codes (see analysis.cpp), cached per line between analyses.
struct LineWords {
  uint8_t first = 0;
  uint8_t second = 0;
};

struct EditorDocument {
  static constexpr size_t kUndoLimit = 300;

  int64_t uid = 0;
  std::set<int64_t> breakpoints;
  int64_t execLine = -1;
  int64_t version = 0;
  int64_t seenLines = 1;
  std::string path;
  std::string title;
  LineStore lines;
  int64_t curLine = 0, curCol = 0;
  int64_t anchorLine = 0, anchorCol = 0;
  double topLine = 0;
  double scrollX = 0;
  bool modified = false;
  std::vector<UndoState> undoStack;
  std::vector<UndoState> redoStack;
  bool lastTyping = false;
  int64_t wantCol = 0;
  std::vector<std::vector<HlToken>> hl;
  std::vector<CsdBlock> csd;
  int64_t csdDepth = 0;
  bool analyzed = false;
  std::vector<Diagnostic> diags;

  // Analysis cache (analysis.cpp): the lines the cached results describe,
  // the lexer mode at the start of each line (one entry more than lines),
  // the block pass's words per line, and the identifier list of a version.
  struct Cache {
    bool valid = false;
    LineStore lines;
    std::vector<uint8_t> modes;
    std::vector<LineWords> words;
    int64_t identsVersion = -1;
    std::vector<std::string> idents;
  } cache;
};

using DocRef = std::shared_ptr<EditorDocument>;

// Split at "\n" (a "\r" before it dropped), each tab outside a string
// literal turned into two spaces; never empty. A tab inside a string
// literal is data and is kept, drawn two columns wide (displayCol).
std::vector<std::string> normalizeLines(std::string_view text);

DocRef newDocument(const std::string& title, std::string_view text, const std::string& path);
// The next uid the process-wide counter would give (for tests).
int64_t peekNextUid();

std::string text(const EditorDocument& doc);
bool hasSelection(const EditorDocument& doc);
struct TextRange {
  int64_t sl = 0, sc = 0, el = 0, ec = 0;
};
TextRange selectionRange(const EditorDocument& doc);
std::string selectedText(const EditorDocument& doc);
void collapse(EditorDocument& doc);
void clampCursor(EditorDocument& doc);
void pushUndo(EditorDocument& doc, bool typing);
void undo(EditorDocument& doc);
void redo(EditorDocument& doc);
void changed(EditorDocument& doc);
void shiftBreakpoints(EditorDocument& doc);
void deleteSelection(EditorDocument& doc);
void insertText(EditorDocument& doc, std::string_view s);
// Replaces the whole text (normalised) without any bookkeeping; callers add
// undo, cursor and change handling.
void replaceLines(EditorDocument& doc, std::string_view s);

// Number of runes in the first min(byteCol, length) bytes of the line.
int64_t runeCol(std::string_view line, int64_t byteCol);
// Where the first min(byteCol, length) bytes end on screen, in columns: a
// rune is one column, a tab two. Drawing, pointing and moving up and down
// use these; scripts see rune columns.
int64_t displayCol(std::string_view line, int64_t byteCol);
// The byte column of the rune that starts at display column col or just
// after it (a column inside a tab gives the byte after the tab), stopping
// at the line's end.
int64_t byteColOfDisplay(std::string_view line, int64_t col);
// The byte column of rune column r, stopping at the line's end.
int64_t byteColOfRune(std::string_view line, int64_t r);
// n runes forward (n > 0) or back (n < 0) from a byte column, stopping at
// the line's ends: the cost is bounded by the line, not by n.
int64_t stepRunes(std::string_view line, int64_t byteCol, int64_t n);
constexpr bool isWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 128;
}
// a + b clamped to the 64-bit range (script positions are 64-bit).
int64_t saturatingAdd(int64_t a, int64_t b);

}  // namespace varno
