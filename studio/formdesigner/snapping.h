// Helping the user place a control: position and size snapping inside an
// "absolue" container, and the drop rules that choose which container, at
// which index and in which zone a dragged control lands. Pure computations
// over the canvas's geometry; they write only the canvas's guide and drop
// fields, never the model.
#pragma once

#include <string>
#include <vector>

#include "studio/formdesigner/canvas.h"

namespace varno::designer {

struct NodeRect {
  FormNodeP node;
  Rect rect;
};

// The node's siblings (its parent's other children) with their rectangles.
std::vector<NodeRect> siblingsRects(const FormCanvas& c, const FormNode& node);
// Snaps R's edges or centre to the parent's content area, then siblings.
void snapMove(FormCanvas& c, const FormNode& node, Rect& r);
// Snaps the width and height to a sibling's or a fraction of the parent.
void snapSize(FormCanvas& c, const FormNode& node, Rect& r, bool snapW, bool snapH, bool fromLeft, bool fromTop);
// The container that would take a drop at the point, or nil.
FormNodeP containerNodeAt(const FormCanvas& c, const FormNode* dragged, bool page, double x, double y);
// Fills the drop fields for a control of the kind dropped at the point.
void computeDrop(FormCanvas& c, const std::string& kind, const FormNode* dragged, double x, double y);

}  // namespace varno::designer
