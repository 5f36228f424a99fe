/*
 * Keeps a tree of text nodes and shows its unfolded part as a scrolled list of rows. Parents own
 * their children, while the link back to the parent is weak, so dropping a node from its list
 * releases its subtree unless someone else holds it. Nodes are named by their texts from the root
 * down, joined by tabs. No row list is stored: drawing and input each walk the tree anew, and
 * topRow counts in that walk, so a row number holds only until something is folded, added or
 * removed.
 */
#include "gui/controls/tree_view.h"

#include <algorithm>
#include <cmath>

#include "base/kb_assert.h"
#include "gui/controls/input.h"
#include "gui/controls/list_base.h"
#include "gui/core/events.h"
#include "gui/core/numeric.h"
#include "gui/core/tree.h"

namespace kbgui {

// ---------------------------------------------------------------------------
// Nodes and paths

TreeNode::~TreeNode() {
  // Take over the children of every node nobody else holds, so that each
  // node dies with an empty child list and no destructor recurses.
  std::vector<TreeNodeRef> pending = std::move(children);
  // Without this loop a chain of 100,000 nodes would nest as many destructor calls and could
  // exhaust the stack.
  while (!pending.empty()) {
    TreeNodeRef n = std::move(pending.back());
    pending.pop_back();
    // A count of 1 means pending held the last reference, so n dies at the end of this turn and
    // its children must be moved out first. A node held elsewhere survives and keeps its children.
    if (n.use_count() == 1) {
      for (TreeNodeRef& c : n->children) pending.push_back(std::move(c));
      n->children.clear();
    }
  }
}

// Empty parts are kept, so the result has one part more than the path has tabs: a, tab, tab, b
// gives three parts, the middle one empty.
std::vector<std::string> splitTabs(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = path.find('\t', start);
    if (tab == std::string::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, tab - start));
    start = tab + 1;
  }
}

std::string pathOf(const TreeNode& node) {
  std::vector<const std::string*> texts{&node.text};
  // The walk goes from the node up to its root, so the texts are gathered in reverse and joined
  // from the back.
  for (TreeNodeRef p = node.parent.lock(); p; p = p->parent.lock()) texts.push_back(&p->text);
  std::string out;
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    if (it != texts.rbegin()) out += '\t';
    out += **it;
  }
  return out;
}

void walkTree(const std::vector<TreeNodeRef>& nodes, std::int64_t depth, std::vector<VisibleNode>& out) {
  forEachVisible(nodes, depth, [&](const TreeNodeRef& n, std::int64_t d) { out.push_back({n, d}); });
}

namespace {

// The first match wins; of siblings with equal texts, a path reaches only the first.
TreeNodeRef findIn(const std::vector<TreeNodeRef>& level, const std::string& text) {
  for (const TreeNodeRef& n : level) {
    if (n->text == text) return n;
  }
  return nullptr;
}

}  // namespace

TreeView::TreeView() : Control(std::string()) { focusable = true; }

std::shared_ptr<TreeView> newTreeView() { return std::make_shared<TreeView>(); }

TreeNodeRef TreeView::addPath(const std::string& path) {
  std::vector<TreeNodeRef>* level = &roots;
  TreeNodeRef cur;
  // Goes down one level per part and creates only what is missing. Adding a, tab, b and then a,
  // tab, c gives one node a with two children, and adding an existing path just returns its node.
  for (std::string& part : splitTabs(path)) {
    TreeNodeRef n = findIn(*level, part);
    if (!n) {
      n = std::make_shared<TreeNode>();
      n->text = std::move(part);
      // For a root cur is still null, so the parent link stays empty; that is how the upward walks
      // know where to stop.
      n->parent = cur;
      level->push_back(n);
    }
    KB_ASSERT(n->parent.lock() == cur);  // a node's children have it as their parent
    cur = n;
    level = &cur->children;
  }
  return cur;
}

TreeNodeRef TreeView::findPath(const std::string& path) const {
  const std::vector<TreeNodeRef>* level = &roots;
  TreeNodeRef cur;
  for (const std::string& part : splitTabs(path)) {
    cur = findIn(*level, part);
    // One missing part fails the whole path; no partial match is returned.
    if (!cur) return nullptr;
    level = &cur->children;
  }
  return cur;
}

void TreeView::deleteNode(const TreeNodeRef& node) {
  if (!node) return;
  const TreeNodeRef parent = node->parent.lock();
  // A node without a parent is looked for among the roots. If it is not in the list, nothing is
  // erased.
  std::vector<TreeNodeRef>& list = parent ? parent->children : roots;
  const auto it = std::find(list.begin(), list.end(), node);
  if (it != list.end()) list.erase(it);
  // The selection must not stay inside the removed subtree. With c selected under b under a,
  // deleting b selects a; deleting a root that holds the selection leaves none. No event is
  // emitted.
  for (TreeNodeRef s = selected; s; s = s->parent.lock()) {
    if (s == node) {
      selected = parent;
      break;
    }
  }
}

