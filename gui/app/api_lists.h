// The control API by id for the item-holding controls: the items of a List
// Box or Combo Box, the columns, rows and cells of a Table, the nodes of a
// TreeView addressed by tab-joined paths, and the entries of a menu bar.
//
// The rules of the whole API hold (gui/app/api.h): each member takes the
// GUI lock, finds the control, tests its type, works, marks the window
// dirty when it may have changed something (also when an index was out of
// range and nothing changed) and wakes the UI after unlocking. Readers
// never mark. Indexes are 1-based and checked before 1 is subtracted,
// whatever their size or sign. A wrong id or type gives -1, 0, false, ""
// or an empty list as each member says; nothing raises.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/app/api.h"

namespace kbgui::api {

// Rows grow to at most this many cells: a larger column is out of range,
// so that a runaway column number cannot exhaust memory under the lock.
inline constexpr std::int64_t kMaxCells = 1000000;

// --- List Box and Combo Box (any ListBase) ---------------------------------
std::int64_t listAdd(Id id, const std::string& text);  // new count (-1)
void listInsert(Id id, const std::string& text, std::int64_t index);
void listDelete(Id id, std::int64_t index);
void listDeleteAll(Id id);
void listSelectPlus(Id id, std::int64_t index);
void listSelectMinus(Id id, std::int64_t index);
std::int64_t listSelect(Id id, std::int64_t n);  // n-th selected, 1-based (-1)
std::int64_t listCount(Id id);                   // (0)
std::string listItem(Id id, std::int64_t index);
void listModify(Id id, const std::string& text, std::int64_t index);
std::int64_t listSeek(Id id, const std::string& text, bool exact);  // (-1)

// --- Table -------------------------------------------------------------------
void tableAddColumn(Id id, const std::string& caption, double width, std::uint8_t align);
std::int64_t tableAddLine(Id id, const std::vector<std::string>& cells);  // new count (-1)
void tableInsertLine(Id id, std::int64_t index, const std::vector<std::string>& cells);
void tableDelete(Id id, std::int64_t row);
void tableDeleteAll(Id id);
void tableSelectPlus(Id id, std::int64_t row);
std::int64_t tableSelect(Id id, std::int64_t n);  // (-1)
std::int64_t tableCount(Id id);                   // (0)
std::string tableCell(Id id, std::int64_t row, std::int64_t column);
void tableSetCell(Id id, std::int64_t row, std::int64_t column, const std::string& text);
std::vector<std::string> tableLine(Id id, std::int64_t row);
void tableSort(Id id, std::int64_t column, bool ascending);

// --- TreeView ------------------------------------------------------------------
void treeAdd(Id id, const std::string& path, bool expanded);
void treeDelete(Id id, const std::string& path);
void treeDeleteAll(Id id);
void treeExpand(Id id, const std::string& path);
void treeCollapse(Id id, const std::string& path);
bool treeIsExpanded(Id id, const std::string& path);
void treeSelectPlus(Id id, const std::string& path);
std::int64_t treeCount(Id id);  // visible rows (0)

// --- Menu bar --------------------------------------------------------------------
void menuAdd(Id id, const std::string& path);

}  // namespace kbgui::api
