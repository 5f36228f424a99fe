// The canvas edited as a user and a program do it: mouse and keys, the
// palette, the operations, and what the preview builds from the model.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "base/text.h"
#include "base/unicase.h"
#include "gui/controls/bmp_file.h"
#include "gui/controls/chart.h"
#include "gui/controls/check_box.h"
#include "gui/controls/image.h"
#include "gui/controls/label.h"
#include "gui/controls/panel.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/radio_button.h"
#include "gui/controls/tab.h"
#include "gui_package/kinds.h"
#include "studio/formdesigner/form_names.h"
#include "studio/formdesigner/interaction.h"
#include "studio/formdesigner/operations.h"
#include "studio/formdesigner/palette.h"
#include "tests/studio/formdesigner/designer_fixture.h"

namespace varno::designer {
namespace {

using testing::addNode;
using testing::seenEvents;
using Editing = testing::CanvasFixture;
using Strings = std::vector<std::string>;

// Builds the input that tests pass straight to onMouse, with no window in between. Coordinates are
// in the same space as the rects set by place.
kbgui::MouseInput mouse(kbgui::MouseAction a, double x, double y, kbgui::MouseButton b = kbgui::MouseButton::Left) {
  kbgui::MouseInput m;
  m.action = a;
  m.x = x;
  m.y = y;
  // A move carries no button whatever the caller passes, so a drag has to rely on what the canvas
  // kept from the press.
  m.button = a == kbgui::MouseAction::Move ? kbgui::MouseButton::None : b;
  return m;
}
constexpr auto Down = kbgui::MouseAction::Down;
constexpr auto Up = kbgui::MouseAction::Up;
constexpr auto Move = kbgui::MouseAction::Move;

// The window's content starts at (40, 66) in the canvas, so a button whose model position is (100,
// 100) is placed at (140, 166). Each test that places controls by hand has to keep the two in step
// this way.
TEST_F(Editing, APressMovesOnlyPastFourPixels) {
  setProp(*model->root, "disposition", "absolue");
  FormNodeP b = addNode(model->root, "bouton", "b", {{"x", "100"}, {"y", "100"}});
  make();
  place(b, 140, 166, 120, 30);
  canvas->onMouse(mouse(Down, 150, 180));
  // The pointer goes 2 across and 1 down, which stays under the threshold, so the gesture ends as
  // a plain click.
  canvas->onMouse(mouse(Move, 152, 181));
  canvas->onMouse(mouse(Up, 152, 181));
  EXPECT_EQ(getProp(*b, "x"), "100");
  // The press alone reports the selection. No "C" follows, because a click leaves the model as it
  // was.
  EXPECT_EQ(seenEvents(), (Strings{"S:b"}));

  seenEvents().clear();
  // The travel is -185 across and 20 down, so x goes from 100 to -85 and y from 100 to 120. The
  // model and the label follow during the move, before the button is released.
  canvas->onMouse(mouse(Down, 230, 175));
  canvas->onMouse(mouse(Move, 45, 195));  // the control's left edge goes past the window's: kept negative
  EXPECT_EQ(getProp(*b, "x"), "-85");
  EXPECT_EQ(getProp(*b, "y"), "120");
  EXPECT_EQ(canvas->sizeLabel, "-85, 120");
  // The preview control gets the new position during the drag as well, so the next layout shows it
  // there.
  EXPECT_EQ(ctlOf(*canvas, b.get())->requestedX, -85);
  canvas->onMouse(mouse(Up, 45, 195));
  // The press reports b again although it was already selected, and Change comes once, at the
  // release, not with the move.
  EXPECT_EQ(seenEvents(), (Strings{"S:b", "C"}));
  EXPECT_EQ(canvas->mode, dmNone);
}

// The root shares its top-left corner with whatever is laid out first, so that corner must stay
// free for selecting a child. Only the left button starts a gesture.
TEST_F(Editing, RightClicksSelectAndTheRootResizesFromThreeHandles) {
  FormNodeP b = addNode(model->root, "bouton", "b");
  make();
  place(b, 40, 66, 120, 30);
  canvas->selected = b;
  // The button spans (40, 66) to (160, 96), so this press is one pixel inside its bottom-right
  // corner, where a left press would find a handle.
  canvas->onMouse(mouse(Down, 159, 95, kbgui::MouseButton::Right));  // on handle 4, right button
  EXPECT_EQ(canvas->mode, dmNone);
  EXPECT_EQ(canvas->selected, b);

  canvas->selected = model->root;
  canvas->onMouse(mouse(Down, 41, 67));  // the root's top-left handle: selects b instead
  EXPECT_EQ(canvas->selected, b);
  EXPECT_EQ(canvas->mode, dmMove);
  canvas->onMouse(mouse(Up, 41, 67));

  canvas->selected = model->root;
  // The corner is the content's origin plus the form's size: 40 + 400 and 66 + 300.
  canvas->onMouse(mouse(Down, 440, 366));  // bottom-right corner
  EXPECT_EQ(canvas->mode, dmResize);
  // The pointer moves 63 to the right and 45 up, hence 400 + 63 = 463 and 300 - 45 = 255.
  canvas->onMouse(mouse(Move, 503, 321));
  EXPECT_EQ(getProp(*model->root, "largeur"), "463");
  EXPECT_EQ(getProp(*model->root, "hauteur"), "255");
  EXPECT_EQ(canvas->sizeLabel, "463 x 255");
}

// Resizing from the left changes two properties together, the width and x, since the edge that
// moves is also the control's origin.
TEST_F(Editing, ResizeKeepsAMinimumAndFollowsTheLeftEdge) {
  setProp(*model->root, "disposition", "absolue");
  FormNodeP b = addNode(model->root, "bouton", "b");
  make();
  place(b, 100, 100, 80, 30);
  canvas->selected = b;
  // Handle 0 is the top-left corner, 5 the middle of the bottom edge and 7 the middle of the left
  // edge. A point three pixels off a handle still hits it, and the control's centre hits none.
  EXPECT_EQ(handleAt(*canvas, 100, 100), 0);
  EXPECT_EQ(handleAt(*canvas, 97, 115), 7);
  EXPECT_EQ(handleAt(*canvas, 140, 133), 5);
  EXPECT_EQ(handleAt(*canvas, 140, 115), -1);
  canvas->onMouse(mouse(Down, 99, 115));  // left edge
  // The pointer goes 200 to the right, so the width would be 80 - 200 = -120 and is held at 12.
  // The left edge still moves the full 200, from 100 to 300.
  canvas->onMouse(mouse(Move, 299, 115));
  EXPECT_EQ(getProp(*b, "largeurfixe"), "12");
  EXPECT_EQ(getProp(*b, "x"), "260");  // 300 - 40: the edge kept the pointer's offset
  // Reads the stored properties directly: a drag of a side edge must not fix the height too, or
  // the control would stop taking its natural one.
  for (const auto& [key, value] : b->props) EXPECT_NE(key, "hauteurfixe");
  // Clears what the press reported, so that the release is checked alone.
  seenEvents().clear();
  canvas->onMouse(mouse(Up, 299, 115));
  EXPECT_EQ(seenEvents(), (Strings{"C"}));
}

// The return value of onKey tells whether the canvas used the key. Arrows write x and y, so they
// act only under an absolute layout; Escape climbs to the parent, and Delete and Backspace remove
// the node.
TEST_F(Editing, KeysNudgeDeleteAndClimb) {
  setProp(*model->root, "disposition", "absolue");
  // The y value has a decimal comma on purpose, to check that nudging reads such numbers.
  FormNodeP b = addNode(model->root, "bouton", "b", {{"x", "5"}, {"y", "12,6"}});
  FormNodeP v = addNode(model->root, "conteneur", "v");
  FormNodeP inner = addNode(v, "bouton", "inner");
  make();
  // These are SDL's key codes for the arrows. The modifier 0x0001 used below is SDL's left Shift,
  // which makes the step longer than one pixel.
  constexpr std::uint32_t left = 1073741904, right = 1073741903, down = 1073741905;
  canvas->selected = b;
  EXPECT_TRUE(canvas->onKey({left, 0x0001, false}));
  EXPECT_EQ(getProp(*b, "x"), "0");
  EXPECT_TRUE(canvas->onKey({down, 0, false}));
  // Adding one pixel to 12,6 and rounding gives 14. Dropping the part after the comma would have
  // given 13.
  EXPECT_EQ(getProp(*b, "y"), "14");
  EXPECT_TRUE(canvas->onKey({right, 0, false}));
  EXPECT_EQ(getProp(*b, "x"), "1");
  canvas->selected = inner;  // under a vertical layout the arrows do nothing
  EXPECT_FALSE(canvas->onKey({right, 0, false}));
  EXPECT_FALSE(canvas->onKey({'a', 0, false}));

  // The root has no parent to climb to and cannot be deleted. Both keys still count as used, but
  // no event is sent and the four nodes (the root, b, v and inner) remain.
  canvas->selected = model->root;
  seenEvents().clear();
  EXPECT_TRUE(canvas->onKey({27, 0, false}));
  EXPECT_TRUE(canvas->onKey({127, 0, false}));
  EXPECT_TRUE(seenEvents().empty());
  EXPECT_EQ(allNodes(*model).size(), 4u);

  canvas->selected = inner;
  EXPECT_TRUE(canvas->onKey({27, 0, false}));
  EXPECT_EQ(canvas->selected, v);
  canvas->selected = inner;
  seenEvents().clear();
  // Backspace deletes as Delete does. The selection passes to the parent, so it does not stay on a
  // node that has left the tree.
  EXPECT_TRUE(canvas->onKey({8, 0, false}));
  EXPECT_EQ(seenEvents(), (Strings{"S:v", "C"}));  // Selection before Change
  EXPECT_TRUE(v->children.empty());
  // With nothing selected there is nothing to delete, and the key is reported as unused.
  canvas->selected = nullptr;
  EXPECT_FALSE(canvas->onKey({127, 0, false}));
}

// Carries a button from a container that stacks its children to an absolute panel. The move only
// shows a ghost and a target; the node changes parent at the release.
TEST_F(Editing, MovesBetweenContainers) {
  FormNodeP a = addNode(model->root, "conteneur", "a");
  FormNodeP b = addNode(model->root, "panneau", "b", {{"disposition", "absolue"}});
  FormNodeP btn = addNode(a, "bouton", "btn");
  make();
  place(a, 40, 66, 400, 100);
  place(b, 40, 170, 400, 100);
  place(btn, 50, 70, 100, 30);
  canvas->onMouse(mouse(Down, 60, 80));
  // The pointer leaves a and enters b, so the gesture becomes a drop into another container.
  canvas->onMouse(mouse(Move, 200, 220));
  EXPECT_TRUE(canvas->dropOk);
  EXPECT_EQ(canvas->dropTarget, b);
  // The ghost is centred on the pointer, whatever point of the button was pressed: 200 - 100 / 2 =
  // 150 and 220 - 30 / 2 = 205.
  EXPECT_EQ(canvas->ghostRect, (Rect{150, 205, 100, 30}));
  seenEvents().clear();
  canvas->onMouse(mouse(Up, 200, 220));
  ASSERT_EQ(btn->parent.lock(), b);
  // The panel starts at (40, 170), hence x = 150 - 40 = 110 and y = 205 - 170 = 35.
  EXPECT_EQ(getProp(*btn, "x"), "110");  // the ghost's corner in b's content
  EXPECT_EQ(getProp(*btn, "y"), "35");
  EXPECT_EQ(seenEvents(), (Strings{"S:btn", "C"}));
  EXPECT_TRUE(a->children.empty());

  // Released where nothing takes it: the model stays, the preview is rebuilt.
  place(b, 40, 170, 400, 100);
  // Puts the button where its new x and y say it is, since the fixture runs no layout after the
  // drop.
  place(btn, 150, 205, 100, 30);
  canvas->onMouse(mouse(Down, 160, 210));
  // The form's content ends at (440, 366), so this point lies outside it.
  canvas->onMouse(mouse(Move, 500, 400));
  EXPECT_FALSE(canvas->dropOk);
  canvas->onMouse(mouse(Up, 500, 400));
  EXPECT_EQ(btn->parent.lock(), b);
}

// The palette shows each section's header, then the section's kinds in the
// order of their rows.
TEST_F(Editing, PaletteRowsAndScrolling) {
  // The expected list is derived from the table of kinds, so a kind added there needs no change
  // here. Sections come in the order of their first kind, even if the table does not keep a
  // section's kinds together.
  std::vector<PaletteRow> rs = rows();
  std::vector<std::string> expected;
  std::vector<std::string_view> sections;
  for (const ui::ControlKind& k : ui::controlKinds())
    if (std::find(sections.begin(), sections.end(), k.section) == sections.end()) sections.push_back(k.section);
  for (std::string_view section : sections) {
    expected.push_back("#" + upperUtf8(std::string(section)));
    for (const ui::ControlKind& k : ui::controlKinds())
      if (k.section == section) expected.emplace_back(k.name);
  }
  std::vector<std::string> shown;
  for (const PaletteRow& r : rs) {
    shown.push_back(r.header ? "#" + r.text : r.text);
    // A kind must have a glyph and a header must have none.
    EXPECT_EQ(r.glyph.empty(), r.header) << r.text;
  }
  EXPECT_EQ(shown, expected);
  ASSERT_GE(rs.size(), 3u);
  EXPECT_EQ(rs[0].text, "DISPOSITIONS");
  EXPECT_NE(std::find(shown.begin(), shown.end(), "#CONTRÔLES"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "#DONNÉES"), shown.end());

  make();
  PaletteViewP p = newPaletteView(canvas);
  p->rect = {0, 0, 190, 400};
  const kbgui::Theme theme = kbgui::themeLinux(false);
  EXPECT_EQ(paletteRowHeight(theme), 32);
  EXPECT_EQ(rowAt(*p, theme, 10), -1);  // a header
  // Rows start 4 pixels down and are 32 high: (40 - 4) / 32 gives row 1, the first kind. The
  // height 2 falls in the top margin and belongs to no row.
  EXPECT_EQ(rowAt(*p, theme, 40), 1);
  EXPECT_EQ(rowAt(*p, theme, 2), -1);
  const double rowsHeight = double(rs.size()) * 32;
  // This is the first pixel under the last row.
  EXPECT_EQ(rowAt(*p, theme, 4 + rowsHeight), -1);
  EXPECT_TRUE(p->onWheel(0, -1));
  EXPECT_EQ(p->scroll, 30);
  // Scrolled by 30, the same point that was on the header now reads as 10 + 30 - 4 = 36, which is
  // in row 1.
  EXPECT_EQ(rowAt(*p, theme, 10), 1);
  // Down to the last row and its margin at the bottom, 30 pixels a step.
  for (size_t i = 0; i < rs.size() + 2; ++i) p->onWheel(0, -1);
  // The limit is the content's height, with a margin of 4 above and below, less the 400 visible
  // pixels. The loop takes more steps than needed, so this checks the clamp.
  EXPECT_EQ(p->scroll, 4 + rowsHeight + 4 - 400);
  for (size_t i = 0; i < rs.size() + 2; ++i) p->onWheel(0, 1);
  EXPECT_EQ(p->scroll, 0);
}

// A click adds to the nearest container around the selection that accepts the kind, or to the root
// when nothing is selected. A drop takes its container from the point instead, and under an
// absolute layout also its position.
TEST_F(Editing, PaletteClicksAndDrops) {
  FormNodeP pan = addNode(model->root, "panneau", "pan");
  FormNodeP inside = addNode(pan, "bouton", "btn1");
  make();
  place(pan, 40, 66, 400, 200);
  place(inside, 40, 66, 100, 30);
  canvas->selected = inside;
  clickAdd(*canvas, "bouton");
  ASSERT_EQ(pan->children.size(), 2u);
  // The selected button cannot hold children, so the new one goes to its panel. It is named btn2
  // because btn1 is taken.
  EXPECT_EQ(pan->children[1]->name, "btn2");
  EXPECT_EQ(canvas->selected, pan->children[1]);

  seenEvents().clear();
  canvas->selected = nullptr;
  relayout();
  clickAdd(*canvas, "onglets");
  FormNodeP tab = model->root->children.back();
  ASSERT_EQ(tab->kind, "onglets");
  // A new onglets comes with one page, so that there is somewhere to put controls. Only the
  // onglets itself is reported as selected.
  ASSERT_EQ(tab->children.size(), 1u);
  EXPECT_EQ(getProp(*tab->children[0], "titre"), "Page 1");
  EXPECT_EQ(seenEvents(), (Strings{"S:ong1", "C"}));

  relayout();
  place(tab, 40, 280, 400, 80);
  canvas->selected = tab->children[0];
  clickAdd(*canvas, "page");  // a page goes to the onglets around the selection
  EXPECT_EQ(tab->children.size(), 2u);

  // A drop at (100, 50) of an absolute container's content.
  FormNodeP abs = addNode(model->root, "panneau", "abs", {{"disposition", "absolue"}});
  // The panel was added to the model behind the canvas's back, so the preview must be rebuilt
  // before place can find its control.
  rebuild(*canvas);
  relayout();
  place(abs, 40, 66, 400, 300);
  // The point is (100, 50) in the panel's content. The control's corner is set 20 to the left of
  // it and 12 above, which gives (80, 38).
  dropNew(*canvas, "etiquette", 140, 116);
  FormNodeP lbl = abs->children.at(0);
  EXPECT_EQ(getProp(*lbl, "x"), "80");
  EXPECT_EQ(getProp(*lbl, "y"), "38");
  EXPECT_EQ(getProp(*lbl, "largeurfixe"), "120");
  EXPECT_EQ(getProp(*lbl, "hauteurfixe"), "30");
  // The drop rebuilt the preview, so the root and the panel need their geometry again before the
  // next one.
  relayout();
  place(abs, 40, 66, 400, 300);
  // The point is (5, 4) in the content. Taking off 20 would give x = -15, which is held at 0,
  // unlike a drag of an existing control, which may go negative.
  dropNew(*canvas, "cadre", 45, 70);
  EXPECT_EQ(getProp(*abs->children.at(1), "x"), "0");
  EXPECT_EQ(getProp(*abs->children.at(1), "largeurfixe"), "200");
}

// The press is on row 1 of the palette, the first kind. Released near that point it adds the kind
// as a click does; moved further, it turns into a drag that the canvas shows through its own mode
// and ghost.
TEST_F(Editing, PaletteDragIsOnlyPastFivePixels) {
  make();
  PaletteViewP p = newPaletteView(canvas);
  p->rect = {600, 0, 190, 400};
  p->onMouse(mouse(Down, 650, 40));
  // No window routes the input here, so the test sets the pressed state itself before the move.
  p->pressed = true;
  p->onMouse(mouse(Move, 653, 42));  // 5 px: still a click
  EXPECT_FALSE(p->dragging);
  p->onMouse(mouse(Up, 653, 42));
  EXPECT_EQ(model->root->children.size(), 1u);  // the first kind, added by the click

  p->onMouse(mouse(Down, 650, 40));
  p->pressed = true;
  p->onMouse(mouse(Move, 300, 200));
  EXPECT_TRUE(p->dragging);
  EXPECT_EQ(canvas->mode, dmPalette);
  EXPECT_EQ(canvas->ghostRect.w, 200);
  // The palette covers x from 600 to 790. Coming back over it gives the drag up: the release adds
  // nothing and clears the canvas's mode and ghost.
  p->onMouse(mouse(Move, 700, 200));  // back over the palette
  EXPECT_FALSE(canvas->dropOk);
  p->onMouse(mouse(Up, 700, 200));
  EXPECT_EQ(model->root->children.size(), 1u);
  EXPECT_EQ(canvas->mode, dmNone);
  EXPECT_EQ(canvas->ghostRect.w, 0);
}

// Properties are edited through canvasSetProp, which returns an empty string when it accepts the
// value and otherwise the message to show.
TEST_F(Editing, RenamesAndProperties) {
  FormNodeP a = addNode(model->root, "bouton", "btnOk");
  FormNodeP b = addNode(model->root, "bouton", "b");
  make();
  struct Case {
    FormNodeP node;
    const char* text;
    const char* refusal;
    const char* name;
  };
  // The rows run in order on the same model, so later ones depend on earlier names. Control names
  // are compared without regard to case, the form's own name included, but a node never clashes
  // with itself: btnOk may become BTNOK. The form's name follows looser rules, and may start with
  // a digit or equal a control's name.
  for (const Case& k :
       {Case{b, "BTNOK", "« BTNOK » est déjà utilisé", "b"}, Case{b, "essai", "« essai » est déjà utilisé", "b"},
        Case{b, "si", "Nom invalide (lettre, puis lettres, chiffres ou _)", "b"},
        Case{b, "", "Nom invalide (lettre, puis lettres, chiffres ou _)", "b"}, Case{b, "  ok2 ", "", "ok2"},
        Case{a, "BTNOK", "", "BTNOK"}, Case{model->root, "2a", "", "2a"}, Case{model->root, "ok2", "", "ok2"},
        Case{model->root, "a-b", "Nom du formulaire : lettres, chiffres et _ seulement", "ok2"}}) {
    // A refused name must leave the node's name as it was, which the second check confirms.
    EXPECT_EQ(canvasSetProp(*canvas, *k.node, "name", k.text), k.refusal) << k.text;
    EXPECT_EQ(k.node->name, k.name);
  }
  // A blank colour is accepted as no colour and stored as typed.
  EXPECT_EQ(canvasSetProp(*canvas, *b, "couleur", "  "), "");
  EXPECT_EQ(getProp(*b, "couleur"), "  ");
  EXPECT_EQ(canvasSetProp(*canvas, *b, "couleur", "ff0000"), "Couleur : #RRGGBB ou #RRGGBBAA");
  EXPECT_EQ(canvasSetProp(*canvas, *b, "couleur", "rouge"), "Couleur : #RRGGBB ou #RRGGBBAA");
  // Only names are trimmed: spaces around a label are part of its text and are kept.
  EXPECT_EQ(canvasSetProp(*canvas, *b, "libelle", " x "), "");
  EXPECT_EQ(getProp(*b, "libelle"), " x ");
  // The path goes from the form down to the node, separated by tabs, and uses the names left by
  // the renames above.
  EXPECT_EQ(pathOfNode(b.get()), "formulaire ok2\tok2");
  EXPECT_EQ(pathOfNode(model->root.get()), "formulaire ok2");
}

// Position and docking properties mean something only to certain parents, so the list depends on
// the parent's layout and not on the node's own.
TEST_F(Editing, VisiblePropertiesFollowTheParentsLayout) {
  FormNodeP g = addNode(model->root, "conteneur", "g", {{"disposition", "grille"}});
  FormNodeP a = addNode(model->root, "panneau", "a", {{"disposition", "absolue"}});
  FormNodeP d = addNode(model->root, "panneau", "d", {{"disposition", "bordure"}});
  // Keeps only the three properties that depend on the parent, so the test does not break when a
  // kind gains others.
  auto names = [](const FormNodeP& n) {
    std::string s;
    for (const PropDef& p : visibleProps(*n))
      if (p.name == "x" || p.name == "y" || p.name == "ancrage") s += p.name + " ";
    return s;
  };
  EXPECT_EQ(names(addNode(g, "bouton", "b1")), "");
  EXPECT_EQ(names(addNode(a, "bouton", "b2")), "x y ");
  EXPECT_EQ(names(addNode(d, "bouton", "b3")), "ancrage ");
  // The root has no parent, so none of the three applies to it.
  EXPECT_EQ(names(model->root), "");
  EXPECT_EQ(parentLayoutOf(a->children[0].get()), "absolue");
}

// The first part tries the moves that must do nothing: the first child up, the last one down, a
// page out of its onglets, and a child of the root further out. No event may be sent for them, or
// the form would count as changed.
TEST_F(Editing, ReorderAndMoveOut) {
  FormNodeP first = addNode(model->root, "bouton", "first");
  FormNodeP tab = addNode(model->root, "onglets", "tab");
  addNode(tab, "page", "p1");
  FormNodeP p2 = addNode(tab, "page", "p2");
  FormNodeP inPage = addNode(p2, "bouton", "inPage");
  FormNodeP last = addNode(model->root, "bouton", "last");
  make();
  canvas->selected = first;
  moveSelected(*canvas, -1);
  canvas->selected = last;
  moveSelected(*canvas, 1);
  canvas->selected = p2;
  moveOut(*canvas);
  canvas->selected = first;
  moveOut(*canvas);
  EXPECT_TRUE(seenEvents().empty());

  canvas->selected = inPage;
  // The button leaves both the page and the onglets, since an onglets takes only pages. The root
  // then holds first, tab, inPage and last.
  moveOut(*canvas);
  ASSERT_EQ(model->root->children.size(), 4u);
  EXPECT_EQ(model->root->children[2], inPage);  // right after the tab control
  EXPECT_EQ(inPage->parent.lock(), model->root);
  moveSelected(*canvas, -1);
  EXPECT_EQ(model->root->children[1], inPage);
  EXPECT_EQ(seenEvents(), (Strings{"S:inPage", "C", "S:inPage", "C"}));
  EXPECT_EQ(nodeByUid(*canvas, inPage->uid), inPage);
  EXPECT_EQ(nodeByUid(*canvas, -5), nullptr);
}

// Feeds the preview odd or invalid values, as someone may type them in the property sheet, and
// checks that each gives a usable control or is left out.
TEST_F(Editing, PreviewControlsFromTheModel) {
  FormNodeP cases = addNode(model->root, "cases", "c", {{"options", " ; "}});
  FormNodeP radio = addNode(model->root, "radio", "r", {{"options", "a;b;c"}, {"selection", "3"}});
  FormNodeP radio0 = addNode(model->root, "radio", "r0", {{"options", "a;b"}, {"selection", "-2"}});
  FormNodeP cols0 = addNode(model->root, "conteneur", "k0", {{"colonnes", "-4"}});
  FormNodeP cols = addNode(model->root, "conteneur", "k", {{"colonnes", "2.5"}, {"ancrage", "centre"}});
  FormNodeP colour = addNode(model->root, "bouton", "col", {{"couleur", " #a0B0c0 "}, {"fond", "#12345"}});
  FormNodeP stray = addNode(cols, "page", "stray");
  addNode(stray, "bouton", "underStray");
  FormNodeP tab = addNode(model->root, "onglets", "tab");
  addNode(tab, "page", "p1");
  addNode(tab, "page", "p2");
  addNode(tab, "bouton", "direct");
  setUserEntries({PaletteEntry{"mesure", "Personnalisés", "jauge", false, {}, "x()", {}, "M"}});
  FormNodeP user = addNode(model->root, "mesure", "m");
  make();
  auto* cb = dynamic_cast<kbgui::CheckBox*>(ctlOf(*canvas, cases.get()));
  ASSERT_NE(cb, nullptr);
  // The list " ; " has no real option, and the box shows a single empty one.
  EXPECT_EQ(cb->options, (Strings{""}));
  EXPECT_FALSE(cb->focusable);
  // The model counts selections from 1 and the control from 0, so "3" gives 2. A number below the
  // range falls back to the first option.
  EXPECT_EQ(dynamic_cast<kbgui::RadioButton*>(ctlOf(*canvas, radio.get()))->selected, 2);
  EXPECT_EQ(dynamic_cast<kbgui::RadioButton*>(ctlOf(*canvas, radio0.get()))->selected, 0);
  // A grid needs at least one column, so -4 becomes 1, and 2.5 is rounded to 3.
  EXPECT_EQ(kbgui::asSupercontrol(ctlOf(*canvas, cols0.get()))->columns, 1);
  EXPECT_EQ(kbgui::asSupercontrol(ctlOf(*canvas, cols.get()))->columns, 3);
  EXPECT_EQ(ctlOf(*canvas, cols.get())->dock, kbgui::DockSide::DockFill);
  kbgui::Control* col = ctlOf(*canvas, colour.get());
  ASSERT_TRUE(col->color.has_value());
  // The colour is read despite the spaces and the mixed case. The background has only five digits,
  // so it is ignored and the control keeps none.
  EXPECT_EQ(col->color->g, 0xB0);
  EXPECT_FALSE(col->backgroundColor.has_value());
  EXPECT_EQ(ctlOf(*canvas, stray.get()), nullptr);  // a page outside an onglets, with its subtree
  // The root counts as one, with ten of the nodes under it. The stray page, the button under it
  // and the button placed directly in the onglets get no control.
  EXPECT_EQ(canvas->ctls.size(), 11u);
  // A palette entry of the user's is previewed as the built-in kind it is based on, here a jauge.
  EXPECT_NE(dynamic_cast<kbgui::ProgressBar*>(ctlOf(*canvas, user.get())), nullptr);

  // The open page survives a rebuild; the ids never enter the registry.
  auto* t = dynamic_cast<kbgui::Tab*>(ctlOf(*canvas, tab.get()));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->pageCount(), 2);
  // Pages are numbered from 1 in the text value and from 0 in active.
  t->setValueText("2");
  const std::int64_t registered = kbgui::registryLength();
  for (int i = 0; i < 50; ++i) rebuild(*canvas);
  EXPECT_EQ(kbgui::registryLength(), registered);
  // The control is looked up again, because each rebuild replaced the one t pointed to.
  EXPECT_EQ(dynamic_cast<kbgui::Tab*>(ctlOf(*canvas, tab.get()))->active, 1);
  for (const DesignerCtl& dc : canvas->ctls) EXPECT_EQ(dc.ctl->id, kPreviewId);
  initPalette();
}

// The preview reads a form's words as the running program does: the
// package's readers, in any letter case, so that a layout typed "Grille"
// previews as the grid the program lays out.
TEST_F(Editing, PreviewReadsWordsAsTheProgramDoes) {
  using L = kbgui::LayoutKind;
  using A = kbgui::TextAlign;
  // Each word is tried in lower and upper case below, on the three container kinds, which makes 42
  // boxes.
  const std::pair<const char*, L> layouts[] = {{"vertical", L::LayoutVertical}, {"horizontal", L::LayoutHorizontal},
                                               {"grille", L::LayoutGrid},       {"flux", L::LayoutFlow},
                                               {"bordure", L::LayoutDock},      {"pile", L::LayoutStack},
                                               {"absolue", L::LayoutAbsolute}};
  const std::pair<const char*, A> aligns[] = {{"gauche", A::Left}, {"centre", A::Center}, {"droite", A::Right}};
  setProp(*model->root, "disposition", "Grille");
  std::vector<std::pair<FormNodeP, L>> boxes;
  std::vector<std::pair<FormNodeP, A>> labels;
  for (bool upper : {false, true}) {
    // The words hold only ASCII letters, so asciiUpper is enough.
    auto cased = [&](std::string w) { return upper ? asciiUpper(w) : w; };
    for (const auto& [word, layout] : layouts)
      for (const char* kind : {"conteneur", "cadre", "panneau"})
        boxes.emplace_back(addNode(model->root, kind, uniqueName(*model, kind), {{"disposition", cased(word)}}),
                           layout);
    for (const auto& [word, align] : aligns)
      labels.emplace_back(
          addNode(model->root, "etiquette", uniqueName(*model, "etiquette"), {{"alignement", cased(word)}}), align);
  }
  FormNodeP pie = addNode(model->root, "graphe", "pie", {{"genre", "Secteurs"}});
  FormNodeP bars = addNode(model->root, "panneau", "bars", {{"defilement", "MASQUE"}});
  make();
  EXPECT_EQ(kbgui::asSupercontrol(canvas->previewRoot.get())->layout, L::LayoutGrid);
  for (const auto& [node, layout] : boxes) {
    SCOPED_TRACE(node->kind + " " + getProp(*node, "disposition"));
    EXPECT_EQ(kbgui::asSupercontrol(ctlOf(*canvas, node.get()))->layout, layout);
  }
  for (const auto& [node, align] : labels) {
    SCOPED_TRACE(getProp(*node, "alignement"));
    EXPECT_EQ(dynamic_cast<kbgui::Label*>(ctlOf(*canvas, node.get()))->align, align);
  }
  EXPECT_EQ(dynamic_cast<kbgui::Chart*>(ctlOf(*canvas, pie.get()))->kind, kbgui::ChartKind::ChartPie);
  EXPECT_EQ(dynamic_cast<kbgui::Panel*>(ctlOf(*canvas, bars.get()))->barMode, kbgui::PanelBarMode::BarsHidden);
}

// The sheet's properties reach a preview control as a program's writes
// reach a running one: the same words in any case, the same members.
TEST_F(Editing, PreviewShowsTheSheetAsTheRunningFormDoes) {
  using D = kbgui::DockSide;
  // One row gives the properties typed in the sheet and the members the preview control must end
  // up with.
  struct Case {
    std::vector<std::pair<std::string, std::string>> props;
    bool grayed, readOnly;
    D dock;
    double width, grow;
    bool stretch, background;
  };
  // The first row, without properties, fixes the defaults. Rows with an unusable value, such as a
  // width of -5, a weight of x or a colour given by name, must give those same defaults.
  const Case cases[] = {
      {{}, false, false, D::DockFill, 0, 0, false, false},
      {{{"etat", "grise"}}, true, false, D::DockFill, 0, 0, false, false},
      {{{"etat", "lecture"}}, false, true, D::DockFill, 0, 0, false, false},
      {{{"etat", "Inactif"}}, true, false, D::DockFill, 0, 0, false, false},
      {{{"ancrage", "Haut"}}, false, false, D::DockTop, 0, 0, false, false},
      {{{"ancrage", "gauche"}, {"etirer", "true"}}, false, false, D::DockLeft, 0, 0, true, false},
      {{{"largeurfixe", "120"}, {"poids", "2"}}, false, false, D::DockFill, 120, 2, false, false},
      {{{"largeurfixe", "-5"}, {"poids", "x"}}, false, false, D::DockFill, 0, 0, false, false},
      {{{"fond", "#102030"}, {"infobulle", "aide"}, {"visible", "false"}},
       false,
       false,
       D::DockFill,
       0,
       0,
       false,
       true},
      {{{"fond", "rouge"}}, false, false, D::DockFill, 0, 0, false, false},
  };
  // Nodes are kept in the order of the rows, so that one index serves both lists.
  std::vector<FormNodeP> nodes;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    nodes.push_back(addNode(model->root, "bouton", "b" + std::to_string(i), cases[i].props));
  FormNodeP free = addNode(model->root, "conteneur", "libre", {{"disposition", "absolue"}});
  FormNodeP placed = addNode(free, "bouton", "place", {{"x", "30"}, {"y", "40"}});
  // The same x and y as above, under a parent that is not absolute: they must not reach the
  // control.
  FormNodeP stacked = addNode(model->root, "bouton", "empile", {{"x", "30"}, {"y", "40"}});
  make();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    kbgui::Control* ctl = ctlOf(*canvas, nodes[i].get());
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(ctl->grayed, c.grayed);
    EXPECT_EQ(ctl->readOnly, c.readOnly);
    EXPECT_EQ(ctl->dock, c.dock);
    EXPECT_EQ(ctl->requestedWidth, c.width);
    EXPECT_EQ(ctl->grow, c.grow);
    EXPECT_EQ(ctl->stretch, c.stretch);
    EXPECT_EQ(ctl->backgroundColor.has_value(), c.background);
    EXPECT_EQ(ctl->tooltip, "");  // the preview never shows a bubble
    EXPECT_FALSE(ctl->focusable);
  }
  // Row 8 is the one with the valid background #102030, whose green part is 0x20.
  EXPECT_EQ(ctlOf(*canvas, nodes[8].get())->backgroundColor->g, 0x20);
  EXPECT_EQ(ctlOf(*canvas, placed.get())->requestedX, 30);
  EXPECT_EQ(ctlOf(*canvas, placed.get())->requestedY, 40);
  EXPECT_EQ(ctlOf(*canvas, stacked.get())->requestedX, 0);
}

