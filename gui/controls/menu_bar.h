// Menu bar: a strip of menu titles, normally docked at the top of a window.
// A left press on a title opens its items as a popup list under it; the
// chosen item is reported as Selection with its 1-based position and the
// text "title<TAB>item". Menus and items only grow (addMenuPath); the bar
// takes no focus and binds no keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

struct MenuEntry {
  std::string title;               // compared byte for byte
  std::vector<std::string> items;  // "-" is a separator row
};

// Invariant: titles are unique (only addMenuPath adds menus). `openIndex`
// is the menu opened last, -1 at creation, and is not reset when the popup
// closes: onPopupChoice checks it before use.
class Menu : public Control {
 public:
  Menu();

  std::vector<MenuEntry> menus;
  std::int64_t openIndex = -1;
  std::int64_t hoverIndex = -1;

  // The first part of the tab-separated path names the menu (made when
  // missing); further parts, joined by one blank, make one item.
  void addMenuPath(const std::string& path);
  std::vector<Rect> menuRects(Drawing& d) const;
  void openMenu(std::int64_t index);

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  std::string typeName() override;
  void onPopupChoice(int index, const std::string& text) override;
};

std::shared_ptr<Menu> newMenuBar();

}  // namespace kbgui
