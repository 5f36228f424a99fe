/*
 * Edits the option lists, chart data, calendar month, kanban cards and task lists of controls
 * named by a Target, directly in their fields. Two index rules apply: slot accepts only entries
 * that exist, while growable lets chart indexes pass the current end, after which the vectors are
 * enlarged before the write. Functions that append and return a count thereby give the new entry's
 * 1-based number, which later calls such as kanbanAdd and ganttSetProgress accept.
 */
#include "gui/app/api_options.h"

#include <algorithm>
#include <cmath>

#include "gui/app/api_typed.h"
#include "gui/controls/calendar.h"
#include "gui/controls/chart.h"
#include "gui/controls/check_box.h"
#include "gui/controls/gantt.h"
#include "gui/controls/kanban.h"
#include "gui/controls/radio_button.h"
#include "gui/controls/tree_map.h"

namespace kbgui::api {

using detail::changeAs;
using detail::readAs;
using detail::slot;

namespace {

// A 1-based chart index that may grow a list: 1..kMaxChartEntries.
bool growable(std::int64_t index) { return index >= 1 && index <= kMaxChartEntries; }

}  // namespace

bool checkBoxValue(const Target& id, std::int64_t index) {
  return readAs<CheckBox>(id, false, [&](CheckBox& c) {
    const std::int64_t i = slot(index, static_cast<std::int64_t>(c.checked.size()));
    return i >= 0 && c.checked[static_cast<std::size_t>(i)];
  });
}

void checkBoxSet(const Target& id, std::int64_t index, bool checked) {
  changeAs<CheckBox>(id, [&](CheckBox& c) {
    const std::int64_t i = slot(index, static_cast<std::int64_t>(c.checked.size()));
    if (i >= 0) c.checked[static_cast<std::size_t>(i)] = checked;
  });
}

void checkBoxAdd(const Target& id, const std::string& caption, bool checked) {
  changeAs<CheckBox>(id, [&](CheckBox& c) {
    // Caption and flag are appended together so that both share one index; checkBoxValue and
    // checkBoxSet look only at the flags.
    c.options.push_back(caption);
    c.checked.push_back(checked);
  });
}

void radioAdd(const Target& id, const std::string& caption) {
  changeAs<RadioButton>(id, [&](RadioButton& r) { r.options.push_back(caption); });
}

void grAddData(const Target& id, std::int64_t series, std::int64_t index, double value) {
  changeAs<Chart>(id, [&](Chart& c) {
    // Both indexes are tested before anything grows, so one bad index leaves the data untouched.
    // Series 2, index 3 becomes s = 1, p = 2.
    if (!growable(series) || !growable(index)) return;
    const auto s = static_cast<std::size_t>(series - 1), p = static_cast<std::size_t>(index - 1);
    ensureSize(c, s, p);
    c.series[s][p] = value;
  });
}

void grCategoryLabel(const Target& id, std::int64_t index, const std::string& label) {
  changeAs<Chart>(id, [&](Chart& c) {
    if (!growable(index)) return;
    const auto i = static_cast<std::size_t>(index - 1);
    // Only ever grows: index 5 on an empty list makes 5 entries, the first four with empty labels.
    if (c.categoryLabels.size() <= i) c.categoryLabels.resize(i + 1);
    c.categoryLabels[i] = label;
  });
}

void grSeriesLabel(const Target& id, std::int64_t series, const std::string& label) {
  changeAs<Chart>(id, [&](Chart& c) {
    if (!growable(series)) return;
    const auto s = static_cast<std::size_t>(series - 1);
    // Makes room for the label, so a series can be named before it has data.
    ensureSize(c, s, 0);
    c.seriesLabels[s] = label;
  });
}

void grType(const Target& id, std::uint8_t kind) {
  changeAs<Chart>(id, [&](Chart& c) { c.kind = static_cast<ChartKind>(kind); });
}

void calendarShow(const Target& id, std::int64_t year, std::int64_t month) {
  changeAs<Calendar>(id, [&](Calendar& c) {
    c.shownYear = year;
    // Month 0 becomes 1 and 13 becomes 12; nothing carries over into the year.
    c.shownMonth = std::clamp<std::int64_t>(month, 1, 12);
  });
}

std::int64_t kanbanAddList(const Target& id, const std::string& title) {
  return changeAs<Kanban>(id, std::int64_t(-1), [&](Kanban& k) {
    k.lists.push_back(KanbanList{title, {}});
    return static_cast<std::int64_t>(k.lists.size());
  });
}

std::int64_t kanbanAdd(const Target& id, std::int64_t list, const std::string& text) {
  return changeAs<Kanban>(id, std::int64_t(-1), [&](Kanban& k) {
    const std::int64_t i = slot(list, static_cast<std::int64_t>(k.lists.size()));
    // The type is spelled out because all returns of a lambda without a declared result type must
    // agree.
    if (i < 0) return std::int64_t(-1);
    // Must be a reference, or the card would be added to a copy of the column.
    auto& cards = k.lists[static_cast<std::size_t>(i)].cards;
    cards.push_back(text);
    return static_cast<std::int64_t>(cards.size());
  });
}

void treeMapAdd(const Target& id, const std::string& label, double value) {
  changeAs<TreeMap>(id, [&](TreeMap& t) { t.items.push_back(TreeMapItem{label, value}); });
}

std::int64_t ganttAddTask(const Target& id, const std::string& label, double start, double duration, double progress) {
  return changeAs<Gantt>(id, std::int64_t(-1), [&](Gantt& g) {
    g.tasks.push_back(GanttTask{label, start, duration, progress});
    return static_cast<std::int64_t>(g.tasks.size());
  });
}

void ganttSetProgress(const Target& id, std::int64_t task, double progress) {
  changeAs<Gantt>(id, [&](Gantt& g) {
    const std::int64_t i = slot(task, static_cast<std::int64_t>(g.tasks.size()));
    // NaN is no fraction: it leaves the task as it was.
    if (i >= 0 && !std::isnan(progress)) {
      // Turns 1.5 into 1 and -0.2 into 0. NaN has to be caught beforehand, because its comparisons
      // are all false and clamp would return it unchanged.
      g.tasks[static_cast<std::size_t>(i)].progress = std::clamp(progress, 0.0, 1.0);
    }
  });
}

}  // namespace kbgui::api
