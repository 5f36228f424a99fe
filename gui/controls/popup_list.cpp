/*
 * Shows a floating list of text rows and reports the one picked. openPopupList measures the texts,
 * finds a place inside the window and hands a new PopupList to openPopup; from then on input moves
 * `highlighted` and `top`, which draw reads back. indexAt and rowRect use the same inset, row
 * height and `top`, so a pointer position and a painted row agree. A mouse release and a
 * confirming key both end in choose.
 */
#include "gui/controls/popup_list.h"

#include <algorithm>
#include <cmath>

#include "gui/core/numeric.h"
#include "gui/core/tree.h"

namespace kbgui {

namespace {

constexpr int kMaxShownRows = 12;
constexpr double kInset = 4;

bool isSeparator(const std::string& s) { return s == "-"; }

}  // namespace

PopupList::PopupList(std::vector<std::string> items_, std::shared_ptr<Control> owner_, int highlighted_, int top_)
    : Control(std::string()),
      items(std::move(items_)),
      owner(std::move(owner_)),
      highlighted(highlighted_),
      top(top_) {}

// Falls back to 1 without a window or with a row height that is not positive, because visibleCount
// and indexAt divide by the result.
double PopupList::rowHeight() const {
  const double r = window ? window->theme.rowHeight : 0;
  return r > 0 ? r : 1;
}

int PopupList::visibleCount() const { return std::max(1, saturatingInt((rect.h - 2 * kInset) / rowHeight())); }

// With rect.y 100, rows of 20 and top 3, y = 150 gives floor(46 / 20) = 2 and so entry 5. Floor
// matters above the first row: y = 95 gives -0.45, which truncation would turn into row 0.
int PopupList::indexAt(double y) const {
  const double row = std::floor((y - rect.y - kInset) / rowHeight());
  // Written as a negation so that NaN is rejected too, before the conversion to an integer.
  if (!(row >= 0)) return -1;
  const std::int64_t i = saturatingInt64(row) + top;
  return i < static_cast<std::int64_t>(items.size()) ? static_cast<int>(i) : -1;
}

Rect PopupList::rowRect(int i) const {
  const double r = rowHeight();
  return {rect.x + kInset, rect.y + kInset + (i - top) * r, rect.w - 2 * kInset, r};
}

void PopupList::choose(int index) {
  // The range test must come first, since `highlighted` arrives here unchecked from onKey and may
  // be -1.
  if (index < 0 || index >= static_cast<int>(items.size()) || isSeparator(items[index])) return;
  // Closing drops the window's reference to us: hold our own until the
  // owner has been told.
  std::shared_ptr<Control> self = shared_from_this();
  std::string chosen = items[index];
  std::shared_ptr<Control> to = owner;
  closePopup(window);
  if (to) to->onPopupChoice(index, chosen);
}

void PopupList::draw(Drawing& d, const Theme& theme) {
  const double r = theme.rowHeight;
  d.shadow(rect, theme.shadow, theme.radius);
  // The border is a full rounded rectangle; the face, 1 px smaller on each side, covers all but
  // its rim.
  d.fillRoundRect(rect, theme.border, theme.radius);
  const Rect inner = shrink(rect, 1);
  d.fillRoundRect(inner, theme.platform == Platform::MacOS ? theme.field : theme.face, std::max(theme.radius - 1, 0.0));
  d.pushClip(inner);
  const int count = static_cast<int>(items.size());
  // Summed in 64 bits so that a huge `top` cannot overflow; the loop's start at 0 or above keeps a
  // negative one from indexing before the list.
  const int end = std::min<std::int64_t>(count, std::int64_t(top) + visibleCount());
  for (int i = std::max(top, 0); i < end; ++i) {
    const Rect row = rowRect(i);
    if (isSeparator(items[i])) {
      d.fillRect({row.x + 4, row.y + r / 2, row.w - 8, 1}, theme.border);
      continue;
    }
    Color col = theme.text;
    if (i == highlighted) {
      if (theme.selectionStyle == SelectionStyle::Blended) {
        d.fillRoundRect(row, theme.accent, 4);
        col = theme.onAccent;
      } else {
        d.fillRoundRect(row, theme.hover, 4);
      }
    }
    d.textIn(row, items[i], col, TextAlign::Left, 10);
  }
  // The indicator's strip reaches the popup's outer edge, 1 px beyond the clip, so the clip has to
  // go first.
  d.popClip();
  drawScrollIndicator(d, theme, {rect.x + rect.w - 8, rect.y + kInset, 8, rect.h - 2 * kInset}, count, visibleCount(),
                      top);
}

// The choice falls on the release, whatever the button. Moving off the rows stores -1 and so
// clears the highlight.
void PopupList::onMouse(const MouseInput& m) {
  switch (m.action) {
    case MouseAction::Down: break;
    case MouseAction::Up: choose(indexAt(m.y)); break;
    case MouseAction::Move: highlighted = indexAt(m.y); break;
  }
}

bool PopupList::onKey(KeyInput k) {
  const int count = static_cast<int>(items.size());
  if (count == 0) return false;
  if (k.key == SDLK_RETURN || k.key == SDLK_KP_ENTER || k.key == SDLK_SPACE) {
    choose(highlighted);
    return true;
  }
  if (k.key != SDLK_DOWN && k.key != SDLK_UP) return false;
  const int step = k.key == SDLK_DOWN ? 1 : -1;
  // A stale highlight outside the list counts as none.
  int h = (highlighted >= 0 && highlighted < count) ? highlighted : -1;
  // At most `count` steps, so a list of separators alone still ends. Adding count before the
  // second % keeps the index positive: Up from 0 in a list of 5 gives (-1 + 5) % 5 = 4.
  for (int n = 0; n < count; ++n) {
    h = ((h + step) % count + count) % count;
    if (!isSeparator(items[h])) break;
  }
  highlighted = h;
  const int vis = visibleCount();
  // Scrolls just far enough to show the highlight: with 12 visible rows and top 0, moving to entry
  // 12 makes top 1.
  if (highlighted < top) top = highlighted;
  if (highlighted >= top + vis) top = highlighted - vis + 1;
  return true;
}

bool PopupList::onWheel(double, double dy) {
  const int count = static_cast<int>(items.size());
  const std::int64_t most = std::max(0, count - visibleCount());
  // Three rows for each unit of dy, positive towards the start: from top 5, dy 1 leads to 2. The
  // 64-bit difference is clamped before it is narrowed.
  const std::int64_t t = std::int64_t(top) - saturatingInt(dy * 3);
  top = static_cast<int>(std::clamp<std::int64_t>(t, 0, most));
  return true;
}

void openPopupList(const std::shared_ptr<Control>& owner, const std::vector<std::string>& items, int selected, double x,
                   double y, double minWidth) {
  if (!owner || items.empty()) return;
  const std::shared_ptr<Window> w = owner->window;
  if (!w) return;
  const Theme theme = w->theme;
  double width = minWidth;
  for (const std::string& s : items) {
    const double tw = w->drawing ? w->drawing->textWidth(s) : 16.0 * static_cast<double>(s.size());
    width = std::max(width, tw + 36);
  }
  const int shown = std::min<int>(static_cast<int>(std::min<std::size_t>(items.size(), 1u << 30)), kMaxShownRows);
  // The extra 8 is the inset above and below the rows, so visibleCount finds room for `shown` rows
  // again.
  const double height = shown * theme.rowHeight + 8;
  double top = y;
  // For a window 600 high, y 500, height 248 and controls 30 high, 748 passes the bottom and top
  // becomes 500 - 248 - 30 - 4 = 218.
  if (y + height > w->height) top = std::max(0.0, y - height - theme.controlHeight - 4);
  // Puts a selection further down on the last shown row: selected 20 with 12 rows starts at 9.
  const int firstRow = selected >= shown ? selected - shown + 1 : 0;
  auto popup = std::make_shared<PopupList>(items, owner, selected, firstRow);
  // The outer max wins for a popup wider than the window, which then starts at the left edge.
  const double left = std::max(0.0, std::min(x, w->width - width));
  openPopup(w, popup, {left, top, width, height});
}

// The pointer does not own the popup, so use it only while the window still holds the popup.
PopupList* openPopupOf(const Control& owner) {
  if (!owner.window || !owner.window->popup) return nullptr;
  auto* p = dynamic_cast<PopupList*>(owner.window->popup.get());
  return (p && p->owner.get() == &owner) ? p : nullptr;
}

}  // namespace kbgui
