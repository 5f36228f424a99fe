// Tab: a tabbed container. Its children are the pages, one shown at a time
// under a strip of headers that the user clicks or walks with Left and
// Right. A page's grayed flag disables its header.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

// Invariant: none on `active` against the page count: a page removed by
// the API can leave it past the last page, so every use of children[active]
// checks the range first (then no page is shown).
class Tab : public Supercontrol {
 public:
  Tab();

  int hoverTab = -1;  // header under the pointer; -1 none

  int pageCount() const { return static_cast<int>(children.size()); }
  // The page at i, or nil when i is out of range.
  Control* page(int i) const;

  Rect contentArea(const Theme& theme) override;
  bool childShown(int i) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void draw(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  std::string valueText() override;
  // An integer n selects page n (clamped to the pages); no event.
  void setValueText(const std::string& s) override;
  std::string typeName() override;

 private:
  // Makes page i active and reports it.
  void switchTo(int i);
};

std::shared_ptr<Tab> newTab();

// Adds a page (a container of the layout, margin 0) titled `title` and
// gives it back; takes the GUI lock through addChild.
std::shared_ptr<Supercontrol> addPage(const std::shared_ptr<Tab>& tab, const std::string& title, LayoutKind layout,
                                      int columns);

// The height of the header strip: the theme's control height + 8.
double tabHeaderHeight(const Theme& theme);

// One header rectangle per page, hidden pages counted, in page order.
std::vector<Rect> tabRects(const Tab& tab, Drawing& d, const Theme& theme);

}  // namespace kbgui