// Controls of a tree refer to each other, and a cycle of owning pointers would keep every old
// preview in memory after a rebuild.
TEST_F(Editing, ADroppedPreviewIsFreed) {
  FormNodeP box = addNode(model->root, "cadre", "box");
  addNode(box, "grille", "g", {{"colonnes", "a:A;b"}});
  make();
  // Weak pointers are needed here: an owning one would itself keep the control alive and the check
  // would fail.
  std::weak_ptr<kbgui::Control> old = canvas->ctls.back().ctl;
  std::weak_ptr<kbgui::Control> oldRoot = canvas->ctls.front().ctl;
  rebuild(*canvas);
  EXPECT_TRUE(old.expired());
  EXPECT_TRUE(oldRoot.expired());
}

// A form names the image it shows: a FIFO is not opened for reading (which
// would hang the UI thread), nor a device.
TEST(PreviewImage, OnlyRegularFilesAreRead) {
  const std::string fifo = (std::filesystem::temp_directory_path() / "kbvarno_designer_fifo").string();
  // Clears what an interrupted run may have left, since mkfifo fails when the path exists.
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(kbgui::loadRegularBmp(fifo), nullptr);
  // Reading this device would never reach an end.
  EXPECT_EQ(kbgui::loadRegularBmp("/dev/zero"), nullptr);
  EXPECT_EQ(kbgui::loadRegularBmp(""), nullptr);
  std::filesystem::remove(fifo);
}

}  // namespace
}  // namespace varno::designer

