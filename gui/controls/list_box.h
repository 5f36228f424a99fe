// List Box: a framed list of text items with its own scrolling, single or
// multiple selection (Shift ranges, Ctrl toggles) and a draggable scroll
// track. A press or a navigation key reports Selection with the 1-based
// item and its text.
#pragma once

#include <memory>

#include "gui/controls/list_base.h"

namespace kbgui {

// Invariant (besides ListBase's): `topRow` is wherever the wheel, the
// track or ensureVisible left it, which may lie past the items after
// deletions; drawing and hit tests cope. `anchor` may name no item after
// deletions: a Shift-click clamps it into the list first.
class ListBox : public ListBase {
 public:
  ListBox(const std::vector<std::string>& items, bool multiSelect);

  std::int64_t topRow = 0;
  bool dragging = false;
  std::int64_t anchor = 0;

  std::int64_t listVisibleCount() const;
  Rect barArea() const;
  Rect rowRect(std::int64_t i) const;
  void ensureVisible();

  std::string typeName() override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void draw(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  bool onWheel(double dx, double dy) override;

 private:
  double rowHeight() const;
  void emitItem(std::int64_t i);
  void scrollToBar(double y);
};

std::shared_ptr<ListBox> newListBox(const std::vector<std::string>& items, bool multiSelect);

}  // namespace kbgui
