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
std::int64_t listAdd(const Target& id, const std::string& text);  // new count (-1)
void listInsert(const Target& id, const std::string& text, std::int64_t index);
void listDelete(const Target& id, std::int64_t index);
void listDeleteAll(const Target& id);
void listSelectPlus(const Target& id, std::int64_t index);
void listSelectMinus(const Target& id, std::int64_t index);
std::int64_t listSelect(const Target& id, std::int64_t n);  // n-th selected, 1-based (-1)
std::int64_t listCount(const Target& id);                   // (0)
std::string listItem(const Target& id, std::int64_t index);
void listModify(const Target& id, const std::string& text, std::int64_t index);
std::int64_t listSeek(const Target& id, const std::string& text, bool exact);  // (-1)

// --- Table -------------------------------------------------------------------
void tableAddColumn(const Target& id, const std::string& caption, double width, std::uint8_t align);
std::int64_t tableAddLine(const Target& id, const std::vector<std::string>& cells);  // new count (-1)
void tableInsertLine(const Target& id, std::int64_t index, const std::vector<std::string>& cells);
void tableDelete(const Target& id, std::int64_t row);
void tableDeleteAll(const Target& id);
void tableSelectPlus(const Target& id, std::int64_t row);
std::int64_t tableSelect(const Target& id, std::int64_t n);  // (-1)
std::int64_t tableCount(const Target& id);                   // (0)
std::string tableCell(const Target& id, std::int64_t row, std::int64_t column);
void tableSetCell(const Target& id, std::int64_t row, std::int64_t column, const std::string& text);
std::vector<std::string> tableLine(const Target& id, std::int64_t row);
void tableSort(const Target& id, std::int64_t column, bool ascending);

// --- TreeView ------------------------------------------------------------------
void treeAdd(const Target& id, const std::string& path, bool expanded);
void treeDelete(const Target& id, const std::string& path);
void treeDeleteAll(const Target& id);
void treeExpand(const Target& id, const std::string& path);
void treeCollapse(const Target& id, const std::string& path);
bool treeIsExpanded(const Target& id, const std::string& path);
void treeSelectPlus(const Target& id, const std::string& path);
std::int64_t treeCount(const Target& id);  // visible rows (0)

// --- Menu bar --------------------------------------------------------------------
void menuAdd(const Target& id, const std::string& path);

}  // namespace kbgui::api
