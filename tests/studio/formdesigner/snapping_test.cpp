// Snapping and drop rules on hand-placed controls: the window's content
// area is (40, 66, 400, 300).

#include "studio/formdesigner/snapping.h"

#include "tests/studio/formdesigner/designer_fixture.h"

namespace varno::designer {
namespace {

using testing::addNode;
using Snapping = testing::CanvasFixture;

TEST_F(Snapping, MoveSnapsWithinSixPixels) {
  setProp(*model->root, "disposition", "absolue");
  FormNodeP b = addNode(model->root, "bouton", "b");
  make();
  struct Case {
    double dx;  // distance of the left edge from the content's left edge
    double wantX;
    size_t guides;
  };
  for (Case k : {Case{3, 40, 1}, Case{-6, 40, 1}, Case{7, 47, 0}, Case{6.5, 46.5, 0}}) {
    Rect r{40 + k.dx, 150.5, 100, 31};  // far from every horizontal line
    snapMove(*canvas, *b, r);
    EXPECT_EQ(r.x, k.wantX) << k.dx;
    ASSERT_EQ(canvas->guides.size(), k.guides) << k.dx;
    if (k.guides) {
      EXPECT_EQ(canvas->guides[0].x1, 40);
      EXPECT_EQ(canvas->guides[0].y1, 66);  // the content's top, above the control
      EXPECT_EQ(canvas->guides[0].y2, 366);
    }
  }
}

TEST_F(Snapping, MoveTiesGoToTheFirstAnchorAndBothAxesSnap) {
  setProp(*model->root, "disposition", "absolue");
  FormNodeP a = addNode(model->root, "bouton", "a");
  FormNodeP b = addNode(model->root, "bouton", "b");
  make();
  place(a, 100, 300, 80, 30);
  // Left edge 2 px from a's left edge, centre 2 px from the content's centre
  // (240): the left edge, tried first, wins.
  Rect r{102, 200, 272, 30};
  snapMove(*canvas, *b, r);
  EXPECT_EQ(r.x, 100);
  // Bottom edge 4 px above the content's bottom: y snaps too.
  Rect s{300, 340, 50, 30};
  snapMove(*canvas, *b, s);
  EXPECT_EQ(s.y, 336);
  ASSERT_EQ(canvas->guides.size(), 1u);
  EXPECT_EQ(canvas->guides[0].y1, 366);
}

TEST_F(Snapping, SizeSnapsToSiblingsThenFractions) {
  setProp(*model->root, "disposition", "absolue");
  FormNodeP b = addNode(model->root, "bouton", "b");
  FormNodeP other = addNode(model->root, "bouton", "bouton1");
  make();
  place(other, 300, 300, 50, 20);
  Rect r{60, 100, 197, 41};
  snapSize(*canvas, *b, r, true, false, false, false);
  EXPECT_EQ(r.w, 200);
  EXPECT_EQ(canvas->sizeLabel, "200 x 41 largeur 1/2");
  ASSERT_EQ(canvas->guides.size(), 1u);
  EXPECT_EQ(canvas->guides[0].y1, 147);

  place(other, 300, 300, 197, 20);  // a sibling exactly that wide wins
  r = {60, 100, 195, 41};
  snapSize(*canvas, *b, r, true, false, true, false);
  EXPECT_EQ(r.w, 197);
  EXPECT_EQ(r.x, 58);  // from the left: the right edge stays at 255
  EXPECT_EQ(canvas->sizeLabel, "197 x 41 = bouton1");
  EXPECT_EQ(canvas->guides.size(), 2u);

  r = {60, 100, 120, 148};  // height 150 = 1/2 of 300, from the top
  snapSize(*canvas, *b, r, false, true, false, true);
  EXPECT_EQ(r.h, 150);
  EXPECT_EQ(r.y, 98);
  EXPECT_EQ(canvas->sizeLabel, "120 x 150 hauteur 1/2");
}

TEST_F(Snapping, DropIntoAVerticalList) {
  FormNodeP a = addNode(model->root, "bouton", "a");
  FormNodeP b = addNode(model->root, "bouton", "b");
  FormNodeP c = addNode(model->root, "bouton", "c");
  make();
  place(a, 50, 70, 100, 30);
  place(b, 50, 110, 100, 30);
  place(c, 50, 150, 100, 30);
  struct Case {
    double y;
    int64_t index;
    Rect mark;
  };
  for (Case k : {Case{80, 0, {50, 68, 100, 3}}, Case{100, 1, {50, 108, 100, 3}}, Case{160, 2, {50, 148, 100, 3}},
                 Case{170, 3, {50, 179, 100, 3}}, Case{300, 3, {50, 179, 100, 3}}}) {
    computeDrop(*canvas, "etiquette", nullptr, 200, k.y);
    ASSERT_TRUE(canvas->dropOk) << k.y;
    EXPECT_EQ(canvas->dropTarget, model->root);
    EXPECT_EQ(canvas->dropIndex, k.index) << k.y;
    EXPECT_EQ(canvas->dropMark, k.mark) << k.y;
  }
  // Moving b itself: the list is counted without it.
  computeDrop(*canvas, "bouton", b.get(), 200, 170);
  EXPECT_EQ(canvas->dropIndex, 2);
}

TEST_F(Snapping, DropZonesOfABorderLayout) {
  FormNodeP p = addNode(model->root, "panneau", "p", {{"disposition", "bordure"}});
  make();
  place(p, 40, 66, 400, 200);
  struct Case {
    double x, y;
    const char* zone;
  };
  for (Case k : {Case{240, 66 + 40, "haut"}, Case{240, 166, "centre"}, Case{240, 66 + 190, "bas"},
                 Case{50, 166, "gauche"}, Case{430, 166, "droite"}}) {
    computeDrop(*canvas, "bouton", nullptr, k.x, k.y);
    ASSERT_TRUE(canvas->dropOk);
    EXPECT_EQ(canvas->dropTarget, p);
    EXPECT_EQ(canvas->dropZone, k.zone) << k.x << "," << k.y;
    EXPECT_EQ(canvas->dropIndex, 0);
  }
  computeDrop(*canvas, "bouton", nullptr, 240, 166);
  EXPECT_EQ(canvas->dropMark, (Rect{140, 116, 200, 100}));
}

TEST_F(Snapping, SplittersTabsAndOwnChildren) {
  FormNodeP sep = addNode(model->root, "separateur", "sep");
  FormNodeP one = addNode(sep, "bouton", "one");
  FormNodeP two = addNode(sep, "bouton", "two");
  FormNodeP tab = addNode(model->root, "onglets", "tab");
  FormNodeP p1 = addNode(tab, "page", "p1");
  FormNodeP p2 = addNode(tab, "page", "p2");
  FormNodeP box = addNode(model->root, "conteneur", "box");
  FormNodeP inner = addNode(box, "conteneur", "inner");
  make();
  place(sep, 40, 66, 400, 50);
  place(one, 40, 66, 200, 50);
  place(two, 240, 66, 200, 50);
  place(tab, 40, 120, 400, 100);
  place(p1, 40, 150, 400, 70);
  place(box, 40, 230, 400, 130);
  place(inner, 50, 240, 300, 100);

  computeDrop(*canvas, "bouton", nullptr, 100, 80);  // a separateur holds two panes
  EXPECT_FALSE(canvas->dropOk);
  computeDrop(*canvas, "bouton", two.get(), 100, 80);  // moving one of its own panes is fine
  EXPECT_TRUE(canvas->dropOk);

  computeDrop(*canvas, "bouton", nullptr, 100, 160);  // into the page in front
  EXPECT_TRUE(canvas->dropOk);
  EXPECT_EQ(canvas->dropTarget, p1);
  computeDrop(*canvas, "page", nullptr, 100, 160);  // a page goes to the onglets, at the end
  EXPECT_EQ(canvas->dropTarget, tab);
  EXPECT_EQ(canvas->dropIndex, 2);
  EXPECT_EQ(canvas->dropMark, contentOf(*canvas, tab.get()));
  computeDrop(*canvas, "page", nullptr, 100, 300);  // no onglets under the point
  EXPECT_FALSE(canvas->dropOk);

  // A container dragged over its own child lands further up.
  EXPECT_EQ(containerNodeAt(*canvas, box.get(), false, 100, 280), model->root);
  EXPECT_EQ(containerNodeAt(*canvas, nullptr, false, 100, 280), inner);
  (void)p2;
}

TEST_F(Snapping, AbsoluteDropsAndGrids) {
  FormNodeP abs = addNode(model->root, "panneau", "abs", {{"disposition", "absolue"}});
  FormNodeP grid = addNode(model->root, "conteneur", "g", {{"disposition", "grille"}});
  FormNodeP g1 = addNode(grid, "bouton", "g1");
  FormNodeP g2 = addNode(grid, "bouton", "g2");
  make();
  place(abs, 40, 66, 400, 100);
  place(grid, 40, 170, 400, 100);
  place(g1, 40, 170, 200, 40);
  place(g2, 240, 170, 200, 40);
  computeDrop(*canvas, "bouton", nullptr, 140, 116);
  ASSERT_TRUE(canvas->dropOk);
  EXPECT_EQ(canvas->dropX, 100);
  EXPECT_EQ(canvas->dropY, 50);
  EXPECT_EQ(canvas->dropMark.w, 0);
  computeDrop(*canvas, "bouton", nullptr, 300, 180);  // left half of g2's row cell: before g2
  EXPECT_EQ(canvas->dropIndex, 1);
  computeDrop(*canvas, "bouton", nullptr, 100, 180);
  EXPECT_EQ(canvas->dropIndex, 0);
  computeDrop(*canvas, "bouton", nullptr, 100, 250);  // below the row
  EXPECT_EQ(canvas->dropIndex, 2);
}

}  // namespace
}  // namespace varno::designer
