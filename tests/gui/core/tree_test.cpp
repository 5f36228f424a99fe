// Focus, hit testing, tree drawing, popups and the scroll indicator.
#include "gui/core/tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/core/events.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "tests/gui/harness/fake_sdl.h"
#include "tests/gui/harness/printers.h"

namespace kbgui {
namespace {

using ::testing::ElementsAre;

// Shared sink for the test controls: Item and Box append to it through note(), so one list shows
// the order of focus calls and draws across the whole tree. It points at the running fixture's own
// vector, and while it is null notes are dropped.
std::vector<std::string>* gJournal = nullptr;

void note(const std::string& s) {
  if (gJournal) gJournal->push_back(s);
}

// A control that notes its focus changes and draws.
class Item : public Control {
 public:
  explicit Item(const std::string& name_, bool focusable_ = true) {
    name = name_;
    focusable = focusable_;
  }
  void onFocus(bool gained) override { note(name + (gained ? " gained" : " lost")); }
  void draw(Drawing&, const Theme&) override { note("draw " + name); }
};

class Box : public Supercontrol {
 public:
  explicit Box(const std::string& name_, LayoutKind kind = LayoutKind::LayoutVertical) : Supercontrol(kind, 2, 0, 0) {
    name = name_;
  }
  bool hitAll = true;
  // Records which ancestors are told about a focused descendant, and in what order.
  void onDescendantFocus(Control& child) override { note(name + " sees " + child.name); }
  // Returning false through hitAll makes controlAt stop at the box itself instead of descending
  // into its children.
  bool hitChildren(double, double) override { return hitAll; }
  void draw(Drawing&, const Theme&) override { note("draw " + name); }
  void drawOverlay(Drawing&, const Theme&) override { note("overlay " + name); }
};

// Empties the shared event channel without blocking. Tests also call it to discard what their
// setup queued, so that later checks see only the events of the step under test.
std::vector<Event> drainTreeEvents() {
  std::vector<Event> out;
  Event ev;
  while (eventChannel().tryReceive(ev)) out.push_back(ev);
  return out;
}

// Looks each control up by id and dereferences the result unchecked, so every event passed in must
// belong to a control that is still registered.
std::vector<std::string> eventNames(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& e : events) {
    out.push_back(eventKindName(e.kind) + " " + control(e.id)->name);
  }
  return out;
}

struct TreeFixture : ::testing::Test {
  std::vector<std::string> journal;
  // The window is built before SetUp runs, so the drain there also discards anything its creation
  // queued, and the journal is connected only afterwards.
  std::shared_ptr<Window> w = newWindow("Arbre", 200, 100, nullptr, themeLinux(false), LayoutKind::LayoutVertical);
  void SetUp() override {
    drainTreeEvents();
    gJournal = &journal;
    w->root->name = "root";
  }
  // The journal vector dies with the fixture, so the global pointer must be cleared before that.
  void TearDown() override { gJournal = nullptr; }
  std::vector<std::string> focusOrder() {
    std::vector<std::shared_ptr<Control>> list;
    collectFocusables(w->root, list);
    std::vector<std::string> names;
    for (auto& c : list) names.push_back(c->name);
    return names;
  }
};

TEST_F(TreeFixture, FocusEventsAndDescendantCalls) {
  auto outer = addChild(w, std::make_shared<Box>("outer"));
  auto inner = addChild(outer, std::make_shared<Box>("inner"));
  auto a = addChild(inner, std::make_shared<Item>("a"));
  auto b = addChild(w, std::make_shared<Item>("b"));
  GuiLock hold;
  drainTreeEvents();
  w->dirty = false;
  setFocusInternal(w, a);
  // The control hears first, then its ancestors from the nearest outwards. The root is notified by
  // no Box, so it leaves no entry.
  EXPECT_THAT(journal, ElementsAre("a gained", "inner sees a", "outer sees a"));
  EXPECT_TRUE(a->focused);
  EXPECT_EQ(w->focusedControl, a);
  EXPECT_TRUE(w->dirty);
  journal.clear();
  w->dirty = false;
  setFocusInternal(w, a);  // already focused: nothing
  EXPECT_TRUE(journal.empty());
  EXPECT_FALSE(w->dirty);
  setFocusInternal(w, b);
  // Losing the focus tells no ancestor: there is no second "inner sees" entry. b sits directly
  // under the root, so its gain adds no "sees" line either.
  EXPECT_THAT(journal, ElementsAre("a lost", "b gained"));
  EXPECT_FALSE(a->focused);
  setFocusInternal(w, nullptr);
  // The channel was last drained before the first focus call, so this covers all the calls since
  // then. The repeated focus on a added no event, and clearing the focus added the final loss.
  EXPECT_THAT(eventNames(drainTreeEvents()),
              ElementsAre("FocusGained a", "FocusLost a", "FocusGained b", "FocusLost b"));
  EXPECT_EQ(w->focusedControl, nullptr);
  setFocusInternal(nullptr, a);  // no window: nothing
}

TEST_F(TreeFixture, TabOrderSkipsWhatCannotTakeTheFocus) {
  auto a = addChild(w, std::make_shared<Item>("a"));
  auto grayedBox = addChild(w, std::make_shared<Box>("gray"));
  addChild(grayedBox, std::make_shared<Item>("inGray"));
  // Only the container is grayed, yet its child drops out of the tab order too; the hidden box
  // below works the same way.
  grayedBox->grayed = true;
  auto hiddenBox = addChild(w, std::make_shared<Box>("hidden"));
  addChild(hiddenBox, std::make_shared<Item>("inHidden"));
  hiddenBox->visible = false;
  auto stack = addChild(w, std::make_shared<Box>("stack", LayoutKind::LayoutStack));
  addChild(stack, std::make_shared<Item>("page0"));
  addChild(stack, std::make_shared<Item>("page1"));
  // The index counts from zero, so 1 leaves page1 reachable and page0 out.
  stack->active = 1;
  auto focusBox = addChild(w, std::make_shared<Box>("fbox"));
  focusBox->focusable = true;
  addChild(focusBox, std::make_shared<Item>("inBox"));
  addChild(w, std::make_shared<Item>("label", false));
  auto z = addChild(w, std::make_shared<Item>("z"));
  GuiLock hold;
  // Parents come before their children and siblings in the order they were added. A focusable
  // container takes its own place without hiding its child.
  EXPECT_THAT(focusOrder(), ElementsAre("a", "page1", "fbox", "inBox", "z"));

  journal.clear();
  focusNext(w, 1);  // nothing focused: the first
  EXPECT_EQ(w->focusedControl, a);
  focusNext(w, -1);  // wraps to the last
  EXPECT_EQ(w->focusedControl, z);
  focusNext(w, 1);
  EXPECT_EQ(w->focusedControl, a);
  setFocusInternal(w, nullptr);
  focusNext(w, -1);  // nothing focused, backwards: the last
  EXPECT_EQ(w->focusedControl, z);
  // z stays the window's focusedControl but is missing from the collected list, so the step
  // forward has no position to start from and must land on the first entry.
  z->visible = false;  // the focused control is no longer collectable
  focusNext(w, 1);
  EXPECT_EQ(w->focusedControl, a);
}

TEST_F(TreeFixture, TabWithoutFocusablesDoesNothing) {
  addChild(w, std::make_shared<Item>("label", false));
  GuiLock hold;
  drainTreeEvents();
  w->dirty = false;
  // With an empty list there is no entry to wrap to, so the call must leave focus, dirty flag and
  // events untouched.
  focusNext(w, 1);
  EXPECT_EQ(w->focusedControl, nullptr);
  EXPECT_FALSE(w->dirty);
  EXPECT_TRUE(drainTreeEvents().empty());
}

TEST_F(TreeFixture, HitTesting) {
  auto box = addChild(w, std::make_shared<Box>("box", LayoutKind::LayoutAbsolute));
  auto under = addChild(box, std::make_shared<Item>("under"));
  auto over = addChild(box, std::make_shared<Item>("over"));
  auto zero = addChild(box, std::make_shared<Item>("zero"));
  GuiLock hold;
  // Rectangles are set by hand in window coordinates, not relative to the parent. under spans x 10
  // to 60 and over 40 to 90, so x = 45 lies in both.
  box->rect = {10, 10, 100, 50};
  under->rect = {10, 10, 50, 50};
  over->rect = {40, 10, 50, 50};
  zero->rect = {0, 0, 0, 0};
  w->root->rect = {0, 0, 200, 100};
  auto at = [&](double x, double y) {
    auto c = controlAt(w->root, x, y);
    return c ? c->name : std::string("nil");
  };
  EXPECT_EQ(at(20, 20), "under");
  EXPECT_EQ(at(45, 20), "over");  // overlapping: the later child
  EXPECT_EQ(at(89.9, 20), "over");
  // over ends at 40 + 50 = 90, which no longer belongs to it, so the hit falls back to the box.
  EXPECT_EQ(at(90, 20), "box");   // right edge is outside
  EXPECT_EQ(at(20, 60), "root");  // bottom edge of box is outside
  EXPECT_EQ(at(200, 50), "nil");
  over->grayed = true;
  EXPECT_EQ(at(45, 20), "over");  // grayed controls are still found
  over->visible = false;
  EXPECT_EQ(at(45, 20), "under");
  box->hitAll = false;
  EXPECT_EQ(at(20, 20), "box");
  EXPECT_EQ(controlAt(nullptr, 0, 0), nullptr);
}

TEST_F(TreeFixture, DrawTreeClipsAndSkips) {
  fake::FakeSdl sdl;
  auto box = addChild(w, std::make_shared<Box>("box", LayoutKind::LayoutAbsolute));
  // "in" fills far past its box: the renderer then holds the clip it was
  // drawn under.
  struct Filler : Item {
    using Item::Item;
    void draw(Drawing& d, const Theme& t) override {
      Item::draw(d, t);
      d.fillRect({-1000, -1000, 5000, 5000}, rgb(1, 2, 3));
    }
  };
  auto in = addChild(box, std::make_shared<Filler>("in"));
  auto out = addChild(box, std::make_shared<Item>("out"));
  auto zero = addChild(box, std::make_shared<Box>("zero"));
  addChild(zero, std::make_shared<Item>("insideZero"));
  auto nanRect = addChild(box, std::make_shared<Item>("nan"));
  GuiLock hold;
  Drawing d(nullptr);
  w->root->rect = {0, 0, 200, 100};
  box->rect = {10, 10, 100, 50};
  in->rect = {20, 20, 10, 10};
  out->rect = {150, 20, 10, 10};  // outside the box's clip
  // No width but a height of 30: one empty dimension is enough to skip the box, its overlay and
  // its child.
  zero->rect = {20, 20, 0, 30};
  // Comparisons with NaN are false, so a plain bounds check could let this rectangle through; it
  // must not be drawn.
  nanRect->rect = {std::nan(""), 0, 10, 10};
  drawTree(*w->root, d, w->theme);
  // The root is a plain container: it draws nothing of its own.
  EXPECT_THAT(journal, ElementsAre("draw box", "draw in", "overlay box"));
  // The clip is the box's rectangle, not the filler's own 10 x 10 one: a child is held to its
  // container.
  EXPECT_THAT(sdl.calls("SDL_SetRenderClipRect"), ElementsAre("SDL_SetRenderClipRect 10 10 100 50"));
  // Each clip pushed during the walk has been popped again, including around the skipped controls.
  EXPECT_TRUE(d.clipStack.empty());
  EXPECT_FALSE(d.wantedClip.has_value());
}

TEST_F(TreeFixture, Popups) {
  auto menu = std::make_shared<Item>("menu");
  GuiLock hold;
  w->dirty = false;
  openPopup(w, menu, {5, 6, 70, 80});
  EXPECT_EQ(w->popup, menu);
  EXPECT_EQ(menu->window, w);
  EXPECT_EQ(menu->rect, (Rect{5, 6, 70, 80}));
  // A popup gets its window and rectangle but stays outside the tree, so it has neither id nor
  // parent.
  EXPECT_EQ(menu->id, 0);  // not attached
  EXPECT_EQ(menu->parent, nullptr);
  EXPECT_TRUE(w->dirty);
  auto other = std::make_shared<Item>("other");
  // Opening a second popup replaces the first with no closePopup in between.
  openPopup(w, other, {0, 0, 1, 1});
  EXPECT_EQ(w->popup, other);
  w->dirty = false;
  closePopup(w);
  EXPECT_EQ(w->popup, nullptr);
  EXPECT_TRUE(w->dirty);
  closePopup(nullptr);
}

TEST(ScrollBar, ThumbAndOffsets) {
  const Rect track{0, 50, 10, 100};
  // Content 1000, view 100: the thumb is 18 long (not 10).
  for (double y : {0.0, 40.0, 59.0}) EXPECT_EQ(scrollFromBar(track, 1000, 100, y), 0) << y;
  for (double y : {141.0, 150.0, 500.0}) EXPECT_EQ(scrollFromBar(track, 1000, 100, y), 900) << y;
  // The pointer marks the thumb's middle. The free length is 100 - 18 = 82 and the thumb's top
  // lies at 100 - 50 - 9 = 41, half of it, which gives 450 of the 900 range.
  EXPECT_DOUBLE_EQ(scrollFromBar(track, 1000, 100, 100), 900 * (100 - 50 - 9) / 82.0);
  EXPECT_EQ(scrollFromBar(track, 100, 100, 80), 0);
  EXPECT_EQ(scrollFromBar(track, 50, 100, 80), 0);
  // The 18 long thumb exceeds the 10 long track, leaving -8. At y = 5 the position is 5 - 9 = -4,
  // held to 0; at y = 100 it is past the end, giving 900.
  EXPECT_EQ(scrollFromBar({0, 0, 10, 10}, 1000, 100, 5), 0);  // free length below 1 counts as 1
  EXPECT_EQ(scrollFromBar({0, 0, 10, 10}, 1000, 100, 100), 900);
  EXPECT_EQ(scrollFromBar(track, 1000, 100, std::nan("")), 0);
  // Multiplying this range by even 82 overflows a double, so the result must still be held to the
  // range rather than become infinite.
  EXPECT_EQ(scrollFromBar(track, 1e308, 0, 1e300), 1e308);
}

TEST(ScrollBar, Indicator) {
  fake::FakeSdl sdl;
  Drawing d(nullptr);
  Theme t = themeLinux(false);
  drawScrollIndicator(d, t, {0, 0, 100, 200}, 100, 100, 0);  // view = content: nothing
  // A bar area without height draws nothing, even though the content overflows.
  drawScrollIndicator(d, t, {0, 0, 100, 0}, 1000, 100, 0);
  EXPECT_TRUE(sdl.log.empty());
  drawScrollIndicator(d, t, {0, 0, 100, 200}, 1000, 100, 900);
  // A 4 x 20 thumb at the bottom, radius 2, in the secondary colour at 140.
  EXPECT_EQ(sdl.calls("SDL_SetRenderDrawColor").front(), "SDL_SetRenderDrawColor 110 110 110 140");
  // The thumb is 200 * 100 / 1000 = 20 high and starts at 200 - 20 = 180. The first fill leaves
  // out the radius of 2 at both ends: 16 high from y = 182.
  EXPECT_EQ(sdl.calls("SDL_RenderFillRect").front(), "SDL_RenderFillRect 94 182 4 16");
  // front() reads the oldest call, so the log must be emptied before the next draw.
  sdl.clearLog();
  drawScrollIndicator(d, t, {0, 0, 100, 200}, 1000, 100, -50);  // clamped to the top
  EXPECT_EQ(sdl.calls("SDL_RenderFillRect").front(), "SDL_RenderFillRect 94 2 4 16");
}

}  // namespace
}  // namespace kbgui
