// Kanban: a board of lists side by side, each a title over a stack of text
// cards. A press on a card selects it (Selection); dragging it with the left
// button moves it within its list or to another one, with a ghost of the
// card under the pointer, and the drop is reported as Change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

// One column: its title and its cards, top to bottom (a card may hold line
// feeds; its first two lines are shown).
struct KanbanList {
  std::string title;
  std::vector<std::string> cards;
};

// The numbers of the layout, from the control's width and the row height.
struct KanbanGeometry {
  double columnWidth = 0;
  double gap = 8;
  double headerHeight = 0;
  double cardHeight = 0;
};

// Invariant: none on the indexes. The selection and the drag are pairs of
// indexes, not references, and the program may change `lists` between two
// inputs: every use checks them against the lists first (a stale pair draws
// nothing as selected and moves nothing).
class Kanban : public Control {
 public:
  Kanban();

  std::vector<KanbanList> lists;
  std::int64_t selectedList = -1;
  std::int64_t selectedCard = -1;
  bool pressed = false;   // the left button went down on a card, not yet up
  bool dragging = false;  // the pointer moved since that press
  std::int64_t dragList = -1;
  std::int64_t dragCard = -1;

  void draw(Drawing& d, const Theme& theme) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  std::string typeName() override;

  // The card's text when (list, card) names one, else nullptr.
  const std::string* cardText(std::int64_t list, std::int64_t card) const;
};

std::shared_ptr<Kanban> newKanban();

KanbanGeometry kanbanGeometry(const Kanban& board, const Theme& theme);
Rect columnRect(const Kanban& board, const Theme& theme, std::int64_t list);
Rect cardRect(const Kanban& board, const Theme& theme, std::int64_t list, std::int64_t card);
// (list, card) of the first card containing the point, (-1, -1) for none.
std::pair<std::int64_t, std::int64_t> cardAt(const Kanban& board, const Theme& theme, double x, double y);
std::int64_t columnAt(const Kanban& board, const Theme& theme, double x, double y);
// Moves card b of list a to place p of list t (p < 0: the end); the moved
// card becomes the selection. False, and nothing changes, when a, b or t
// names nothing.
bool moveCard(Kanban& board, std::int64_t a, std::int64_t b, std::int64_t t, std::int64_t p);

}  // namespace kbgui
