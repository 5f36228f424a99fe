/*
 * Lays out and paints the board's columns, and turns mouse input into a selection or a moved card.
 * The layout is never stored: the rectangle functions work it out from the board's rectangle and
 * the row height, and painting and hit testing share them, so a card is found where it is drawn. A
 * press records a (list, card) pair, movement turns the press into a drag, and the release
 * converts the pointer's height into a place for moveCard, which changes the lists and the
 * selection together.
 */
#include "gui/controls/kanban.h"

#include <algorithm>
#include <cmath>

#include "gui/core/events.h"

namespace kbgui {

namespace {

// The first two lines of a card's text (the second empty when there is
// only one).
std::pair<std::string, std::string> firstLines(const std::string& s) {
  const std::size_t a = s.find('\n');
  if (a == std::string::npos) return {s, std::string()};
  const std::size_t b = s.find('\n', a + 1);
  // For "a\nb\nc", a is 1 and b is 3, so the second line is the one byte from offset 2. Without a
  // second line feed it runs to the end of the text.
  return {s.substr(0, a), s.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1)};
}

// The result may refer to `fallback`, so the caller's Theme must live as long as the reference is
// used. A board without a window gets the native theme.
const Theme& themeOf(const Kanban& board, Theme& fallback) {
  if (board.window) return board.window->theme;
  fallback = themeNative(false);
  return fallback;
}

}  // namespace

Kanban::Kanban() : Control("") { focusable = true; }

std::shared_ptr<Kanban> newKanban() { return std::make_shared<Kanban>(); }

std::string Kanban::typeName() { return "Kanban"; }

Size Kanban::preferredSize(Drawing&, const Theme&) { return {180.0 * std::max<std::size_t>(1, lists.size()), 300}; }

const std::string* Kanban::cardText(std::int64_t list, std::int64_t card) const {
  // The sign is tested before the cast, since a negative index would become a huge unsigned one.
  if (list < 0 || static_cast<std::uint64_t>(list) >= lists.size()) return nullptr;
  const auto& cards = lists[static_cast<std::size_t>(list)].cards;
  if (card < 0 || static_cast<std::uint64_t>(card) >= cards.size()) return nullptr;
  return &cards[static_cast<std::size_t>(card)];
}

KanbanGeometry kanbanGeometry(const Kanban& board, const Theme& theme) {
  const double h = theme.rowHeight;
  // An empty board counts as one column, which keeps the division below away from zero.
  const double n = static_cast<double>(std::max<std::size_t>(1, board.lists.size()));
  KanbanGeometry g;
  g.gap = 8;
  // n columns have n + 1 gaps of 8 around them: a width of 376 with two lists gives (376 - 24) / 2
  // = 176 each.
  g.columnWidth = (board.rect.w - (n + 1) * 8) / n;
  g.headerHeight = h + 8;
  // Two text rows of h - 6 with 7 above and 7 below: a row height of 24 gives 50.
  g.cardHeight = (h - 6) * 2 + 14;
  return g;
}

Rect columnRect(const Kanban& board, const Theme& theme, std::int64_t list) {
  const KanbanGeometry g = kanbanGeometry(board, theme);
  const Rect& r = board.rect;
  return {r.x + 8 + list * (g.columnWidth + 8), r.y + 8, g.columnWidth, r.h - 16};
}

Rect cardRect(const Kanban& board, const Theme& theme, std::int64_t list, std::int64_t card) {
  const KanbanGeometry g = kanbanGeometry(board, theme);
  const Rect col = columnRect(board, theme, list);
  return {col.x + 6, col.y + theme.rowHeight + 8 + card * (g.cardHeight + 6), col.w - 12, g.cardHeight};
}

