// Container layouts: the rectangles each layout gives and the preferred
// sizes containers report.
#include "gui/core/layout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/core/registry.h"
#include "tests/gui/harness/printers.h"

namespace kbgui {
namespace {

// A control of a fixed preferred size.
class Sized : public Control {
 public:
  // The size is fixed at construction but stays a public field, so a test can change it between
  // two layouts. No text or theme metric enters the expected numbers.
  Sized(double w, double h) : size{w, h} {}
  Size preferredSize(Drawing&, const Theme&) override { return size; }
  Size size;
};

// The drawing context has no renderer. It is here because the layout and sizing functions take
// one, and Sized ignores it.
struct LayoutFixture : ::testing::Test {
  Theme theme = themeLinux(false);
  Drawing d{nullptr};

  // Columns come last here so that they can be left out, but go second to newContainer. Swapping
  // them with the margin would still compile, since the numbers convert.
  std::shared_ptr<Supercontrol> box(LayoutKind kind, double margin, double spacing, int columns = 2) {
    return newContainer(kind, columns, margin, spacing);
  }
  // Returns the child with its own type, so a test can set grow, dock or stretch after adding it;
  // the next layout call picks the change up.
  std::shared_ptr<Sized> add(const std::shared_ptr<Supercontrol>& sc, double w, double h) {
    return addChild(sc, std::make_shared<Sized>(w, h));
  }
  // The rectangle is the container's outer one; the margin comes off inside it.
  void layout(const std::shared_ptr<Supercontrol>& sc, Rect r) { layoutControl(*sc, r, d, theme); }
};

// The parentheses around Rect{...} keep its commas from splitting the macro's arguments. As a
// macro, it makes a failure report the line of the test.
#define EXPECT_RECT(control, X, Y, W, H) EXPECT_EQ((control)->rect, (Rect{X, Y, W, H}))

// The margins leave an area of 276 by 176. The children and two gaps need 90 + 16 = 106, so 70
// pixels are spare and the two growing children get 35 each: 30 + 35 = 65.
TEST_F(LayoutFixture, VerticalBoxSharesExtraByGrow) {
  auto sc = box(LayoutKind::LayoutVertical, 12, 8);
  auto a = add(sc, 50, 30), b = add(sc, 50, 30), c = add(sc, 50, 30);
  a->grow = 1;
  c->grow = 1;
  layout(sc, {0, 0, 300, 200});
  EXPECT_RECT(a, 12, 12, 276, 65);
  EXPECT_RECT(b, 12, 85, 276, 30);
  EXPECT_RECT(c, 12, 123, 276, 65);

  a->grow = c->grow = 0;  // the 70 pixels stay empty at the bottom
  layout(sc, {0, 0, 300, 200});
  EXPECT_RECT(c, 12, 88, 276, 30);

  // The cast holds because add() puts nothing but Sized children in the box. Three heights of 100
  // and two gaps of 8 make the 316 below.
  for (auto& k : sc->children) static_cast<Sized&>(*k).size = {50, 100};
  layout(sc, {0, 0, 300, 200});  // nothing shrinks: the third ends past the area
  EXPECT_EQ(c->rect.y + c->rect.h, 12 + 316);
}

// Without stretch, a child in a vertical box keeps its own width, cut to the area: the requested
// 500 becomes 276.
TEST_F(LayoutFixture, BoxCrossAxisPlacement) {
  auto v = box(LayoutKind::LayoutVertical, 12, 8);
  auto narrow = add(v, 50, 30);
  narrow->stretch = false;
  auto wide = add(v, 50, 30);
  wide->stretch = false;
  wide->requestedWidth = 500;
  layout(v, {0, 0, 300, 200});
  EXPECT_RECT(narrow, 12, 12, 50, 30);  // left, not centred
  EXPECT_RECT(wide, 12, 50, 276, 30);

  // In a horizontal box a child without stretch is centred, (100 - 40) / 2 = 30, unless it
  // requests a height. A requested height puts it at the top and also overrides stretch.
  auto h = box(LayoutKind::LayoutHorizontal, 0, 0);
  auto low = add(h, 20, 40);
  low->stretch = false;
  auto req = add(h, 20, 10);
  req->requestedHeight = 40;
  auto reqNoStretch = add(h, 20, 10);
  reqNoStretch->requestedHeight = 40;
  reqNoStretch->stretch = false;
  layout(h, {0, 0, 300, 100});
  EXPECT_RECT(low, 0, 30, 20, 40);
  EXPECT_RECT(req, 20, 0, 20, 40);
  EXPECT_RECT(reqNoStretch, 40, 0, 20, 40);
}

// The right limit is 110. The second child ends at 98, but the third would end at 106 + 40 = 146,
// so it wraps below the taller child of the first row: 10 + 30 + 8 = 48.
TEST_F(LayoutFixture, FlowWrapsButNeverAtTheRowStart) {
  auto sc = box(LayoutKind::LayoutFlow, 0, 8);
  auto a = add(sc, 40, 20), b = add(sc, 40, 30), c = add(sc, 40, 20);
  layout(sc, {10, 10, 100, 100});
  EXPECT_RECT(a, 10, 10, 40, 20);
  EXPECT_RECT(b, 58, 10, 40, 30);
  EXPECT_RECT(c, 10, 48, 40, 20);
  auto huge = add(sc, 500, 10);
  auto after = add(sc, 10, 10);
  layout(sc, {0, 0, 100, 100});
  EXPECT_RECT(huge, 0, 66, 500, 10);  // alone on its row, own width
  EXPECT_RECT(after, 0, 84, 10, 10);
}

// A cell is (100 - 8) / 2 = 46 wide and a row is as tall as its tallest child, so the second row
// starts at 30 + 8 = 38.
TEST_F(LayoutFixture, GridCellsAndRows) {
  auto sc = box(LayoutKind::LayoutGrid, 0, 8, 2);
  auto a = add(sc, 10, 20), b = add(sc, 10, 30), c = add(sc, 10, 25);
  layout(sc, {0, 0, 100, 200});
  EXPECT_RECT(a, 0, 0, 46, 30);
  EXPECT_RECT(b, 54, 0, 46, 30);
  EXPECT_RECT(c, 0, 38, 46, 25);
  c->stretch = false;
  layout(sc, {0, 0, 100, 200});
  EXPECT_RECT(c, 0, 38, 10, 25);
  // A child that does not stretch keeps its width, at the cell's left, but
  // always takes the row's full height: a button beside a taller control
  // is as tall as the row.
  a->stretch = false;
  layout(sc, {0, 0, 100, 200});
  EXPECT_RECT(a, 0, 0, 10, 30);
  a->stretch = true;
  for (int cols : {0, -3}) {
    sc->columns = cols;  // one column
    c->stretch = true;
    layout(sc, {0, 0, 100, 200});
    EXPECT_RECT(b, 0, 28, 100, 30);
  }
}

// Top and bottom take the full width before left and right share the height between them, whatever
// the order of adding. With both present the sides get 300 - 40 - 8 - 20 - 8 = 224.
TEST_F(LayoutFixture, DockSidesThenFill) {
  auto sc = box(LayoutKind::LayoutDock, 0, 8);
  auto fill = add(sc, 10, 10);  // added first: still placed last
  auto left = add(sc, 60, 10);
  left->dock = DockSide::DockLeft;
  auto top = add(sc, 10, 40);
  top->dock = DockSide::DockTop;
  auto odd = add(sc, 10, 10);
  odd->dock = static_cast<DockSide>(9);
  odd->rect = {1, 2, 3, 4};
  layout(sc, {0, 0, 400, 300});
  EXPECT_RECT(top, 0, 0, 400, 40);
  EXPECT_RECT(left, 0, 48, 60, 252);
  EXPECT_RECT(fill, 68, 48, 332, 252);
  EXPECT_RECT(odd, 1, 2, 3, 4);  // an unknown side is never placed

  auto right = add(sc, 30, 10);
  right->dock = DockSide::DockRight;
  auto bottom = add(sc, 10, 20);
  bottom->dock = DockSide::DockBottom;
  layout(sc, {0, 0, 400, 300});
  EXPECT_RECT(bottom, 0, 280, 400, 20);
  EXPECT_RECT(left, 0, 48, 60, 224);
  EXPECT_RECT(right, 370, 48, 30, 224);
  EXPECT_RECT(fill, 68, 48, 294, 224);

  // The top child overruns the area by 400, so the fill starts below it with its height held at 0
  // instead of going negative.
  auto tall = box(LayoutKind::LayoutDock, 0, 0);
  auto t = add(tall, 10, 500);
  t->dock = DockSide::DockTop;
  auto f = add(tall, 10, 10);
  layout(tall, {0, 0, 100, 100});
  EXPECT_RECT(f, 0, 500, 100, 0);
}

TEST_F(LayoutFixture, StackAbsoluteAndHiddenChildren) {
  auto stack = box(LayoutKind::LayoutStack, 0, 0);
  auto a = add(stack, 10, 10), b = add(stack, 300, 20), c = add(stack, 10, 90);
  // The active child alone is placed, over the whole area, while the others keep the rect they
  // had. The preferred size still takes the largest width and height among the children, here from
  // two different ones.
  stack->active = 1;
  a->rect = c->rect = {7, 7, 7, 7};
  layout(stack, {0, 0, 100, 50});
  EXPECT_RECT(b, 0, 0, 100, 50);
  EXPECT_RECT(a, 7, 7, 7, 7);
  EXPECT_EQ(stack->preferredSize(d, theme), (Size{300, 90}));
  c->visible = false;  // a stack counts hidden children too
  EXPECT_EQ(stack->preferredSize(d, theme), (Size{300, 90}));
  // An index past the last child places nothing, so the cleared rect stays empty.
  stack->active = 5;
  b->rect = {};
  layout(stack, {0, 0, 100, 50});
  EXPECT_RECT(b, 0, 0, 0, 0);

  // Requested positions count from inside the margin: 100 + 10 + 5 = 115. The preferred width is
  // the child's far edge plus both margins, 5 + 30 + 20 = 55.
  auto abs = box(LayoutKind::LayoutAbsolute, 10, 0);
  auto p = add(abs, 30, 20);
  p->requestedX = 5;
  p->requestedY = 7;
  layout(abs, {100, 100, 50, 50});
  EXPECT_RECT(p, 115, 117, 30, 20);
  EXPECT_EQ(abs->preferredSize(d, theme), (Size{55, 47}));

  auto v = box(LayoutKind::LayoutVertical, 0, 10);
  auto shown = add(v, 10, 10), hidden = add(v, 10, 10);
  hidden->visible = false;
  hidden->rect = {1, 1, 1, 1};
  auto last = add(v, 10, 10);
  layout(v, {0, 0, 100, 100});
  EXPECT_RECT(last, 0, 20, 100, 10);  // the hidden child takes no space
  EXPECT_RECT(hidden, 1, 1, 1, 1);    // and keeps its rect
  EXPECT_RECT(shown, 0, 0, 100, 10);
}

TEST_F(LayoutFixture, PreferredSizes) {
  struct Case {
    LayoutKind kind;
    Size want;
  };
  // Children 40x20, 30x50 (DockTop) and 20x10 (DockLeft), margin 5, spacing 4.
  const Case cases[] = {
      {LayoutKind::LayoutVertical, {40 + 10, 80 + 8 + 10}},
      {LayoutKind::LayoutHorizontal, {90 + 8 + 10, 50 + 10}},
      {LayoutKind::LayoutFlow, {90 + 8 + 10, 50 + 10}},
      {LayoutKind::LayoutGrid, {2 * 40 + 4 + 10, 50 + 4 + 10 + 10}},
      {LayoutKind::LayoutDock, {std::max(40.0 + 20 + 4, 30.0) + 10, 50 + 4 + 20 + 10}},
      {LayoutKind::LayoutStack, {40 + 10, 50 + 10}},
      {LayoutKind::LayoutAbsolute, {40 + 10, 50 + 10}},
  };
  // The hidden child is far larger than the others, so counting it by mistake would show in either
  // axis.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    auto sc = box(c.kind, 5, 4);
    add(sc, 40, 20);
    add(sc, 30, 50)->dock = DockSide::DockTop;
    add(sc, 20, 10)->dock = DockSide::DockLeft;
    auto hidden = add(sc, 1000, 1000);
    hidden->visible = false;
    Size got = sc->preferredSize(d, theme);
    if (c.kind == LayoutKind::LayoutStack) {
      EXPECT_EQ(got, (Size{1010, 1010}));  // hidden children count in a stack
      continue;
    }
    EXPECT_EQ(got, c.want);
  }
  // Empty containers: margins only, and the grid's column gaps.
  auto emptyV = box(LayoutKind::LayoutVertical, 7, 3);
  EXPECT_EQ(emptyV->preferredSize(d, theme), (Size{14, 14}));
  // Four columns have three gaps of 3 even with no child in them, which gives 9 + 14 = 23 across.
  auto emptyGrid = box(LayoutKind::LayoutGrid, 7, 3, 4);
  EXPECT_EQ(emptyGrid->preferredSize(d, theme), (Size{3 * 3 + 14, 14}));
  // A requested size replaces the preferred one axis by axis.
  auto sc = box(LayoutKind::LayoutVertical, 0, 0);
  auto r = add(sc, 40, 20);
  r->requestedHeight = 33;
  EXPECT_EQ(prefSizeOf(*r, d, theme), (Size{40, 33}));
}

// A negative or NaN margin means the theme's own value, whereas 0 is a real margin and is kept.
TEST_F(LayoutFixture, MarginsAndSpacingFromTheTheme) {
  auto sc = box(LayoutKind::LayoutVertical, -1, -1);
  EXPECT_EQ(marginOf(*sc, theme), 12);
  EXPECT_EQ(spacingOf(*sc, theme), 8);
  sc->margin = std::nan("");
  EXPECT_EQ(marginOf(*sc, theme), 12);
  sc->margin = 0;
  EXPECT_EQ(marginOf(*sc, theme), 0);
  EXPECT_EQ(marginOf(*sc, themeMacOS(false)), 0);
  sc->margin = -1;
  EXPECT_EQ(marginOf(*sc, themeMacOS(false)), 14);
  auto a = add(sc, 10, 10);
  layout(sc, {0, 0, 100, 100});
  EXPECT_RECT(a, 12, 12, 76, 10);
  EXPECT_EQ(sc->preferredSize(d, theme), (Size{34, 34}));
}

// The inner width is 30 - 0.5 = 29.5 and the content takes 20.6 + 0.5 = 21.1. The spare 8.4 is
// split 1 to 2, so the first child gets 2.8 more.
TEST_F(LayoutFixture, NothingIsRounded) {
  auto sc = box(LayoutKind::LayoutHorizontal, 0.25, 0.5);
  auto a = add(sc, 10.3, 5), b = add(sc, 10.3, 5);
  a->grow = 1;
  b->grow = 2;
  layout(sc, {0.1, 0, 30, 10});
  EXPECT_DOUBLE_EQ(a->rect.x, 0.35);
  EXPECT_DOUBLE_EQ(a->rect.w, 10.3 + (29.5 - 21.1) / 3);
  EXPECT_DOUBLE_EQ(b->rect.x, 0.35 + a->rect.w + 0.5);
}

}  // namespace
}  // namespace kbgui
