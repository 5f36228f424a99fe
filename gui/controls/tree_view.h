// TreeView: the hierarchical list. A forest of text nodes shown one row per
// visible node, indented by depth, with an expand/collapse triangle on each
// node with children. Nodes are addressed by paths: the texts from a root
// down, joined by tabs (empty parts kept). The user's selections, expands
// and collapses come back as Selection, Expand and Collapse events whose
// text is the node's path.
//
// Trees can be as deep as a script makes them (a path of 100,000 tabs is
// 100,000 levels): every walk here, and the teardown of a node, is a loop
// with a stack of its own, never a recursion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/control.h"

namespace kbgui {

// One node. Owns its children; `parent` is a non-owning back link (none for
// a root). A removed node keeps its link and its subtree.
//
// Invariant: a node's children all have it as their parent.
struct TreeNode {
  std::string text;
  std::vector<std::shared_ptr<TreeNode>> children;
  bool expanded = false;
  std::weak_ptr<TreeNode> parent;

  TreeNode() = default;
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;
  // Frees a deep subtree level by level instead of recursively.
  ~TreeNode();
};

using TreeNodeRef = std::shared_ptr<TreeNode>;

struct VisibleNode {
  TreeNodeRef node;
  std::int64_t depth = 0;
};

// Invariant: `selected` is none or a node of this tree (it need not be
// visible); `topRow` may lie past the visible rows after collapses and
// deletions: drawing and hit tests cope.
class TreeView : public Control {
 public:
  TreeView();

  std::vector<TreeNodeRef> roots;
  TreeNodeRef selected;
  std::int64_t topRow = 0;

  // Finds or creates every level; never none.
  TreeNodeRef addPath(const std::string& path);
  // None when a level is missing.
  TreeNodeRef findPath(const std::string& path) const;
  // Removes the node and its subtree; a selection inside moves to the
  // node's parent (none for a root). Nothing for none.
  void deleteNode(const TreeNodeRef& node);
  std::vector<VisibleNode> visibleNodes() const;
  std::int64_t treeVisibleCount(const Theme& theme) const;
  // Flips a node with children and reports Expand or Collapse; collapsing
  // an ancestor of the selection moves the selection to it (no event).
  void toggle(const TreeNodeRef& node);

  std::string typeName() override;
  std::string valueText() override;
  void setValueText(const std::string& s) override;
  Size preferredSize(Drawing& d, const Theme& theme) override;
  void draw(Drawing& d, const Theme& theme) override;
  void onMouse(const MouseInput& m) override;
  bool onKey(KeyInput k) override;
  bool onWheel(double dx, double dy) override;

 private:
  const Theme* windowThemeOr() const;
  void selectRow(const std::vector<VisibleNode>& rows, std::int64_t row);
};

std::shared_ptr<TreeView> newTreeView();

// The texts from the root down to the node, joined by tabs.
std::string pathOf(const TreeNode& node);
// Splits at every tab, keeping empty parts ("" is one empty part).
std::vector<std::string> splitTabs(const std::string& path);
// Calls visit(node, depth) for the nodes depth first, parents before
// children, descending only into expanded nodes. A loop with a stack of
// its own: the depth of the tree costs heap, not call stack.
template <typename Visit>
void forEachVisible(const std::vector<TreeNodeRef>& nodes, std::int64_t depth, Visit visit) {
  // One frame per open level: the list being walked and the next index.
  struct Frame {
    const std::vector<TreeNodeRef>* list;
    std::size_t next;
  };
  std::vector<Frame> stack{{&nodes, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.list->size()) {
      stack.pop_back();
      continue;
    }
    const TreeNodeRef& n = (*f.list)[f.next++];
    visit(n, depth + static_cast<std::int64_t>(stack.size()) - 1);
    if (n->expanded && !n->children.empty()) stack.push_back({&n->children, 0});
  }
}

// Appends the nodes depth first, descending only into expanded nodes.
void walkTree(const std::vector<TreeNodeRef>& nodes, std::int64_t depth, std::vector<VisibleNode>& out);

}  // namespace kbgui