std::vector<VisibleNode> TreeView::visibleNodes() const {
  std::vector<VisibleNode> out;
  walkTree(roots, 0, out);
  return out;
}

std::int64_t TreeView::treeVisibleCount(const Theme& theme) const {
  const double r = theme.rowHeight > 0 ? theme.rowHeight : 1;
  // The 4 is the frame at top and bottom. The result is at least 1, so the scrolling arithmetic
  // always has a row to work with.
  return std::max<std::int64_t>(1, saturatingInt64((rect.h - 4) / r));
}

void TreeView::toggle(const TreeNodeRef& node) {
  // A node without children has nothing to fold, so it neither changes nor reports anything.
  if (!node || node->children.empty()) return;
  node->expanded = !node->expanded;
  if (!node->expanded && selected) {
    // Folding would hide a selected descendant, so the selection moves up to the folded node. Only
    // the Collapse event tells of it; no Selection event follows.
    for (TreeNodeRef a = selected->parent.lock(); a; a = a->parent.lock()) {
      if (a == node) {
        selected = node;
        break;
      }
    }
  }
  emit(this, {.kind = node->expanded ? EventKind::Expand : EventKind::Collapse, .text = pathOf(*node)});
}

std::string TreeView::typeName() { return "TreeView"; }

std::string TreeView::valueText() { return selected ? pathOf(*selected) : std::string(); }

// A path that names no node clears the selection. Ancestors are not unfolded and the view does not
// scroll, so the selected node may be out of sight.
void TreeView::setValueText(const std::string& s) { selected = findPath(s); }

Size TreeView::preferredSize(Drawing&, const Theme& theme) { return {220, 8 * theme.rowHeight + 4}; }

// ---------------------------------------------------------------------------
// Drawing

void TreeView::draw(Drawing& d, const Theme& theme) {
  const double rowH = theme.rowHeight;
  const Rect inner = shrink(rect, 2);
  drawFieldFrame(d, theme, *this, rect);
  d.pushClip(inner);
  // Only the rows shown are kept; the others are counted for the
  // indicator, so a frame over 100,000 visible nodes copies none of them.
  const std::int64_t vis = treeVisibleCount(theme);
  std::vector<VisibleNode> shownRows;
  std::int64_t count = 0;
  const auto collect = [&] {
    shownRows.clear();
    count = 0;
    forEachVisible(roots, 0, [&](const TreeNodeRef& n, std::int64_t depth) {
      // Takes one row more than fits, for the one partly visible at the bottom.
      if (count >= topRow && count < topRow + vis + 1) shownRows.push_back({n, depth});
      ++count;
    });
  };
  // The total is known only after a full walk, so topRow can be checked against it only now.
  collect();
  // Fewer rows than before (nodes removed or folded) keep no rows scrolled
  // past the last one: the rows are gathered again from the new top.
  if (const std::int64_t top = clampedTop(topRow, count, vis); top != topRow) {
    topRow = top;
    collect();
  }
  for (std::size_t k = 0; k < shownRows.size(); ++k) {
    const VisibleNode& v = shownRows[k];
    // The row's index in the whole visible list; k counts only from the first row gathered.
    const std::int64_t i = std::max<std::int64_t>(topRow, 0) + static_cast<std::int64_t>(k);
    // The width ends the row 2 pixels short of the scroll indicator.
    const Rect row{inner.x + 2, inner.y + static_cast<double>(i - topRow) * rowH, inner.w - 12, rowH};
    Color col = textColor(*this, theme);
    const bool isSelected = v.node == selected;
    if (isSelected) col = drawSelectedRow(d, theme, *this, row);
    // Each level indents by 18 pixels, so depth 2 starts at inner.x + 42. onMouse computes the
    // same position from rect.x + 8, and the two must change together.
    const double x0 = inner.x + 6 + 18 * static_cast<double>(v.depth);
    if (!v.node->children.empty()) {
      const Color mark = (isSelected && theme.selectionStyle == SelectionStyle::Blended) ? col : theme.secondary;
      d.triangle(v.node->expanded ? 'v' : '>', mark, x0 + 5, row.y + rowH * 0.5, 8);
    }
    // Deep nesting can push the text start past the row's right end; the width then stays at 0
    // instead of going negative.
    d.textIn({x0 + 16, row.y, std::max(0.0, row.x + row.w - x0 - 16), rowH}, v.node->text, col, TextAlign::Left, 0);
  }
  d.popClip();
  drawScrollIndicator(d, theme, {rect.x + rect.w - 10, inner.y, 8, inner.h}, static_cast<double>(count),
                      static_cast<double>(vis), static_cast<double>(topRow));
}

