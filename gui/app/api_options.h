// The control API by id for option groups and data views: the options of a
// Check Box and a Radio Button, the values, labels and kind of a Chart, the
// month a Calendar shows, the columns and cards of a Kanban, the weighted
// items of a TreeMap and the tasks of a Gantt Chart.
//
// The rules of gui/app/api_lists.h hold: the GUI lock around the work, a
// wrong id or type gives -1, false or nothing and touches nothing, a
// changer that found its control marks and wakes even when an index was
// out of range. Values are stored unchecked; only the month and a set
// progress are clamped.
#pragma once

#include <cstdint>
#include <string>

#include "gui/app/api.h"

namespace kbgui::api {

// Chart series, points and category labels grow to at most this many
// entries: a larger index is out of range, so that a runaway number
// cannot exhaust memory under the GUI lock.
inline constexpr std::int64_t kMaxChartEntries = 1000000;

bool checkBoxValue(const Target& id, std::int64_t index);  // (false); reads only
void checkBoxSet(const Target& id, std::int64_t index, bool checked);
void checkBoxAdd(const Target& id, const std::string& caption, bool checked);
void radioAdd(const Target& id, const std::string& caption);

void grAddData(const Target& id, std::int64_t series, std::int64_t index, double value);
void grCategoryLabel(const Target& id, std::int64_t index, const std::string& label);
void grSeriesLabel(const Target& id, std::int64_t series, const std::string& label);
void grType(const Target& id, std::uint8_t kind);

void calendarShow(const Target& id, std::int64_t year, std::int64_t month);

std::int64_t kanbanAddList(const Target& id, const std::string& title);                // new column count (-1)
std::int64_t kanbanAdd(const Target& id, std::int64_t list, const std::string& text);  // (-1)

void treeMapAdd(const Target& id, const std::string& label, double value);

std::int64_t ganttAddTask(const Target& id, const std::string& label, double start, double duration,
                          double progress);  // new task count (-1)
void ganttSetProgress(const Target& id, std::int64_t task, double progress);

}  // namespace kbgui::api
