/*
 * Lets one option of a group be picked by a click or the arrow keys. radioRect supplies the
 * geometry to both draw and onMouse, so the area that reacts is the area that was painted. Both
 * input paths ask optionEnabled before they call choose, which stores the index and emits the
 * event. Indexes count from 0 inside, but from 1 in events and in the value text.
 */
#include "gui/controls/radio_button.h"

#include <algorithm>
#include <limits>

#include "gui/core/events.h"
#include "gui/core/number_text.h"
#include "gui/sdl3.h"

namespace kbgui {

// The base class is initialised before the members, so the first caption is copied while options_
// is still full; the move comes afterwards.
RadioButton::RadioButton(std::vector<std::string> options_, std::int64_t selected_, bool horizontal_)
    : Control(options_.empty() ? std::string() : options_.front()),
      options(std::move(options_)),
      selected(selected_),
      horizontal(horizontal_) {
  focusable = true;
}

std::shared_ptr<RadioButton> newRadioButton(const std::vector<std::string>& options, std::int64_t selected,
                                            bool horizontal) {
  return std::make_shared<RadioButton>(options, selected, horizontal);
}

std::string RadioButton::typeName() { return "Radio Button"; }

// The signed range check precedes the cast, which would turn a negative index into a huge one.
bool RadioButton::optionEnabled(std::int64_t i) const {
  if (i < 0 || i >= static_cast<std::int64_t>(options.size())) return false;
  const auto k = static_cast<std::size_t>(i);
  return k >= disabled.size() || !disabled[k];
}

// A lone option takes the control's whole height, so a click anywhere in its height hits it.
double RadioButton::optionRowHeight(const Theme& theme) const { return options.size() < 2 ? rect.h : theme.rowHeight; }

// Side by side, each column starts where the widths before it end: with checkSize 18 and captions
// 40 and 60 wide, option 0 covers 0 to 82 and option 1 covers 82 to 184. The caller must pass a
// valid i, as options[i] is read unchecked.
Rect RadioButton::radioRect(std::size_t i, Drawing& d, const Theme& theme) const {
  const double size = theme.checkSize;
  if (!horizontal) {
    const double rh = optionRowHeight(theme);
    return {rect.x, rect.y + static_cast<double>(i) * rh, rect.w, rh};
  }
  double x = rect.x;
  for (std::size_t k = 0; k < i; ++k) x += d.textWidth(options[k]) + size + 24;
  return {x, rect.y, d.textWidth(options[i]) + size + 24, rect.h};
}

Size RadioButton::preferredSize(Drawing& d, const Theme& theme) {
  const double size = theme.checkSize;
  if (horizontal) {
    double w = 0;
    // The same sum as in radioRect; change both together, or the last column no longer ends at the
    // preferred width.
    for (const std::string& o : options) w += d.textWidth(o) + size + 24;
    return {w, theme.controlHeight};
  }
  double widest = 0;
  for (const std::string& o : options) widest = std::max(widest, d.textWidth(o));
  return {widest + size + 16, std::max(theme.controlHeight, static_cast<double>(options.size()) * theme.rowHeight)};
}

// Needs an i inside the list, which the callers ensure through optionEnabled. `selected` is set
// before the event goes out, so a handler reads the new choice.
void RadioButton::choose(std::int64_t i) {
  selected = i;
  emit(this,
       {.kind = EventKind::Change, .index = static_cast<int>(i + 1), .text = options[static_cast<std::size_t>(i)]});
}

void RadioButton::onMouse(const MouseInput& m) {
  if (m.action != MouseAction::Up || m.button != MouseButton::Left) return;
  // Without a drawing the captions cannot be measured, so side-by-side options could not be
  // hit-tested.
  if (!window || !window->drawing) return;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (!containsPoint(radioRect(i, *window->drawing, window->theme), m.x, m.y)) continue;
    const auto k = static_cast<std::int64_t>(i);
    // A click on a disabled or already selected option sends no event, yet still ends the search.
    if (optionEnabled(k) && k != selected) choose(k);
    return;
  }
}

bool RadioButton::onKey(KeyInput k) {
  const std::int64_t n = static_cast<std::int64_t>(options.size());
  switch (k.key) {
    case SDLK_LEFT:
    case SDLK_UP: {
      // From the option before `selected`, which may lie anywhere.
      const std::int64_t from = selected <= 0 ? -1 : std::min(selected - 1, n - 1);
      for (std::int64_t i = from; i >= 0; --i) {
        if (optionEnabled(i)) {
          choose(i);
          break;
        }
      }
      return true;
    }
    case SDLK_RIGHT:
    case SDLK_DOWN: {
      // Adding 1 to the largest value would overflow. A negative `selected` is raised to 0 by the
      // loop's start.
      const std::int64_t next = selected == std::numeric_limits<std::int64_t>::max() ? selected : selected + 1;
      for (std::int64_t i = std::max<std::int64_t>(next, 0); i < n; ++i) {
        if (optionEnabled(i)) {
          choose(i);
          break;
        }
      }
      return true;
    }
    default: return false;
  }
}

std::string RadioButton::valueText() {
  const std::int64_t n = static_cast<std::int64_t>(options.size());
  // A stored value outside the options selects none of them.
  return std::to_string(selected >= 0 && selected < n ? selected + 1 : 0);
}

// With 4 options, "3" stores 2, "0" stores -1 and "9" stores 3; with none, a positive number
// stores -1 too. Disabled options are not skipped and no event is sent.
void RadioButton::setValueText(const std::string& s) {
  std::int64_t k = 0;
  if (!readInteger(stripUnicodeSpace(s), k)) return;
  const std::int64_t n = static_cast<std::int64_t>(options.size());
  selected = k <= 0 ? -1 : std::min(k - 1, n - 1);
}

void RadioButton::draw(Drawing& d, const Theme& theme) {
  const Color accent = accentColor ? *accentColor : theme.accent;
  const double size = theme.checkSize;
  const double half = size / 2;
  // With nothing selected, the focus ring goes to the first option, so the focus stays visible.
  const std::int64_t ringAt = std::max<std::int64_t>(selected, 0);
  for (std::size_t i = 0; i < options.size(); ++i) {
    const auto k = static_cast<std::int64_t>(i);
    const Rect rr = radioRect(i, d, theme);
    if (d.isClippedOut(rr)) continue;
    const bool dimmed = isGrayed(*this) || !optionEnabled(k);
    const double cx = rr.x + 3 + half, cy = rr.y + rr.h / 2;
    if (k == selected) {
      d.fillCircle(cx, cy, half, dimmed ? theme.disabled : accent);
      d.fillCircle(cx, cy, 0.22 * size, theme.onAccent);
    } else {
      Color ring = theme.platform == Platform::Windows ? theme.secondary : theme.outline;
      if (dimmed) ring = theme.disabled;
      d.fillCircle(cx, cy, half, ring);
      // Covers all but a 1 px ring of the circle below it.
      d.fillCircle(cx, cy, half - 1, dimmed ? theme.window : theme.field);
    }
    // The circle spans 3 to size + 3, so the caption starts 8 px after it.
    d.textIn({rr.x + size + 11, rr.y, std::max(rr.w - size - 11, 0.0), rr.h}, options[i],
             dimmed ? theme.disabled : textColor(*this, theme), TextAlign::Left, 0);
    if (focused && k == ringAt) d.drawFocus(theme, {cx - half, cy - half, size, size}, half);
  }
}

}  // namespace kbgui