namespace varno::designer {
namespace {

// A click on the second header of an onglets of three pages selects the
// second page and shows it; a click past the pages' headers selects the
// onglets. The headers need the window's drawing context.
TEST_F(Editing, TabHeadersBringTheirPageForward) {
  FormNodeP tab = addNode(model->root, "onglets", "tab");
  addNode(tab, "page", "p1", {{"titre", "Un"}});
  FormNodeP p2 = addNode(tab, "page", "p2", {{"titre", "Deux"}});
  addNode(tab, "page", "p3", {{"titre", "Trois"}});
  make();
  auto w = kbgui::newWindow("onglets", 600, 500, nullptr, kbgui::themeLinux(false), kbgui::LayoutKind::LayoutAbsolute);
  // The drawing has no renderer; it is there so that tabRects can work out the headers' widths.
  w->drawing = std::make_shared<kbgui::Drawing>(nullptr);
  kbgui::addChild(w, canvas);
  relayout();
  place(tab, 40, 66, 400, 200);
  auto* t = dynamic_cast<kbgui::Tab*>(ctlOf(*canvas, tab.get()));
  ASSERT_NE(t, nullptr);
  // The headers' places depend on their titles, so the test asks for them instead of assuming
  // pixel positions.
  const std::vector<Rect> heads = kbgui::tabRects(*t, *w->drawing, w->theme);
  ASSERT_EQ(heads.size(), 3u);
  const Rect h = heads[1];
  seenEvents().clear();
  canvas->onMouse(mouse(Down, h.x + h.w / 2, h.y + h.h / 2));
  EXPECT_EQ(canvas->selected, p2);
  // The pointer t from before the press is still used here, so bringing a page forward must not
  // rebuild the preview.
  EXPECT_EQ(t->active, 1);
  EXPECT_EQ(canvas->mode, dmNone);  // no drag from a header
  EXPECT_EQ(seenEvents(), (Strings{"S:p2"}));
  canvas->onMouse(mouse(Up, h.x + h.w / 2, h.y + h.h / 2));
  const Rect last = heads[2];
  // Twenty pixels right of the last header is still in the header strip but on no page's title, so
  // the press goes to the onglets itself.
  canvas->onMouse(mouse(Down, last.x + last.w + 20, last.y + last.h / 2));  // past the headers
  EXPECT_EQ(canvas->selected, tab);
  w->destroyed = true;
}

}  // namespace
}  // namespace varno::designer
