/*
 * Keeps items, flags and the current index in step while scripts edit the list, and holds the row
 * painting and key movement shared by list-like controls. Each edit changes both vectors at the
 * same position, then corrects `current`.
 */
#include "gui/controls/list_base.h"

#include <algorithm>
#include <cstdint>

#include "base/kb_assert.h"
#include "gui/core/number_text.h"

namespace kbgui {

ListBase::ListBase(const std::vector<std::string>& items_, bool multiSelect_)
    : Control(std::string()), multiSelect(multiSelect_) {
  for (const std::string& s : items_) addItem(s);
}

std::int64_t ListBase::firstSelected() const {
  KB_ASSERT(flags.size() == items.size());
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (flags[i]) return static_cast<std::int64_t>(i);
  }
  return -1;
}

void ListBase::selectItem(std::int64_t index, bool extend) {
  if (!(extend && multiSelect)) std::fill(flags.begin(), flags.end(), false);
  if (validIndex(index)) flags[static_cast<std::size_t>(index)] = true;
  current = index;
}

std::int64_t ListBase::addItem(const std::string& text) {
  items.push_back(text);
  flags.push_back(false);
  KB_ASSERT(flags.size() == items.size());
  return count();
}

void ListBase::insertItem(std::int64_t index, const std::string& text) {
  const std::int64_t p = std::clamp<std::int64_t>(index, 0, count());
  items.insert(items.begin() + p, text);
  flags.insert(flags.begin() + p, false);
  KB_ASSERT(flags.size() == items.size());
  // Inserting at 2 while item 2 is current pushes that item to 3. A current of -1 is below p and
  // stays.
  if (current >= p) ++current;
}

void ListBase::deleteItem(std::int64_t index) {
  if (!validIndex(index)) return;
  items.erase(items.begin() + index);
  flags.erase(flags.begin() + index);
  KB_ASSERT(flags.size() == items.size());
  if (index == current) {
    // The item that followed takes over the index. Deleting the last of three gives min(2, 1) = 1,
    // and deleting the only item gives -1.
    current = std::min(index, count() - 1);
  } else if (index < current) {
    --current;
  }
}

void ListBase::clearItems() {
  items.clear();
  flags.clear();
  current = -1;
}

std::string ListBase::valueText() { return std::to_string(firstSelected() + 1); }

void ListBase::setValueText(const std::string& s) {
  std::int64_t n = 0;
  // A number is tried first, so "2" selects the second item even if another item's text is "2".
  // "0" becomes index -1, which clears the selection and matches what valueText returns for none.
  if (readInteger(stripAsciiBlanks(s), n)) {
    // n - 1 cannot overflow from the int64 minimum: that index is outside
    // the list all the same.
    selectItem(n == INT64_MIN ? -2 : n - 1, false);
    return;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == s) {
      selectItem(static_cast<std::int64_t>(i), false);
      return;
    }
  }
}

Color drawSelectedRow(Drawing& d, const Theme& theme, const Control& c, const Rect& r) {
  Color fill = theme.selection;
  if (theme.selectionStyle == SelectionStyle::Blended && theme.platform == Platform::MacOS && !c.focused) {
    fill = mix(theme.selection, theme.border, 0.6);
  }
  d.fillRoundRect(r, fill, 4);
  return theme.selectionText;
}

// `target` is written only when the result is true.
bool rowKeyTarget(std::uint32_t key, std::int64_t cur, std::int64_t n, std::int64_t visible, std::int64_t& target) {
  switch (key) {
    case SDLK_HOME: target = 0; break;
    case SDLK_END: target = n - 1; break;
    case SDLK_PAGEUP: target = std::max<std::int64_t>(0, cur - visible); break;
    case SDLK_PAGEDOWN: target = std::min(n - 1, cur + visible); break;
    case SDLK_UP: target = std::max<std::int64_t>(0, cur - 1); break;
    case SDLK_DOWN: target = std::min(n - 1, cur + 1); break;
    default: return false;
  }
  // Catches a start outside the rows: from row 99 of 3, Up gives 98 and is brought to 2; from -5,
  // Down gives -4 and is brought to 0. With n at 0 the bounds would be reversed, which std::clamp
  // does not allow.
  target = std::clamp<std::int64_t>(target, 0, n - 1);
  return true;
}

}  // namespace kbgui
