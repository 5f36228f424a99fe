// The Grid's control API by id: what scripts call to fill, read, select,
// sort, search, format and exchange a Grid they know by its control id or
// by its handle (placed or not).
//
// Every member takes the GUI lock (re-entrant), finds the control, checks
// that it is a Grid and does its work; a member that may change the grid
// marks its window dirty under the lock, also when a row or column number
// turned out to be out of range, and wakes the UI thread after unlocking.
// Rows and columns count from 1 here. Nothing raises for a bad id, row,
// column or name: getters give the neutral result each line states, and
// setters do nothing. No member emits an event itself.
//
// The members that name a column by text find it with gridColumnIndex
// (name first, then caption, ignoring ASCII case) and then call the
// numbered member: two takes of the lock, not one atomic step.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gui/core/colors_themes.h"
#include "gui/core/target.h"

namespace kbgui::api {

// A grid's id; the members take a Target: the id, or the grid's handle
// (gui/core/target.h).
using GridId = std::int64_t;

// --- Columns ---------------------------------------------------------------------
// The new column's control id (0).
std::int64_t gridAddColumn(const Target& id, const std::string& name, const std::string& caption, std::uint8_t kind,
                           double width, const std::vector<std::string>& choices, std::int64_t decimals);
std::int64_t gridColumnCount(const Target& id);                           // (0)
std::int64_t gridColumn(const Target& id, std::int64_t col);              // control id of the column (0)
std::int64_t gridColumnIndex(const Target& id, const std::string& name);  // 1-based (0)

// --- Rows ------------------------------------------------------------------------
std::int64_t gridAddLine(const Target& id, const std::vector<std::string>& cells);  // new count (-1)
void gridInsertLine(const Target& id, std::int64_t row, const std::vector<std::string>& cells);
void gridModifyLine(const Target& id, std::int64_t row, const std::vector<std::string>& cells);
void gridDeleteLine(const Target& id, std::int64_t row);
void gridDeleteAll(const Target& id);
std::string gridCell(const Target& id, std::int64_t row, std::int64_t col);  // stored text ("")
void gridSetCell(const Target& id, std::int64_t row, std::int64_t col, const std::string& text);
std::vector<std::string> gridLine(const Target& id, std::int64_t row);  // ({})
std::int64_t gridCount(const Target& id);                               // (0)

// --- Selection --------------------------------------------------------------------
std::int64_t gridSelect(const Target& id, std::int64_t n);  // the n-th selected row (-1)
std::int64_t gridSelectCount(const Target& id);             // (0)
void gridSelectPlus(const Target& id, std::int64_t row);
void gridSelectMinus(const Target& id, std::int64_t row);
void gridSelectAll(const Target& id);

// --- Sorting and search -------------------------------------------------------------
void gridSort(const Target& id, std::int64_t col, bool ascending);
// The first row from fromRow whose stored cell equals (exact) or contains
// the value, ASCII case ignored (-1).
std::int64_t gridSeek(const Target& id, std::int64_t col, const std::string& value, bool exact, std::int64_t fromRow);
// The first (row, column) from fromRow whose stored or shown text contains
// the text; the column is its place in creation order ((-1, -1)). With
// select, the found row becomes the only selected, current and in view.
std::pair<std::int64_t, std::int64_t> gridFind(const Target& id, const std::string& text, std::int64_t fromRow,
                                               bool select);

// --- Footer, formats, break ------------------------------------------------------------
void gridSetFooter(const Target& id, std::int64_t col, std::uint8_t kind);
// kind 0: the column's own footer kind (0.0).
double gridFooterValue(const Target& id, std::int64_t col, std::uint8_t kind);
void gridAddFormat(const Target& id, std::int64_t col, std::uint8_t op, const std::string& value, Color back,
                   Color fore, bool wholeRow);
void gridClearFormats(const Target& id);
// A column in range groups the rows under it (and sorts them); any other
// number removes the break and keeps the order.
void gridSetBreak(const Target& id, std::int64_t col);

// --- Edit rights and edits ------------------------------------------------------------
void gridSetEditable(const Target& id, bool editable);
void gridSetColumnEdit(const Target& id, std::int64_t col, std::uint8_t mode);
void gridSetLineEdit(const Target& id, std::int64_t row, std::uint8_t mode);
void gridSetFillMode(const Target& id, std::uint8_t mode);
void gridSetButtonCaption(const Target& id, std::int64_t col, const std::string& caption);
void gridStartEdit(const Target& id, std::int64_t row, std::int64_t col);

// --- The same with the column named -------------------------------------------------------
std::string gridCell(const Target& id, std::int64_t row, const std::string& col);
void gridSetCell(const Target& id, std::int64_t row, const std::string& col, const std::string& text);
std::int64_t gridColumn(const Target& id, const std::string& col);
void gridSort(const Target& id, const std::string& col, bool ascending);
std::int64_t gridSeek(const Target& id, const std::string& col, const std::string& value, bool exact,
                      std::int64_t fromRow);
void gridSetFooter(const Target& id, const std::string& col, std::uint8_t kind);
double gridFooterValue(const Target& id, const std::string& col, std::uint8_t kind);
void gridAddFormat(const Target& id, const std::string& col, std::uint8_t op, const std::string& value, Color back,
                   Color fore, bool wholeRow);
void gridSetBreak(const Target& id, const std::string& col);  // "" removes the break
void gridSetColumnEdit(const Target& id, const std::string& col, std::uint8_t mode);
void gridSetButtonCaption(const Target& id, const std::string& col, const std::string& caption);
void gridStartEdit(const Target& id, std::int64_t row, const std::string& col);

// --- CSV ----------------------------------------------------------------------------------
// The grid as CSV text ("" for a wrong id: a grid's CSV always ends with LF).
std::string gridToCsv(const Target& id, char sep, bool header);
// Rows imported (0 for a wrong id).
std::int64_t gridFromCsv(const Target& id, const std::string& text, char sep, bool header, bool append);
// -1 when the file cannot be read (read before the lock is taken).
std::int64_t gridLoadCsv(const Target& id, const std::string& path, char sep, bool header, bool append);
// False when the file cannot be written, and for a wrong id, which writes
// nothing (written after the lock is released).
bool gridSaveCsv(const Target& id, const std::string& path, char sep, bool header);

// --- JSON -----------------------------------------------------------------------------------
std::string gridToJson(const Target& id, bool pretty);  // ("")
// Rows appended; -1 for text that is no JSON array of rows, before any row
// is cleared (0 for a wrong id).
std::int64_t gridFromJson(const Target& id, const std::string& text, bool append);
std::int64_t gridLoadJson(const Target& id, const std::string& path, bool append);
bool gridSaveJson(const Target& id, const std::string& path, bool pretty);

}  // namespace kbgui::api

namespace kbgui {

class Grid;

// The searches behind gridSeek and gridFind, on a grid the caller holds
// under the lock; 0-based rows and columns.
std::int64_t seek(const Grid& g, std::int64_t col, const std::string& value, bool exact, std::int64_t fromRow);
std::pair<std::int64_t, std::int64_t> findText(const Grid& g, const std::string& text, std::int64_t fromRow);

}  // namespace kbgui
