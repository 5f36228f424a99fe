// The widget base types, the registry and the GUI lock, and events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "gui/core/control.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "tests/gui/harness/fake_sdl.h"
#include "tests/thread_state.h"

namespace kbgui {
namespace {

using ::testing::ElementsAre;

// A concrete control with nothing of its own.
class Plain : public Control {
 public:
  explicit Plain(const std::string& text = "") : Control(text) {}
};

// A control that records what happens to it.
class Probe : public Control {
 public:
  std::vector<std::string> seen;
  // Logs which kind of call came: with a window, or with null when the control was attached
  // outside any window.
  void onAttach(Window* w) override { seen.push_back(w ? "attach" : "attach nil"); }
  // The prefix makes the answer differ from text, so a test can tell whether the override was
  // called.
  std::string valueText() override { return "val:" + text; }
};

// Empties the channel without waiting, since tryReceive returns false once nothing is left. The
// channel is shared by the tests, so they also call this first to drop events left by earlier
// ones.
std::vector<Event> drainEvents() {
  std::vector<Event> out;
  Event ev;
  while (eventChannel().tryReceive(ev)) out.push_back(ev);
  return out;
}

std::shared_ptr<Window> makeWindow(LayoutKind layout = LayoutKind::LayoutVertical) {
  return newWindow("Essai", 300, 200, nullptr, themeLinux(false), layout);
}

TEST(FormatNumber, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    const char* want;
  };
  // At most three decimals are kept and trailing zeros are cut: 1.23456 gives 1.235. Minus zero
  // prints as "0", but -0.0001 is rounded while being formatted and keeps its sign as "-0". 1e15 +
  // 0.5 is exactly representable in a double, so its half must survive.
  const Case cases[] = {
      {3.0, "3"},
      {42, "42"},
      {-7, "-7"},
      {2.5, "2.5"},
      {1.23456, "1.235"},
      {1.0 / 3, "0.333"},
      {1e15, "1000000000000000"},
      {-1e15, "-1000000000000000"},
      {999999999999999, "999999999999999"},
      {1e15 + 0.5, "1000000000000000.5"},
      {-0.0, "0"},
      {0.0004, "0"},
      {-0.0001, "-0"},
      {0.0005, "0.001"},
      {inf, "inf"},
      {-inf, "-inf"},
      {nan, "nan"},
      {-nan, "-nan"},
      {1e300, std::string(1, '1').append(300, '0').c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    if (c.v == 1e300) {
      // The double nearest to 1e300 is not an exact power of ten, so its later digits are not all
      // zeros; only the start and the length, 1 plus 300 digits, are checked.
      EXPECT_EQ(formatNumber(c.v).substr(0, 5), "10000");
      EXPECT_EQ(formatNumber(c.v).size(), 301u);
      continue;
    }
    EXPECT_EQ(formatNumber(c.v), c.want);
  }
}

TEST(ControlBase, ValueTextAndNumber) {
  Plain c;
  struct Case {
    const char* text;
    double want;
  };
  // The whole trimmed text must be a plain decimal number, an exponent and a leading plus
  // included. A decimal comma, a hexadecimal prefix, "inf" or one trailing letter gives 0, not the
  // part that could be read.
  const Case cases[] = {{" 12.5 ", 12.5}, {"\t-3\n", -3}, {"12,5", 0},  {"", 0},    {"   ", 0}, {"1e3", 1000},
                        {"abc", 0},       {"0x10", 0},    {"12.5x", 0}, {"inf", 0}, {"+4", 4}};
  for (const Case& k : cases) {
    c.text = k.text;
    EXPECT_EQ(c.valueNum(), k.want) << k.text;
  }
  // Numbers are stored as text in the short form of formatNumber, so 7 becomes "7" without
  // decimals.
  c.setValueNum(7);
  EXPECT_EQ(c.text, "7");
  c.setValueNum(2.5);
  EXPECT_EQ(c.valueText(), "2.5");
  // valueNum reads through the dispatched valueText.
  Probe p;
  p.text = "5";
  EXPECT_EQ(p.valueNum(), 0);  // "val:5" is not a number
}

TEST(ControlBase, DefaultsAndBaseOperations) {
  Plain c("Bonjour");
  Theme t = themeLinux(false);
  Drawing d(nullptr);
  EXPECT_EQ(c.text, "Bonjour");
  EXPECT_TRUE(c.visible);
  EXPECT_TRUE(c.stretch);
  EXPECT_FALSE(c.grayed || c.focusable || c.hovered);
  EXPECT_EQ(c.dock, DockSide::DockFill);
  // The height of 34 is the Linux theme's controlHeight; the base size is found without a
  // renderer, which is why a Drawing on null is enough.
  EXPECT_EQ(c.preferredSize(d, t), (Size{100, 34}));
  EXPECT_EQ(c.typeName(), "Control");
  EXPECT_EQ(c.hitInfo(1, 2), (HitInfo{0, 0}));
  EXPECT_EQ(c.mouseCursor(0, 0), 0);
  EXPECT_FALSE(c.onKey({9, 0, false}) || c.onWheel(1, 1) || c.acceptsText() || c.acceptsTab());
  EXPECT_FALSE(c.isDefaultButton() || c.isCancelButton());
  EXPECT_EQ(radiusOf(c, t), 6);
  // Until a radius is set on the control the theme decides; after that the control's own value
  // wins.
  c.radius = 3;
  EXPECT_EQ(radiusOf(c, t), 3);
  EXPECT_EQ(newSupercontrol(LayoutKind::LayoutGrid, 4)->typeName(), "Supercontrol");
  EXPECT_EQ(makeWindow()->typeName(), "Window");
}

TEST(ControlBase, GrayedAndActiveFollowAncestors) {
  Theme t = themeLinux(false);
  auto outer = newSupercontrol(LayoutKind::LayoutVertical, 0);
  auto inner = addChild(outer, newSupercontrol(LayoutKind::LayoutVertical, 0));
  auto c = addChild(inner, std::make_shared<Plain>());
  c->color = rgb(1, 2, 3);
  EXPECT_FALSE(isGrayed(*c));
  EXPECT_TRUE(isActive(*c));
  EXPECT_EQ(textColor(*c, t), rgb(1, 2, 3));
  // Graying is worked out from the ancestors on each question and is not copied down: the child's
  // own flag stays false, so clearing outer's flag is enough to undo it.
  outer->grayed = true;
  EXPECT_TRUE(isGrayed(*c));
  EXPECT_FALSE(c->grayed);
  EXPECT_FALSE(isActive(*c));
  // The disabled colour takes precedence over the control's own colour.
  EXPECT_EQ(textColor(*c, t), t.disabled);
  outer->grayed = false;
  // A hidden ancestor makes the control inactive but not grayed, so its text colour is unaffected.
  inner->visible = false;
  EXPECT_FALSE(isGrayed(*c));
  EXPECT_FALSE(isActive(*c));
  c->color.reset();
  EXPECT_EQ(textColor(*c, t), t.text);
}

// ---------------------------------------------------------------------------
// Registry

TEST(Registry, IdsAndLookup) {
  GuiLock hold;
  // The registry is shared by the tests in the process, so the very first id can be checked only
  // if nothing was attached before. A length of 1 is the empty state: place 0 is taken, which
  // leaves id 0 to mean "not attached".
  if (registryLength() == 1) {
    auto first = std::make_shared<Plain>();
    attach(first, nullptr);
    EXPECT_EQ(first->id, 1);
  }
  EXPECT_EQ(control(0), nullptr);
  EXPECT_EQ(control(-1), nullptr);
  EXPECT_EQ(control(registryLength()), nullptr);
  // The largest id would overflow if the bounds check added to it before comparing.
  EXPECT_EQ(control(std::numeric_limits<std::int64_t>::max()), nullptr);
  auto c = std::make_shared<Plain>();
  attach(c, nullptr);
  // Ids are given in sequence, so the newest control sits in the last place of the registry.
  EXPECT_EQ(c->id, registryLength() - 1);
  EXPECT_EQ(control(c->id), c);
  const auto id = c->id;
  attach(c, nullptr);  // attached again: same id
  EXPECT_EQ(c->id, id);
}

TEST(Registry, NewWindowThenAddChild) {
  auto w = makeWindow();
  // The window is registered before its root, and both ids are taken by newWindow, so the first
  // control added later gets the window's id + 2.
  EXPECT_EQ(w->root->id, w->id + 1);
  EXPECT_EQ(w->window, w);
  EXPECT_EQ(w->root->window, w);
  // The root has no parent; it reaches its window through the window field alone, which code
  // walking up the parents has to allow for.
  EXPECT_EQ(w->root->parent, nullptr);
  EXPECT_EQ(w->parent, nullptr);
  EXPECT_EQ(w->text, "Essai");
  EXPECT_EQ(w->title, "Essai");
  EXPECT_TRUE(w->resizable);
  EXPECT_FALSE(w->dirty);
  EXPECT_EQ(w->root->margin, -1);
  EXPECT_EQ(w->root->columns, 2);
  {
    GuiLock hold;
    EXPECT_EQ(windowList().back(), w);
  }
  // A child added to a window goes into the window's root, so its parent is the root and not the
  // window.
  auto label = addChild(w, std::make_shared<Plain>("label"));
  EXPECT_EQ(label->id, w->id + 2);
  EXPECT_EQ(label->window, w);
  EXPECT_EQ(label->parent, w->root);
  EXPECT_TRUE(w->dirty);
}

TEST(Registry, AddingASubtreeAttachesItInOrder) {
  auto w = makeWindow();
  auto box = newSupercontrol(LayoutKind::LayoutVertical, 0);
  auto a = std::make_shared<Probe>();
  auto inner = newSupercontrol(LayoutKind::LayoutVertical, 0);
  auto b = std::make_shared<Probe>();
  auto c = std::make_shared<Probe>();
  // Adding to a container that has no id itself still gives the child an id at once; box stays at
  // 0 until it is added somewhere.
  addChild(box, a);  // a: id, no window
  addChild(inner, b);
  addChild(inner, c);
  addChild(box, inner);  // inner gets its id now, b and c have theirs
  EXPECT_GT(a->id, 0);
  EXPECT_EQ(a->window, nullptr);
  EXPECT_EQ(box->id, 0);
  EXPECT_THAT(a->seen, ElementsAre("attach nil"));
  // Taken just before the add, this is the next free id. Since the other controls in the subtree
  // keep the ids they have, box must receive exactly this one.
  const auto next = registryLength();
  addChild(w, box);
  EXPECT_EQ(box->id, next);  // the only one without an id
  // The casts give the list a single element type, as the pointers are to three different classes.
  for (Control* x :
       {static_cast<Control*>(box.get()), static_cast<Control*>(a.get()), static_cast<Control*>(inner.get()),
        static_cast<Control*>(b.get()), static_cast<Control*>(c.get())}) {
    EXPECT_EQ(x->window, w);
  }
  // One entry for each add above b: into inner, then inner into box, both without a window, and at
  // last box into w. Attaching thus runs through the whole subtree each time and onAttach may be
  // called repeatedly.
  EXPECT_THAT(b->seen, ElementsAre("attach nil", "attach nil", "attach"));

  // Children without ids get them container first, children in order.
  auto fresh = newSupercontrol(LayoutKind::LayoutVertical, 0);
  auto f1 = std::make_shared<Plain>();
  auto f2 = std::make_shared<Plain>();
  // Filling children directly skips the attaching done by addChild, so these parts have no id yet
  // and their parent links must be set by hand.
  fresh->children = {f1, f2};  // put directly, as a control building its parts would
  f1->parent = fresh;
  f2->parent = fresh;
  const auto base = registryLength();
  addChild(w, fresh);
  EXPECT_EQ(fresh->id, base);
  EXPECT_EQ(f1->id, base + 1);
  EXPECT_EQ(f2->id, base + 2);
}

TEST(Registry, MovingAndReaddingChildren) {
  auto one = newSupercontrol(LayoutKind::LayoutVertical, 0);
  auto two = newSupercontrol(LayoutKind::LayoutVertical, 0);
  auto a = addChild(one, std::make_shared<Plain>("a"));
  auto b = addChild(one, std::make_shared<Plain>("b"));
  auto c = addChild(one, std::make_shared<Plain>("c"));
  const auto id = a->id;
  // The child is taken out of its old place before being appended, so adding it again moves it and
  // leaves no duplicate.
  addChild(one, a);  // again: to the end
  EXPECT_THAT(one->children, ElementsAre(b, c, a));
  // Adding to another container also removes the child from the first, so it is listed by one
  // parent at a time, and it keeps its id.
  addChild(two, a);
  EXPECT_THAT(one->children, ElementsAre(b, c));
  EXPECT_THAT(two->children, ElementsAre(a));
  EXPECT_EQ(a->parent, two);
  EXPECT_EQ(a->id, id);
}

TEST(Registry, RefusesContainerCycles) {
  auto outer = newSupercontrol(LayoutKind::LayoutVertical, 0);
  auto inner = addChild(outer, newSupercontrol(LayoutKind::LayoutVertical, 0));
  auto deepest = addChild(inner, newSupercontrol(LayoutKind::LayoutVertical, 0));
  // Covers a container put into itself and into one of its descendants, both one and two levels
  // down; either would make walks along parents or children endless.
  for (auto [parent, child] :
       {std::pair{outer, outer}, std::pair{deepest, outer}, std::pair{inner, inner}, std::pair{deepest, inner}}) {
    // Each refusal writes a message, so the capture is opened and closed inside the loop, once per
    // pair.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(addChildControl(parent, child));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::StartsWith("kbgui: "));
  }
  // A refused add must leave the tree as it was: the child is not removed from its old parent
  // before the check.
  EXPECT_THAT(outer->children, ElementsAre(inner));
  EXPECT_THAT(inner->children, ElementsAre(deepest));
  EXPECT_TRUE(deepest->children.empty());
  EXPECT_FALSE(addChildControl(nullptr, std::make_shared<Plain>()));
  EXPECT_FALSE(addChildControl(outer, nullptr));
  // Unlike addChildControl, addChild returns the child even when the add is refused, so the
  // missing parent is the sign of failure.
  EXPECT_EQ(addChild(std::shared_ptr<Window>(), std::make_shared<Plain>())->parent, nullptr);
  // The early returns for refused and null arguments must give the lock back too.
  EXPECT_EQ(guiLockDepth(), 0);
}

// ---------------------------------------------------------------------------
// The lock

TEST(GuiLockTest, ReentrantPerThreadAndReleasedOnExceptions) {
  EXPECT_EQ(guiLockDepth(), 0);
  {
    GuiLock a;
    GuiLock b;
    // The depth counts the holds of the calling thread: two guards plus the one taken by
    // withGuiLock.
    withGuiLock([] { EXPECT_EQ(guiLockDepth(), 3); });
    EXPECT_EQ(guiLockDepth(), 2);
  }
  EXPECT_EQ(guiLockDepth(), 0);
  EXPECT_THROW(withGuiLock([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_EQ(guiLockDepth(), 0);
  EXPECT_EQ(withGuiLock([] { return 5; }), 5);

  // While this thread holds it, another waits; after the release it gets in.
  std::atomic<bool> entered{false};
  // Stays 0 until the other thread has started and written its id; atomic because both threads use
  // it.
  std::atomic<long> tid{0};
  // Declared outside the block so that the join comes after hold is released. Joining while still
  // holding the lock would wait forever, as the thread cannot finish without it.
  std::thread other;
  {
    GuiLock hold;
    other = std::thread([&] {
      tid = callingThreadId();
      GuiLock inner;
      entered = true;
    });
    // Waiting until the thread sleeps shows that it has reached the lock; without this, entered
    // could be false merely because the thread had not run yet.
    EXPECT_TRUE(waitThreadAsleep(tid));
    EXPECT_FALSE(entered);
  }
  other.join();
  EXPECT_TRUE(entered);
}

TEST(WakeUI, PushesOnlyWhileTheLoopRuns) {
  fake::FakeSdl sdl;
  wakeTaken();  // no wake-up left pending by an earlier test
  wakeUI();
  EXPECT_EQ(sdl.count("SDL_PushEvent"), 0u);
  // A nonzero wakeEvent stands for a registered event type; 0x8000 is the 32768 seen in the
  // recorded call.
  wakeEvent = 0x8000;
  wakeUI();
  EXPECT_EQ(sdl.count("SDL_PushEvent"), 0u);  // registered but the loop is not running
  uiRunning = true;
  wakeUI();
  // These globals outlive the test, so both are put back to their idle values for the tests that
  // follow.
  uiRunning = false;
  wakeEvent = 0;
  EXPECT_THAT(sdl.calls("SDL_PushEvent"), ElementsAre("SDL_PushEvent 32768"));
  // The push above left a wake-up marked as pending, which would silence the first wakeUI of a
  // later test.
  wakeTaken();
}

// A burst of changes leaves one wake-up event in the queue until the loop
// takes it; the next change after that pushes again.
TEST(WakeUI, CoalescesWhileAnEventIsPending) {
  fake::FakeSdl sdl;
  wakeEvent = 0x8000;
  uiRunning = true;
  wakeTaken();
  // The first call pushes and sets the pending mark; the other 999 find it set and do nothing.
  for (int i = 0; i < 1000; i++) wakeUI();
  EXPECT_EQ(sdl.count("SDL_PushEvent"), 1u);
  // Plays the part of the loop taking the event, which clears the mark. Of the next two calls only
  // the first pushes, so the running count goes from 1 to 2.
  wakeTaken();
  wakeUI();
  wakeUI();
  uiRunning = false;
  wakeEvent = 0;
  wakeTaken();
  EXPECT_EQ(sdl.count("SDL_PushEvent"), 2u);
}

// ---------------------------------------------------------------------------
// Events

TEST(Events, EmitNeedsAWindowAndAnId) {
  drainEvents();
  auto box = newSupercontrol(LayoutKind::LayoutVertical, 0);
  auto c = addChild(box, std::make_shared<Plain>());
  // With an id confirmed, the lack of a window is the only reason left for the first emit to be
  // dropped.
  ASSERT_GT(c->id, 0);
  emit(c.get(), {.kind = EventKind::Click});  // in a container that is in no window
  // Never attached, so it has neither an id nor a window.
  Plain detached;
  emit(&detached, {.kind = EventKind::Click});
  emit(nullptr, {.kind = EventKind::Click});
  EXPECT_TRUE(drainEvents().empty());
}

TEST(Events, RecordAndTimestamp) {
  drainEvents();
  fake::FakeSdl sdl;
  sdl.ticks = 4242;
  auto w = makeWindow();
  auto c = addChild(w, std::make_shared<Plain>());
  {
    GuiLock hold;
    // Only the details are given here; emit fills in the window, the id and current from the
    // control. Designated initializers must follow the order in which Event declares its members.
    emit(c.get(), {.kind = EventKind::ButtonUp,
                   .index = 3,
                   .text = "texte",
                   .column = 2,
                   .x = 1.5,
                   .y = 2.5,
                   .dx = 0.25,
                   .dy = -1,
                   .button = MouseButton::Right,
                   .key = 13,
                   .modifiers = 0x41,
                   .isRepeat = true});
    // The clock is read only while the loop is marked as running, so the first event has timestamp
    // 0 and this second one gets the fake's 4242.
    uiRunning = true;
    emit(w.get(), {.kind = EventKind::WindowResize, .x = 640, .y = 480});
    uiRunning = false;
  }
  auto events = drainEvents();
  ASSERT_EQ(events.size(), 2u);
  const Event& e = events[0];
  EXPECT_EQ(e.window, w->id);
  EXPECT_EQ(e.id, c->id);
  // current starts at the target and is changed later by whoever walks the propagation chain.
  EXPECT_EQ(e.current, c->id);
  EXPECT_EQ(e.kind, EventKind::ButtonUp);
  EXPECT_EQ(e.index, 3);
  EXPECT_EQ(e.text, "texte");
  EXPECT_EQ(e.column, 2);
  EXPECT_EQ(e.x, 1.5);
  EXPECT_EQ(e.y, 2.5);
  EXPECT_EQ(e.dx, 0.25);
  EXPECT_EQ(e.dy, -1);
  EXPECT_EQ(e.button, MouseButton::Right);
  EXPECT_EQ(e.key, 13u);
  EXPECT_EQ(e.modifiers, 0x41);
  EXPECT_TRUE(e.isRepeat);
  EXPECT_EQ(e.timestamp, 0u);  // the UI loop was not running
  EXPECT_FALSE(e.stopped);
  EXPECT_EQ(events[1].timestamp, 4242u);
  EXPECT_EQ(events[1].x, 640);
}

TEST(Events, DirectWindowsUseTheHook) {
  drainEvents();
  auto w = makeWindow();
  auto c = addChild(w, std::make_shared<Plain>());
  std::vector<Event> direct;
  GuiLock hold;
  // The hook refers to the local vector, so it must be cleared before the test ends or it would
  // outlive what it points to.
  directEventHook = [&](const Event& ev) { direct.push_back(ev); };
  // The hook alone is not enough: the window must also have directEvents set. The three emits try
  // the hook only, then both, then directEvents only, and just the middle one bypasses the
  // channel.
  emit(c.get(), {.kind = EventKind::Change});  // not a direct window: the channel
  w->directEvents = true;
  emit(c.get(), {.kind = EventKind::Validate});
  directEventHook = nullptr;
  emit(c.get(), {.kind = EventKind::Expand});  // no hook (loop not running): the channel
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].kind, EventKind::Validate);
  auto queued = drainEvents();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].kind, EventKind::Change);
  EXPECT_EQ(queued[1].kind, EventKind::Expand);
}

TEST(Events, PropagationChainsAndStopping) {
  auto w = makeWindow();
  auto box = addChild(w, newSupercontrol(LayoutKind::LayoutVertical, 0));
  auto button = addChild(box, std::make_shared<Plain>("OK"));
  GuiLock hold;
  // The chain runs from the target outwards and ends with the window, although the root's parent
  // is null; that last step needs the window field.
  EXPECT_THAT(propagationChain(button->id), ElementsAre(button->id, box->id, w->root->id, w->id));
  EXPECT_THAT(propagationChain(w->id), ElementsAre(w->id));
  EXPECT_THAT(propagationChain(w->root->id), ElementsAre(w->root->id, w->id));
  // Ids that name no control give an empty chain, so a walk over it simply calls nobody.
  EXPECT_TRUE(propagationChain(0).empty());
  EXPECT_TRUE(propagationChain(-3).empty());
  EXPECT_TRUE(propagationChain(registryLength()).empty());

  // The walk a handler thread makes: stopping at the target keeps the event
  // from the ancestors and the window.
  Event ev;
  ev.id = button->id;
  std::vector<std::int64_t> called;
  for (std::int64_t id : propagationChain(ev.id)) {
    ev.current = id;
    called.push_back(id);
    if (ev.current == button->id) stopPropagation(ev);
    // Checked after the call, not before: the control that stops the event has still been called,
    // and the remaining three ids are skipped.
    if (propagationStopped(ev)) break;
  }
  EXPECT_THAT(called, ElementsAre(button->id));
}

TEST(Events, KindNamesAndIdText) {
  EXPECT_EQ(eventKindName(EventKind::None), "None");
  EXPECT_EQ(eventKindName(EventKind::Click), "Click");
  EXPECT_EQ(eventKindName(EventKind::FocusLost), "FocusLost");
  EXPECT_EQ(eventKindName(EventKind::WindowDeactivate), "WindowDeactivate");
  // The casts make kinds without a name; these must give an empty text, not fail.
  EXPECT_EQ(eventKindName(static_cast<EventKind>(28)), "");
  EXPECT_EQ(eventKindName(static_cast<EventKind>(255)), "");
  EXPECT_EQ(idText(5), "#5");
  EXPECT_EQ(idText(12), "#12");
}

TEST(Events, PopupChoiceBaseEmitsSelection) {
  drainEvents();
  auto w = makeWindow();
  auto c = addChild(w, std::make_shared<Plain>());
  {
    GuiLock hold;
    // The choice is counted from 0 and the event from 1, so 2 is reported as index 3.
    c->onPopupChoice(2, "Copier");
  }
  auto events = drainEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::Selection);
  EXPECT_EQ(events[0].index, 3);
  EXPECT_EQ(events[0].text, "Copier");
}

TEST(Events, ChannelKeepsOrderAcrossThreads) {
  drainEvents();
  // A channel of its own keeps out events from the rest of the program, which makes the exact
  // count below possible.
  EventChannel channel;
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs; the
    // channel can be taken by reference since the threads are joined before it is destroyed.
    senders.emplace_back([&channel, t] {
      for (int i = 0; i < 100; ++i) {
        Event ev;
        ev.id = t;
        ev.index = i;
        channel.send(ev);
      }
    });
  }
  // Last index seen for each sender; -1 makes the first one expected 0.
  int last[4] = {-1, -1, -1, -1};
  // Four senders of 100 events each. receive waits for an event, so the loop may run alongside the
  // senders, but one round more would never return.
  for (int n = 0; n < 400; ++n) {
    Event ev = channel.receive();
    // Only the order within one sender is promised; events of different senders may interleave in
    // any way.
    EXPECT_EQ(ev.index, last[ev.id] + 1);  // each sender's events in order
    last[ev.id] = ev.index;
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(channel.size(), 0u);
}

}  // namespace
}  // namespace kbgui