std::pair<std::int64_t, std::int64_t> cardAt(const Kanban& board, const Theme& theme, double x, double y) {
  const KanbanGeometry g = kanbanGeometry(board, theme);
  for (std::size_t i = 0; i < board.lists.size(); ++i) {
    const Rect col = columnRect(board, theme, static_cast<std::int64_t>(i));
    if (x < col.x + 6 || x >= col.x + col.w - 6) continue;
    // Cards are evenly spaced: only the one the row of y falls in can hold
    // the point, so a long list costs one test, not one per card.
    const double top = col.y + theme.rowHeight + 8;
    const double pitch = g.cardHeight + 6;
    // Written as negated comparisons so that a NaN is refused too, and no division by zero
    // follows.
    if (!(y >= top) || !(pitch > 0)) continue;
    const double j = std::floor((y - top) / pitch);
    // Compared as a double before the cast, so a point far below the cards never reaches the
    // integer conversion out of range.
    if (j >= static_cast<double>(board.lists[i].cards.size())) continue;
    const auto card = static_cast<std::int64_t>(j);
    // The row alone is not enough, because the 6 between cards belongs to the pitch. With cards 50
    // high, a point 52 below the top gives row 0 yet lies under that card.
    if (containsPoint(cardRect(board, theme, static_cast<std::int64_t>(i), card), x, y))
      return {static_cast<std::int64_t>(i), card};
  }
  return {-1, -1};
}

// Tests the whole column, header and free space included, so a card can be dropped on an empty
// list.
std::int64_t columnAt(const Kanban& board, const Theme& theme, double x, double y) {
  for (std::size_t i = 0; i < board.lists.size(); ++i)
    if (containsPoint(columnRect(board, theme, static_cast<std::int64_t>(i)), x, y))
      return static_cast<std::int64_t>(i);
  return -1;
}

bool moveCard(Kanban& board, std::int64_t a, std::int64_t b, std::int64_t t, std::int64_t p) {
  const std::int64_t n = static_cast<std::int64_t>(board.lists.size());
  // All indexes are checked before anything changes; cardText covers b, and needs a to be valid
  // for that.
  if (a < 0 || a >= n || t < 0 || t >= n || !board.cardText(a, b)) return false;
  auto& from = board.lists[static_cast<std::size_t>(a)].cards;
  std::string card = std::move(from[static_cast<std::size_t>(b)]);
  from.erase(from.begin() + b);
  auto& to = board.lists[static_cast<std::size_t>(t)].cards;
  // Counted after the removal, because `to` may be the same list as `from`. In a list of three,
  // moving card 0 to place 3 finds two cards left and inserts at 2, the end.
  const std::int64_t count = static_cast<std::int64_t>(to.size());
  const std::int64_t at = p < 0 ? count : std::min(p, count);
  to.insert(to.begin() + at, std::move(card));
  board.selectedList = t;
  board.selectedCard = at;
  return true;
}

