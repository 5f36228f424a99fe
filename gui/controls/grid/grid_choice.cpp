/*
 * Lets a combo cell's popup report to a small go-between control instead of the grid. It holds the
 * grid weakly, so an open list does not keep the grid alive.
 */
#include "gui/controls/grid/grid_choice.h"

#include "gui/controls/popup_list.h"

namespace kbgui {

GridChoiceOwner::GridChoiceOwner(const std::shared_ptr<Grid>& g) : Control(std::string()), grid(g) {
  window = g->window;
}

std::string GridChoiceOwner::typeName() { return "Grid Choice"; }

void GridChoiceOwner::onPopupChoice(int, const std::string& text) {
  const std::shared_ptr<Grid> g = grid.lock();
  if (!g || !g->choiceOpen) return;
  // Cleared before the store, so a second call for the same list changes nothing.
  g->choiceOpen = false;
  changeCell(*g, g->editRow, g->editCol, text);
}

void openChoiceList(Grid& g, const std::vector<std::string>& choices, int selected, const Rect& r) {
  auto owner = std::make_shared<GridChoiceOwner>(std::static_pointer_cast<Grid>(g.shared_from_this()));
  openPopupList(owner, choices, selected, r.x, r.y + r.h, r.w);
}

// Compares the popup owner's grid by address; an expired one gives null and never matches.
bool choiceListOpen(const Grid& g) {
  if (!g.window || !g.window->popup) return false;
  const auto* p = dynamic_cast<const PopupList*>(g.window->popup.get());
  if (!p) return false;
  const auto* o = dynamic_cast<const GridChoiceOwner*>(p->owner.get());
  return o && o->grid.lock().get() == &g;
}

}  // namespace kbgui
