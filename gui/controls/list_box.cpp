/*
 * Draws a scrolling list of text rows and turns mouse, key and wheel input into selection changes.
 * The input handlers update topRow, current, anchor and the per-item flags, which draw later reads
 * to place and highlight rows. Clicks and keys that act on an item end in emitItem, after the
 * state has changed. Hit testing reverses the geometry of rowRect, so the two must keep the same 2
 * px inset and row height.
 */
#include "gui/controls/list_box.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/input.h"
#include "gui/core/events.h"
#include "gui/core/numeric.h"
#include "gui/core/tree.h"

namespace kbgui {

ListBox::ListBox(const std::vector<std::string>& items_, bool multiSelect_) : ListBase(items_, multiSelect_) {
  focusable = true;
}

std::shared_ptr<ListBox> newListBox(const std::vector<std::string>& items, bool multiSelect) {
  return std::make_shared<ListBox>(items, multiSelect);
}

std::string ListBox::typeName() { return "List Box"; }

// Falls back to 1 without a window or with a row height that isn't positive, since callers divide
// by the result.
double ListBox::rowHeight() const {
  const double r = window ? window->theme.rowHeight : 0;
  return r > 0 ? r : 1;
}

// At least 1, even in a box too short for a row. A height of 124 with 20 px rows gives 120 / 20 =
// 6.
std::int64_t ListBox::listVisibleCount() const {
  return std::max<std::int64_t>(1, saturatingInt64((rect.h - 4) / rowHeight()));
}

Rect ListBox::barArea() const { return {rect.x + rect.w - 10, rect.y + 2, 8, rect.h - 4}; }

// Rows above topRow get a y above the box. The 10 px given up when items outnumber the visible
// rows keeps text clear of barArea.
Rect ListBox::rowRect(std::int64_t i) const {
  const Rect inner = shrink(rect, 2);
  const double g = count() > listVisibleCount() ? 10 : 0;
  const double r = rowHeight();
  return {inner.x + 2, inner.y + static_cast<double>(i - topRow) * r, inner.w - 4 - g, r};
}

void ListBox::ensureVisible() {
  const std::int64_t v = listVisibleCount();
  if (current < topRow) topRow = std::max<std::int64_t>(current, 0);
  // Puts current on the last visible row: with current 9 and v 6, topRow becomes 4, showing rows 4
  // to 9.
  if (current >= topRow + v) topRow = current - v + 1;
  topRow = clampedTop(topRow, count(), v);
}

Size ListBox::preferredSize(Drawing&, const Theme& theme) { return {200, 6 * theme.rowHeight + 4}; }

void ListBox::draw(Drawing& d, const Theme& theme) {
  drawFieldFrame(d, theme, *this, rect);
  d.pushClip(shrink(rect, 2));
  const std::int64_t v = listVisibleCount();
  // Fewer items than before keep no rows scrolled past the last one.
  topRow = clampedTop(topRow, count(), v);
  // The extra row fills a partly visible strip at the bottom; the clip cuts it off.
  const std::int64_t end = std::min(count(), topRow + v + 1);
  for (std::int64_t i = std::max<std::int64_t>(topRow, 0); i < end; ++i) {
    const Rect row = rowRect(i);
    Color col = textColor(*this, theme);
    if (flags[static_cast<std::size_t>(i)]) col = drawSelectedRow(d, theme, *this, row);
    d.textIn(row, items[static_cast<std::size_t>(i)], col, TextAlign::Left, 10);
  }
  d.popClip();
  drawScrollIndicator(d, theme, barArea(), static_cast<double>(count()), static_cast<double>(v),
                      static_cast<double>(topRow));
}

void ListBox::emitItem(std::int64_t i) {
  emit(this,
       {.kind = EventKind::Selection, .index = static_cast<int>(i + 1), .text = items[static_cast<std::size_t>(i)]});
}

void ListBox::scrollToBar(double y) {
  topRow = saturatingInt64(
      scrollFromBar(barArea(), static_cast<double>(count()), static_cast<double>(listVisibleCount()), y));
}

void ListBox::onMouse(const MouseInput& m) {
  if (m.action == MouseAction::Up) {
    dragging = false;
    return;
  }
  if (m.action == MouseAction::Move) {
    // No barArea check here, so a drag continues when the pointer leaves the track.
    if (dragging) scrollToBar(m.y);
    return;
  }
  if (count() > listVisibleCount() && containsPoint(barArea(), m.x, m.y)) {
    dragging = true;
    scrollToBar(m.y);
    return;
  }
  // floor sends a press in the top border to row -1, where truncation would give 0. With topRow 4
  // and 20 px rows, a press 45 px down gives floor(43 / 20) = 2, so item 6.
  const double row = std::floor((m.y - rect.y - 2) / rowHeight());
  if (!(row >= 0)) return;
  const std::int64_t pos = saturatingInt64(row) + topRow;
  if (!validIndex(pos)) return;
  if (shiftHeld(m.modifiers) && multiSelect && current >= 0) {
    // An anchor left past the items by deletions is taken as the last item.
    const std::int64_t a = std::clamp<std::int64_t>(anchor, 0, count() - 1);
    // The anchor stays put, so further Shift-clicks pivot on it: anchor 5 and a press on 2 select
    // 2 to 5.
    std::fill(flags.begin(), flags.end(), false);
    for (std::int64_t i = std::min(a, pos); i <= std::max(a, pos); ++i) {
      flags[static_cast<std::size_t>(i)] = true;
    }
    current = pos;
  } else if (ctrlHeld(m.modifiers) && multiSelect) {
    flags[static_cast<std::size_t>(pos)] = !flags[static_cast<std::size_t>(pos)];
    current = pos;
    anchor = pos;
  } else {
    selectItem(pos, false);
    anchor = pos;
  }
  emitItem(pos);
}

bool ListBox::onKey(KeyInput k) {
  const std::int64_t n = count();
  if (n == 0) return false;
  const std::int64_t v = listVisibleCount();
  const std::int64_t cur = current;
  std::int64_t target;
  if (rowKeyTarget(k.key, cur, n, v, target)) {
    selectItem(target, shiftHeld(k.modifiers));
    ensureVisible();
    emitItem(target);
    return true;
  }
  switch (k.key) {
    case SDLK_SPACE:
      // Single selection still consumes Space but changes nothing.
      if (multiSelect && validIndex(cur)) {
        flags[static_cast<std::size_t>(cur)] = !flags[static_cast<std::size_t>(cur)];
        emitItem(cur);
      }
      return true;
    default: return false;
  }
}

bool ListBox::onWheel(double, double dy) {
  // A dy of 1 moves the list up three rows.
  topRow = clampedTop(topRow - saturatingInt(dy * 3), count(), listVisibleCount());
  return true;
}

}  // namespace kbgui