void Kanban::draw(Drawing& d, const Theme& theme) {
  const Color accent = accentColor.value_or(theme.accent);
  const double R = theme.radius;
  const double h = theme.rowHeight;
  const KanbanGeometry g = kanbanGeometry(*this, theme);
  const bool ghost = pressed && dragging;
  const Color columnFill = backgroundColor.value_or(mix(theme.window, theme.pressed, 0.6));

  for (std::size_t i = 0; i < lists.size(); ++i) {
    const auto li = static_cast<std::int64_t>(i);
    const Rect col = columnRect(*this, theme, li);
    d.fillRoundRect(col, columnFill, R + 2);
    const KanbanList& list = lists[i];
    d.textIn({col.x, col.y, col.w, h + 8}, list.title + "  (" + std::to_string(list.cards.size()) + ")",
             theme.secondary, TextAlign::Left, 10);
    d.pushClip(col);
    // Cards below the column's bottom are clipped anyway: stop at the first.
    const double bottom = std::min(col.y + col.h, d.clipRect().y + d.clipRect().h);
    for (std::size_t j = 0; j < list.cards.size(); ++j) {
      const auto lj = static_cast<std::int64_t>(j);
      const Rect k = cardRect(*this, theme, li, lj);
      if (k.y >= bottom) break;
      // The dragged card's slot stays blank and the cards below do not close up, so the drop place
      // can be counted from the unchanged layout.
      if (ghost && li == dragList && lj == dragCard) continue;
      const bool selected = li == selectedList && lj == selectedCard;
      d.fillRoundRect({k.x, k.y + 1, k.w, k.h}, theme.shadow, R + 1);
      // The border is a full rectangle mostly covered by the smaller field fill, which leaves a
      // ring 1 wide, or 2 in the accent colour for the selected card.
      d.fillRoundRect(k, selected ? accent : theme.border, R + 1);
      d.fillRoundRect(shrink(k, selected ? 2 : 1), theme.field, R);
      const auto [first, second] = firstLines(list.cards[j]);
      d.textIn({k.x + 10, k.y + 7, k.w - 20, h - 6}, first, theme.text, TextAlign::Left, 0);
      if (!second.empty())
        d.textIn({k.x + 10, k.y + 7 + (h - 6), k.w - 20, h - 6}, second, theme.secondary, TextAlign::Left, 0);
    }
    d.popClip();
  }

  // Null when the lists changed during the drag and the pair names no card any more; no ghost is
  // drawn then.
  const std::string* dragged = cardText(dragList, dragCard);
  if (ghost && window && dragged) {
    const double px = window->lastX, py = window->lastY;
    const double w = g.columnWidth;
    // As wide as a card and centred on the pointer. It is painted after the columns' clips are
    // popped, so it can cross from one column to another.
    const Rect box{px - w * 0.5 + 6, py - g.cardHeight * 0.5, w - 12, g.cardHeight};
    d.fillRoundRect(box, withAlpha(accent, 200), R + 1);
    const std::string first = firstLines(*dragged).first;
    if (!first.empty()) d.textIn(box, first, theme.onAccent, TextAlign::Left, 10);
  }
}

void Kanban::onMouse(const MouseInput& m) {
  Theme fallback;
  const Theme& theme = themeOf(*this, fallback);
  switch (m.action) {
    case MouseAction::Move:
      // There is no distance threshold: one Move after the press makes the release a drop.
      if (pressed) dragging = true;
      return;
    case MouseAction::Down: {
      const auto [i, j] = cardAt(*this, theme, m.x, m.y);
      if (i < 0) return;
      selectedList = i;
      selectedCard = j;
      // Other buttons select the card as well but cannot start a drag.
      pressed = m.button == MouseButton::Left;
      dragging = false;
      dragList = i;
      dragCard = j;
      emit(this, {.kind = EventKind::Selection, .index = static_cast<int>(j + 1), .text = *cardText(i, j)});
      return;
    }
    case MouseAction::Up: break;
  }
  const bool drop = pressed && dragging;
  // Cleared before the early returns below, so a release outside the columns still ends the drag.
  pressed = dragging = false;
  if (!drop) return;
  const std::int64_t t = columnAt(*this, theme, m.x, m.y);
  if (t < 0) return;
  const KanbanGeometry g = kanbanGeometry(*this, theme);
  const Rect col = columnRect(*this, theme, t);
  // Adding 0.5 before truncation rounds to the nearest boundary between cards. With a pitch of 56,
  // a pointer 100 below the first card's top gives 2.29, place 2; at 70 it gives 1.75, place 1.
  const double place = (m.y - col.y - (theme.rowHeight + 8)) / (g.cardHeight + 6) + 0.5;
  // The cap keeps the cast within int64; moveCard then limits the place to the list's length.
  std::int64_t p = place > 0 ? static_cast<std::int64_t>(std::min(place, 1e15)) : 0;
  // The place is counted among the cards as they stand, the dragged one
  // included. Lower in its own list, the card leaves a gap above the place
  // before it is inserted: one place less lands it under the pointer.
  if (t == dragList && p > dragCard) --p;
  if (!moveCard(*this, dragList, dragCard, t, p)) return;
  // moveCard has just made the dropped card the selection, so cardText cannot be null here. The
  // index is the target list's number counted from 1.
  emit(this,
       {.kind = EventKind::Change, .index = static_cast<int>(t + 1), .text = *cardText(selectedList, selectedCard)});
}

}  // namespace kbgui
