/*
 * Shows a column of options as check boxes or switches and flips them by mouse or keyboard. The
 * state is a list of flags beside the options, plus a focus index: a left release or Space goes
 * through toggle, which reports Change, whereas setValueText writes the flags without an event.
 * Drawing and hit testing both take their row height from optionRowHeight, so a click lands on the
 * row that was painted. As text the state is one decimal number with a bit per option.
 */
#include "gui/controls/check_box.h"

#include <algorithm>
#include <cmath>

#include "gui/core/events.h"
#include "gui/core/number_text.h"
#include "gui/core/numeric.h"
#include "gui/sdl3.h"

namespace kbgui {

namespace {

// The mask holds options 0 to 63; the others read as clear.
constexpr std::size_t kMaskBits = 64;

std::string firstCaption(const std::vector<std::string>& options) {
  return options.empty() ? std::string() : options.front();
}

}  // namespace

// The base is initialised before the members, so firstCaption reads options_ before it is moved
// from.
CheckBox::CheckBox(std::vector<std::string> options_, std::vector<bool> checked_, bool switchStyle_)
    : Control(firstCaption(options_)),
      options(std::move(options_)),
      checked(std::move(checked_)),
      switchStyle(switchStyle_) {
  checked.resize(options.size(), false);
  focusable = true;
}

std::shared_ptr<CheckBox> newCheckBox(const std::string& text, bool on, bool switchStyle) {
  return std::make_shared<CheckBox>(std::vector<std::string>{text}, std::vector<bool>{on}, switchStyle);
}

std::shared_ptr<CheckBox> newCheckBox(const std::vector<std::string>& options, bool switchStyle) {
  return std::make_shared<CheckBox>(options, std::vector<bool>(options.size(), false), switchStyle);
}

std::string CheckBox::typeName() { return "Check Box"; }

// A lone option takes the control's full height, which centres its box vertically whatever that
// height is.
double CheckBox::optionRowHeight(const Theme& theme) const { return options.size() < 2 ? rect.h : theme.rowHeight; }

Rect CheckBox::optionRect(std::size_t i, const Theme& theme) const {
  const double rh = optionRowHeight(theme);
  return {rect.x, rect.y + static_cast<double>(i) * rh, rect.w, rh};
}

Rect CheckBox::boxRect(std::size_t i, const Theme& theme) const {
  const Rect o = optionRect(i, theme);
  const double size = theme.checkSize;
  return {o.x + 3, o.y + (o.h - size) / 2, switchStyle ? 2 * size : size, size};
}

Size CheckBox::preferredSize(Drawing& d, const Theme& theme) {
  double widest = 0;
  for (const std::string& o : options) widest = std::max(widest, d.textWidth(o));
  const double size = switchStyle ? 2 * theme.checkSize : theme.checkSize;
  const std::size_t n = options.size();
  const double h = n >= 2 ? static_cast<double>(n) * theme.rowHeight : theme.controlHeight;
  // The 16 is 3 left of the box, 8 between box and text, and 5 spare on the right.
  return {widest + size + 16, h};
}

// Call this before using focusIndex as an index; false means there is no option to act on.
bool CheckBox::clampFocus() {
  if (options.empty()) return false;
  focusIndex = std::clamp<std::int64_t>(focusIndex, 0, static_cast<std::int64_t>(options.size()) - 1);
  return true;
}

// i must be below options.size(); both callers clamp it first. The event counts from 1, so option
// 0 reports index 1.
void CheckBox::toggle(std::size_t i) {
  checked.resize(options.size(), false);  // the lengths agree; never read past them
  checked[i] = !checked[i];
  emit(this, {.kind = EventKind::Change,
              .index = static_cast<int>(std::min<std::size_t>(i + 1, INT32_MAX)),
              .text = options[i]});
}

void CheckBox::onMouse(const MouseInput& m) {
  if (m.action != MouseAction::Up || m.button != MouseButton::Left) return;
  if (!window || options.empty() || !containsPoint(rect, m.x, m.y)) return;
  const double row = std::floor((m.y - rect.y) / optionRowHeight(window->theme));
  const std::int64_t last = static_cast<std::int64_t>(options.size()) - 1;
  // With rows 24 high, a release 50 below the top gives row 2, the third option. The clamp sends a
  // release below the last row to the last option.
  focusIndex = std::clamp<std::int64_t>(saturatingInt64(row), 0, last);
  toggle(static_cast<std::size_t>(focusIndex));
}

bool CheckBox::onKey(KeyInput k) {
  switch (k.key) {
    case SDLK_UP:
      // Focus stops at either end instead of wrapping, and the key counts as handled even when
      // nothing moves.
      if (clampFocus()) focusIndex = std::max<std::int64_t>(focusIndex - 1, 0);
      return true;
    case SDLK_DOWN:
      if (clampFocus()) {
        focusIndex = std::min<std::int64_t>(focusIndex + 1, static_cast<std::int64_t>(options.size()) - 1);
      }
      return true;
    case SDLK_SPACE:
      if (clampFocus()) toggle(static_cast<std::size_t>(focusIndex));
      return true;
    default: return false;
  }
}

std::string CheckBox::valueText() {
  if (options.size() == 1) return !checked.empty() && checked[0] ? "1" : "0";
  std::uint64_t mask = 0;
  const std::size_t n = std::min({options.size(), checked.size(), kMaskBits});
  for (std::size_t i = 0; i < n; ++i) {
    // Options 0 and 2 checked give 1 + 4, written as "5".
    if (checked[i]) mask |= std::uint64_t(1) << i;
  }
  // As a signed 64-bit number: option 63 makes it negative.
  return std::to_string(static_cast<std::int64_t>(mask));
}

// A number is tried first and returned whole; the words set only bit 0, and any other text clears
// everything.
std::int64_t checkMaskOf(const std::string& s) {
  const std::string_view t = stripUnicodeSpace(s);
  std::int64_t mask = 0;
  if (readInteger(t, mask)) return mask;
  std::string lower(t);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "on" || lower == "true" || lower == "yes" ? 1 : 0;
}

void CheckBox::setValueText(const std::string& s) {
  const std::uint64_t mask = static_cast<std::uint64_t>(checkMaskOf(s));
  checked.resize(options.size(), false);
  for (std::size_t i = 0; i < checked.size(); ++i) {
    // The range test must come first, because shifting a 64-bit value by 64 or more is undefined.
    // A lone option looks at bit 0 only, so "2" clears it and "3" sets it.
    checked[i] = i < kMaskBits && ((mask >> i) & 1) != 0;
  }
}

void CheckBox::draw(Drawing& d, const Theme& theme) {
  const Color accent = accentColor ? *accentColor : theme.accent;
  const bool dimmed = isGrayed(*this);
  // clampFocus runs only while focused, and an empty list yields no focus ring.
  const bool hasFocus = focused && clampFocus();
  const Color ink = textColor(*this, theme);
  // The loop indexes both lists, so the shorter one bounds it.
  const std::size_t n = std::min(options.size(), checked.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Rect box = boxRect(i, theme);
    const Rect o = optionRect(i, theme);
    if (d.isClippedOut(o)) continue;
    const bool on = checked[i];
    const double half = box.h / 2;
    if (switchStyle) {
      if (on) {
        // Ringed with the outline: the accent alone can be near the shade
        // of a dark frame.
        d.fillRoundRect(box, dimmed ? theme.disabled : theme.outline, half);
        d.fillRoundRect(shrink(box, 1), dimmed ? theme.disabled : accent, half - 1);
        d.fillCircle(box.x + box.w - half, box.y + half, half - 3, theme.onAccent);
      } else {
        const Color track = dimmed ? theme.disabled : theme.secondary;
        d.fillRoundRect(box, track, half);
        d.fillRoundRect(shrink(box, 1), theme.field, half - 1);
        // The knob sits at the left end when off and the right end when on; with half at 8 its
        // radius is 4 here and 5 there.
        d.fillCircle(box.x + half, box.y + half, half - 4, track);
      }
    } else if (on) {
      d.fillRoundRect(box, dimmed ? theme.disabled : accent, theme.smallRadius);
      d.drawCheckMark(shrink(box, 0.12 * box.w), theme.onAccent, 2);
    } else {
      Color ring = theme.platform == Platform::Windows ? theme.secondary : theme.outline;
      if (dimmed) ring = theme.disabled;
      d.fillRoundRect(box, ring, theme.smallRadius);
      d.fillRoundRect(shrink(box, 1), hovered && !dimmed ? theme.hover : theme.field,
                      std::max(theme.smallRadius - 1, 0.0));
    }
    const double textX = box.x + box.w + 8;
    d.textIn({textX, o.y, std::max(o.x + o.w - textX, 0.0), o.h}, options[i], ink, TextAlign::Left, 0);
    if (hasFocus && static_cast<std::int64_t>(i) == focusIndex) {
      d.drawFocus(theme, box, switchStyle ? half : theme.smallRadius);
    }
  }
}

}  // namespace kbgui