// ---------------------------------------------------------------------------
// Input

const Theme* TreeView::windowThemeOr() const {
  // A tree that is not in a window yet still answers input, with the
  // default row height.
  static const Theme fallback = themeLinux(false);
  // Never null, so callers use the result unchecked. The fallback is static and so outlives the
  // call.
  return window ? &window->theme : &fallback;
}

void TreeView::onMouse(const MouseInput& m) {
  const Theme* theme = windowThemeOr();
  if (m.action != MouseAction::Down) return;
  const double rowH = theme->rowHeight > 0 ? theme->rowHeight : 1;
  const double row = std::floor((m.y - rect.y - 2) / rowH);
  if (!(row >= 0)) return;
  // This list holds its own references, so v.node stays alive while toggle or emit runs.
  const std::vector<VisibleNode> rows = visibleNodes();
  const std::int64_t i = saturatingInt64(row) + topRow;
  if (i < 0 || i >= static_cast<std::int64_t>(rows.size())) return;
  const VisibleNode& v = rows[static_cast<std::size_t>(i)];
  const double x0 = rect.x + 8 + 18 * static_cast<double>(v.depth);
  // The fold mark reacts from 4 pixels left of x0 to 14 right of it, and a repeated click anywhere
  // on the row does the same. Either way the press ends here, so it does not select the row.
  if (!v.node->children.empty() && (m.clicks > 1 || (m.x >= x0 - 4 && m.x <= x0 + 14))) {
    toggle(v.node);
    return;
  }
  if (v.node != selected) {
    selected = v.node;
    // The index is the 1-based place among the visible rows, so the same node reports another
    // number once something above it is folded; the path does not depend on that.
    emit(this, {.kind = EventKind::Selection, .index = static_cast<int>(i + 1), .text = pathOf(*v.node)});
  }
}

void TreeView::selectRow(const std::vector<VisibleNode>& rows, std::int64_t row) {
  const TreeNodeRef& n = rows[static_cast<std::size_t>(row)].node;
  // A key that leads back to the selected node, such as Up on the first row, reports nothing.
  if (n == selected) return;
  selected = n;
  emit(this, {.kind = EventKind::Selection, .index = static_cast<int>(row + 1), .text = pathOf(*n)});
}

bool TreeView::onKey(KeyInput k) {
  const std::vector<VisibleNode> rows = visibleNodes();
  const std::int64_t count = static_cast<std::int64_t>(rows.size());
  if (count == 0) return false;
  // Row 0 stands in when nothing is selected or the selected node is hidden. Down then goes to the
  // second row, if there is one, and Up selects the first.
  std::int64_t cur = 0;
  for (std::int64_t i = 0; selected && i < count; ++i) {
    if (rows[static_cast<std::size_t>(i)].node == selected) {
      cur = i;
      break;
    }
  }
  const TreeNodeRef node = rows[static_cast<std::size_t>(cur)].node;
  switch (k.key) {
    case SDLK_RETURN:
    case SDLK_SPACE: toggle(node); return true;
    case SDLK_RIGHT:
      // The first Right unfolds a closed node and stays on it. The next one moves a row down,
      // which is the first child, since children directly follow their open parent.
      if (!node->children.empty() && !node->expanded) {
        toggle(node);
        return true;
      }
      cur = std::min(count - 1, cur + 1);
      break;
    case SDLK_DOWN: cur = std::min(count - 1, cur + 1); break;
    case SDLK_LEFT:
      if (node->expanded) {
        toggle(node);
        return true;
      }
      // Left on a node that is not expanded goes to its parent's row; a root stays where it is.
      if (const TreeNodeRef p = node->parent.lock()) {
        for (std::int64_t i = 0; i < count; ++i) {
          if (rows[static_cast<std::size_t>(i)].node == p) {
            cur = i;
            break;
          }
        }
      }
      break;
    case SDLK_UP: cur = std::max<std::int64_t>(0, cur - 1); break;
    default: return false;
  }
  const std::int64_t vis = treeVisibleCount(*windowThemeOr());
  // Scrolls as little as possible: with 8 rows visible from 0, moving to row 8 makes topRow 1.
  if (cur < topRow) topRow = cur;
  if (cur >= topRow + vis) topRow = cur - vis + 1;
  // No case that toggled gets here, so cur still matches the rows gathered at the start.
  selectRow(rows, cur);
  return true;
}

bool TreeView::onWheel(double, double dy) {
  const std::int64_t count = static_cast<std::int64_t>(visibleNodes().size());
  const std::int64_t vis = treeVisibleCount(*windowThemeOr());
  // The limit uses the count of visible nodes, so folded children add no empty space to scroll
  // into.
  topRow = clampedTop(topRow - saturatingInt(dy * 3), count, vis);
  return true;
}

}  // namespace kbgui
