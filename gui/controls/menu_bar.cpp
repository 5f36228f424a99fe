/*
 * Lays menu titles side by side in a strip and opens a popup list under the one pressed. Drawing
 * and mouse handling both get their boxes from menuRects, so what is lit is what is hit. A press
 * stores the menu's index before opening the popup, and the later choice callback uses that index
 * to name the menu in the event it emits.
 */
#include "gui/controls/menu_bar.h"

#include <algorithm>

#include "base/kb_assert.h"
#include "gui/controls/popup_list.h"
#include "gui/controls/tree_view.h"
#include "gui/core/events.h"

namespace kbgui {

Menu::Menu() : Control(std::string()) { dock = DockSide::DockTop; }

std::shared_ptr<Menu> newMenuBar() { return std::make_shared<Menu>(); }

std::string Menu::typeName() { return "Menu"; }

void Menu::addMenuPath(const std::string& path) {
  std::vector<std::string> parts = splitTabs(path);
  MenuEntry* entry = nullptr;
  for (MenuEntry& e : menus) {
    if (e.title == parts[0]) entry = &e;
  }
  if (!entry) {
    menus.push_back({parts[0], {}});
    // Taken after the push_back, which may move the whole vector and would invalidate an earlier
    // pointer.
    entry = &menus.back();
  }
  KB_ASSERT(std::count_if(menus.begin(), menus.end(), [&](const MenuEntry& e) { return e.title == parts[0]; }) == 1);
  // A path without a tab only makes sure that the menu exists.
  if (parts.size() < 2) return;
  std::string item = parts[1];
  for (std::size_t i = 2; i < parts.size(); ++i) item += " " + parts[i];
  entry->items.push_back(std::move(item));
}

std::vector<Rect> Menu::menuRects(Drawing& d) const {
  std::vector<Rect> out;
  double x = rect.x + 4;
  for (const MenuEntry& e : menus) {
    // Boxes touch without gaps: a title 30 px wide takes 50 px, and the next box starts right
    // there.
    const double w = d.textWidth(e.title) + 20;
    out.push_back({x, rect.y + 2, w, rect.h - 4});
    x += w;
  }
  return out;
}

void Menu::openMenu(std::int64_t index) {
  openIndex = index;
  if (index < 0 || index >= static_cast<std::int64_t>(menus.size()) || !window || !window->drawing) {
    return;
  }
  const Rect r = menuRects(*window->drawing)[static_cast<std::size_t>(index)];
  // shared_from_this needs the bar to be owned by a shared_ptr, as newMenuBar arranges.
  openPopupList(shared_from_this(), menus[static_cast<std::size_t>(index)].items, -1, r.x, r.y + r.h + 2, 180);
}

Size Menu::preferredSize(Drawing&, const Theme& theme) { return {200, theme.rowHeight + 6}; }

void Menu::draw(Drawing& d, const Theme& theme) {
  d.fillRect(rect, backgroundColor ? *backgroundColor : theme.header);
  d.fillRect({rect.x, rect.y + rect.h - 1, rect.w, 1}, theme.border);
  // Asks for the popup itself, because openIndex keeps its value after the popup closes.
  const bool open = openPopupOf(*this) != nullptr;
  // hoverIndex changes only on mouse events inside the handler, so a pointer that has left is
  // noticed here.
  if (!hovered) hoverIndex = -1;
  const std::vector<Rect> rects = menuRects(d);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const std::int64_t idx = static_cast<std::int64_t>(i);
    if (open && idx == openIndex) {
      d.fillRoundRect(rects[i], theme.pressed, theme.radius);
    } else if (idx == hoverIndex) {
      d.fillRoundRect(rects[i], theme.hover, theme.radius);
    }
    d.textIn(rects[i], menus[i].title, textColor(*this, theme), TextAlign::Center, 0);
  }
}

void Menu::onMouse(const MouseInput& m) {
  if (!window || !window->drawing) return;
  const std::vector<Rect> rects = menuRects(*window->drawing);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (!containsPoint(rects[i], m.x, m.y)) continue;
    const std::int64_t idx = static_cast<std::int64_t>(i);
    if (m.action == MouseAction::Down && m.button == MouseButton::Left) {
      openMenu(idx);
    } else if (m.action == MouseAction::Move) {
      hoverIndex = idx;
    }
    return;
  }
  hoverIndex = -1;
}

void Menu::onPopupChoice(int index, const std::string& text) {
  if (openIndex < 0 || openIndex >= static_cast<std::int64_t>(menus.size())) return;
  // The popup counts from 0 and the event from 1: the third item, "Save" in "File", gives index 3
  // and "File\tSave".
  emit(this, {.kind = EventKind::Selection,
              .index = index + 1,
              .text = menus[static_cast<std::size_t>(openIndex)].title + "\t" + text});
}

}  // namespace kbgui
