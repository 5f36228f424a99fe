/*
 * Turns mouse and keyboard input on the design canvas into edits of the form model. A press
 * selects a node and may begin a move or a resize, whose mode, press point and starting rectangle
 * are kept in the canvas. Each later pointer move computes from that starting state, either
 * writing properties to the node and its live control or showing a possible drop. The release
 * completes the gesture, reports the change and resets the mode. Reparenting, deletion and arrow
 * keys edit the model first, then rebuild the preview and emit the events.
 */
#include "studio/formdesigner/interaction.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/tab.h"
#include "gui/core/registry.h"
#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/preview.h"
#include "studio/formdesigner/snapping.h"

namespace varno::designer {

namespace {

// A press becomes a move once the pointer has travelled this far (|dx| + |dy|).
constexpr double kMoveThreshold = 4;
constexpr double kMinWidth = 12;
constexpr double kMinHeight = 8;

constexpr std::uint32_t kKeyBackspace = 8;
constexpr std::uint32_t kKeyDelete = 127;
constexpr std::uint32_t kKeyEscape = 27;
constexpr std::uint32_t kKeyRight = 1073741903;
constexpr std::uint32_t kKeyLeft = 1073741904;
constexpr std::uint32_t kKeyDown = 1073741905;
constexpr std::uint32_t kKeyUp = 1073741906;
constexpr std::uint16_t kShiftMask = 0x0001 | 0x0002;

// Handles are numbered clockwise from the top left corner: 0, 2, 4 and 6 are corners, 1 the top
// edge, 3 the right, 5 the bottom and 7 the left.
bool movesLeft(std::int64_t h) { return h == 0 || h == 6 || h == 7; }
bool movesRight(std::int64_t h) { return h == 2 || h == 3 || h == 4; }
bool movesTop(std::int64_t h) { return h == 0 || h == 1 || h == 2; }
bool movesBottom(std::int64_t h) { return h == 4 || h == 5 || h == 6; }
bool changesWidth(std::int64_t h) { return h != 1 && h != 5; }
bool changesHeight(std::int64_t h) { return h != 3 && h != 7; }

FormNodeP parentOf(const FormNode& n) { return n.parent.lock(); }

// Compares by address and does nothing when the child is absent. Erasing drops the list's
// reference, so the caller must hold its own to go on using the node.
void removeChild(FormNode& parent, const FormNode* child) {
  auto& list = parent.children;
  auto it = std::find_if(list.begin(), list.end(), [&](const FormNodeP& k) { return k.get() == child; });
  if (it != list.end()) list.erase(it);
}

void pressDown(FormCanvas& c, const kbgui::MouseInput& m) {
  c.guides.clear();
  c.sizeLabel.clear();
  // Other buttons only change the selection and start no gesture.
  if (m.button != kbgui::MouseButton::Left) {
    select(c, nodeAt(c, m.x, m.y));
    return;
  }
  const std::int64_t h = handleAt(c, m.x, m.y);
  // Handles come before nodes. The root resizes only by its right edge, bottom right corner and
  // bottom edge; its other handles fall through to an ordinary press.
  if (h >= 0 && (c.selected != c.model->root || h == 3 || h == 4 || h == 5)) {
    c.mode = dmResize;
    c.handle = h;
    c.pressX = m.x;
    c.pressY = m.y;
    c.startRect = rectOf(c, c.selected.get());
    return;
  }
  FormNodeP n = nodeAt(c, m.x, m.y);
  if (!n) {
    select(c, nullptr);
    return;
  }
  if (!childKindOf(n->kind).empty()) {
    auto* tab = dynamic_cast<kbgui::Tab*>(ctlOf(c, n.get()));
    // The headers can only be measured with the window's drawing; without it the press selects the
    // node under the pointer as usual.
    if (tab && c.window && c.window->drawing) {
      const std::vector<Rect> heads = kbgui::tabRects(*tab, *c.window->drawing, c.window->theme);
      for (std::size_t i = 0; i < heads.size(); ++i) {
        if (!kbgui::containsPoint(heads[i], m.x, m.y) || i >= n->children.size()) continue;
        // The tab's value counts from 1: a press on the second header (i = 1) sets "2". Its page
        // is selected, and the return keeps a move from starting.
        tab->setValueText(std::to_string(i + 1));
        select(c, n->children[i]);
        kbgui::markDirty(&c);
        return;
      }
    }
  }
  select(c, n);
  // The root has no parent to move within, so a press on it only selects.
  if (n != c.model->root) {
    c.mode = dmMove;
    c.pressX = m.x;
    c.pressY = m.y;
    c.startRect = rectOf(c, n.get());
    c.moved = false;
  }
}

void dragMove(FormCanvas& c, const kbgui::MouseInput& m) {
  const double dx = m.x - c.pressX, dy = m.y - c.pressY;
  // Offsets of 2 and 1 add up to 3 and are still a click; 2 and 2 start the move. Once moved is
  // set, coming back near the press point does not cancel it.
  if (!c.moved && std::fabs(dx) + std::fabs(dy) < kMoveThreshold) return;
  c.moved = true;
  FormNode& s = *c.selected;
  Rect r{c.startRect.x + dx, c.startRect.y + dy, c.startRect.w, c.startRect.h};
  FormNodeP target = containerNodeAt(c, &s, madeByParent(s.kind), m.x, m.y);
  FormNodeP parent = parentOf(s);
  // Inside its own absolute container the node follows the pointer at once; anywhere else only a
  // drop is prepared and the tree stays as it is.
  if (target && target == parent && nodeLayout(*parent) == "absolue") {
    snapMove(c, s, r);
    const Rect P = contentOf(c, parent.get());
    // Positions are relative to the parent's content area: a left edge at 130 in a content
    // starting at 100 is stored as 30.
    const std::int64_t X = roundHalfAway(r.x - P.x), Y = roundHalfAway(r.y - P.y);
    setProp(s, "x", std::to_string(X));
    setProp(s, "y", std::to_string(Y));
    // The live control is moved directly, which saves a rebuild at every pointer move.
    if (kbgui::Control* ctl = ctlOf(c, &s)) {
      ctl->requestedX = double(X);
      ctl->requestedY = double(Y);
    }
    c.sizeLabel = std::to_string(X) + ", " + std::to_string(Y);
    // Tells release that the position is already written and no drop is pending.
    c.dropOk = false;
    return;
  }
  c.guides.clear();
  c.sizeLabel.clear();
  computeDrop(c, s.kind, &s, m.x, m.y);
  // Centred on the pointer: a node 80 wide with the pointer at 200 starts at 160. finishMove takes
  // the new position from this rectangle.
  c.ghostRect = {m.x - c.startRect.w / 2, m.y - c.startRect.h / 2, c.startRect.w, c.startRect.h};
}

void dragResize(FormCanvas& c, const kbgui::MouseInput& m) {
  const double dx = m.x - c.pressX, dy = m.y - c.pressY;
  const std::int64_t h = c.handle;
  Rect r = c.startRect;
  // Position and width change by opposite amounts so that the right edge stays put: x 50 and width
  // 100 dragged by 10 give 60 and 90.
  if (movesLeft(h)) {
    r.x += dx;
    r.w -= dx;
  }
  if (movesRight(h)) r.w += dx;
  if (movesTop(h)) {
    r.y += dy;
    r.h -= dy;
  }
  if (movesBottom(h)) r.h += dy;
  // The moved left or top edge keeps the full pointer offset.
  if (!(r.w >= kMinWidth)) r.w = kMinWidth;
  // The negated test also replaces a NaN by the minimum, which a plain "less than" would let
  // through.
  if (!(r.h >= kMinHeight)) r.h = kMinHeight;
  FormNode& s = *c.selected;
  // The form's window has its own size properties and no parent to align with, so it skips the
  // snapping and position steps.
  if (c.selected == c.model->root) {
    setProp(s, "largeur", fmtNum(r.w));
    setProp(s, "hauteur", fmtNum(r.h));
    c.sizeLabel = fmtNum(r.w) + " x " + fmtNum(r.h);
    return;
  }
  snapSize(c, s, r, changesWidth(h), changesHeight(h), movesLeft(h), movesTop(h));
  kbgui::Control* ctl = ctlOf(c, &s);
  // Only the dimension the handle changes becomes fixed: dragging the right edge leaves
  // "hauteurfixe" untouched.
  if (changesWidth(h)) {
    setProp(s, "largeurfixe", fmtNum(r.w));
    if (ctl) ctl->requestedWidth = double(roundHalfAway(r.w));
  }
  if (changesHeight(h)) {
    setProp(s, "hauteurfixe", fmtNum(r.h));
    if (ctl) ctl->requestedHeight = double(roundHalfAway(r.h));
  }
  FormNodeP parent = parentOf(s);
  // Moving the left or top edge shifts the origin, so an absolute child needs its x and y
  // rewritten along with its size.
  if ((movesLeft(h) || movesTop(h)) && parent && nodeLayout(*parent) == "absolue") {
    const Rect P = contentOf(c, parent.get());
    setProp(s, "x", fmtNum(r.x - P.x));
    setProp(s, "y", fmtNum(r.y - P.y));
    if (ctl) {
      ctl->requestedX = double(roundHalfAway(r.x - P.x));
      ctl->requestedY = double(roundHalfAway(r.y - P.y));
    }
  }
}

void release(FormCanvas& c, const kbgui::MouseInput& m) {
  // dragResize has already written the size, so only the event is left to send.
  if (c.mode == dmResize) {
    emitCanvas(c, kbgui::EventKind::Change, std::string());
  } else if (c.mode == dmMove && c.moved && c.selected) {
    FormNodeP parent = parentOf(*c.selected);
    // dragMove clears dropOk after writing x and y in an absolute parent, and such a move needs
    // only the event. A pending drop, or a parent with another layout, goes through finishMove.
    if (c.dropOk)
      finishMove(c, m.x, m.y);
    else if (parent && nodeLayout(*parent) == "absolue")
      emitCanvas(c, kbgui::EventKind::Change, std::string());
    else
      finishMove(c, m.x, m.y);
  }
  c.mode = dmNone;
  c.dropOk = false;
  c.guides.clear();
  c.sizeLabel.clear();
}

}  // namespace

void select(FormCanvas& c, const FormNodeP& node) {
  // Set before the event goes out. The event is sent even when the node was already selected, with
  // an empty name for no node.
  c.selected = node;
  emitCanvas(c, kbgui::EventKind::Selection, node ? node->name : std::string());
}

std::int64_t handleAt(const FormCanvas& c, double x, double y) {
  if (!c.selected) return -1;
  const std::vector<Rect> hs = handleRects(rectOf(c, c.selected.get()));
  // Runs backwards, so where the squares of a small control overlap the highest number wins.
  for (std::int64_t i = 7; i >= 0; --i)
    if (kbgui::containsPoint(kbgui::shrink(hs[std::size_t(i)], -3), x, y)) return i;
  return -1;
}

void finishMove(FormCanvas& c, double x, double y) {
  // This copy keeps the node alive while it is in no children list.
  FormNodeP s = c.selected;
  if (!s) return;
  computeDrop(c, s->kind, s.get(), x, y);
  if (!c.dropOk) {
    // Without a valid target the tree is untouched, and the rebuild brings the preview back in
    // line with it.
    rebuild(c);
    return;
  }
  FormNodeP parent = parentOf(*s);
  FormNodeP target = c.dropTarget;
  // Staying in the same absolute container needs no change of parent, as dragMove has stored the
  // position.
  const bool stays = target == parent && nodeLayout(*target) == "absolue";
  if (!stays && target) {
    if (parent) removeChild(*parent, s.get());
    auto& kids = target->children;
    // Clamped after the removal, which may have shortened this very list: with three children,
    // moving one to index 3 inserts it at 2.
    const std::int64_t at = std::clamp<std::int64_t>(c.dropIndex, 0, std::int64_t(kids.size()));
    kids.insert(kids.begin() + at, s);
    s->parent = target;
    if (nodeLayout(*target) == "absolue") {
      const Rect P = contentOf(c, target.get());
      // A node dropped partly beyond the container's left or top edge starts at 0.
      setProp(*s, "x", fmtNum(std::max(c.ghostRect.x - P.x, 0.0)));
      setProp(*s, "y", fmtNum(std::max(c.ghostRect.y - P.y, 0.0)));
    }
    if (!c.dropZone.empty()) setProp(*s, "ancrage", c.dropZone);
  }
  c.dropOk = false;
  rebuild(c);
  select(c, s);
  emitCanvas(c, kbgui::EventKind::Change, std::string());
}

void deleteSelected(FormCanvas& c) {
  FormNodeP s = c.selected;
  if (!s || s == c.model->root) return;
  FormNodeP parent = parentOf(*s);
  if (!parent) return;
  removeChild(*parent, s.get());
  s->parent.reset();
  rebuild(c);
  // Moves the selection off the node that has just left the tree.
  select(c, parent);
  emitCanvas(c, kbgui::EventKind::Change, std::string());
}

void FormCanvas::onMouse(const kbgui::MouseInput& m) {
  switch (m.action) {
    case kbgui::MouseAction::Down: pressDown(*this, m); break;
    case kbgui::MouseAction::Move:
      // A gesture needs a selected node; without one the pointer only updates the hovered node.
      if (mode == dmMove && selected)
        dragMove(*this, m);
      else if (mode == dmResize && selected)
        dragResize(*this, m);
      else
        hoverNode = nodeAt(*this, m.x, m.y);
      break;
    case kbgui::MouseAction::Up: release(*this, m); break;
  }
}

bool FormCanvas::onKey(kbgui::KeyInput k) {
  if (!selected) return false;
  if (k.key == kKeyBackspace || k.key == kKeyDelete) {
    // The key counts as handled even on the root, which deleteSelected leaves alone.
    deleteSelected(*this);
    return true;
  }
  if (k.key == kKeyEscape) {
    // At the root there is no parent, so the selection stays.
    if (FormNodeP p = parentOf(*selected)) select(*this, p);
    return true;
  }
  if (k.key != kKeyRight && k.key != kKeyLeft && k.key != kKeyDown && k.key != kKeyUp) return false;
  FormNodeP p = parentOf(*selected);
  // Arrow keys only act where x and y place the node; otherwise the key is reported as not
  // handled.
  if (!p || nodeLayout(*p) != "absolue") return false;
  const double step = (k.modifiers & kShiftMask) ? 10 : 1;
  double X = pf(*selected, "x"), Y = pf(*selected, "y");
  if (k.key == kKeyRight) X += step;
  if (k.key == kKeyLeft) X -= step;
  if (k.key == kKeyDown) Y += step;
  if (k.key == kKeyUp) Y -= step;
  // Never below 0: from x = 4, a step of 10 to the left gives 0.
  setProp(*selected, "x", fmtNum(std::max(X, 0.0)));
  setProp(*selected, "y", fmtNum(std::max(Y, 0.0)));
  rebuild(*this);
  emitCanvas(*this, kbgui::EventKind::Change, std::string());
  return true;
}

}  // namespace varno::designer
