// Toolbar: a horizontal strip of small controls (4 px margin and spacing)
// on the theme's header colour, with a line along its bottom.
#pragma once

#include <memory>

#include "gui/core/control.h"

namespace kbgui {

class Toolbar : public Supercontrol {
 public:
  Toolbar();

  void draw(Drawing& d, const Theme& theme) override;
  std::string typeName() override;
};

std::shared_ptr<Toolbar> newToolbar();

}  // namespace kbgui
