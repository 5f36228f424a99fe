// Cell: a titled, rounded group box; its children sit below the title.
#pragma once

#include <memory>
#include <string>

#include "gui/core/control.h"

namespace kbgui {

// Invariant: the title is the control's text; an empty title takes no room.
class Cell : public Supercontrol {
 public:
  Cell(LayoutKind layout, const std::string& title, int columns);

  Rect contentArea(const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void draw(Drawing& d, const Theme& theme) override;
  std::string typeName() override;
};

std::shared_ptr<Cell> newCell(LayoutKind layout, const std::string& title, int columns);

}  // namespace kbgui
