// The control API by id: every member against ids that name nothing, a
// control of another kind and the right kind, with the result, the dirty
// mark and the wake-up (SDL_PushEvent on the recording fake); then the
// members' effects, and scripts changing controls from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "gui/app/api.h"
#include "gui/controls/input.h"
#include "gui/controls/label.h"
#include "gui/controls/spin.h"
#include "gui/core/events.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"
#include "tests/gui/harness/fake_sdl.h"

namespace kbgui {
namespace {

using api::Id;

std::string text(bool b) { return b ? "true" : "false"; }
std::string text(double v) { return formatNumber(v); }

// A window with a Label and a Spin, live as far as the API can tell: the
// UI loop counts as running, so wakeUI pushes its event.
class ApiTest : public ::testing::Test {
 protected:
  fake::FakeSdl sdl;
  std::shared_ptr<Window> win;
  std::shared_ptr<Label> label;
  std::shared_ptr<Spin> spin;

  void SetUp() override {
    win = newWindow("Titre", 400, 300, nullptr, themeLinux(false), LayoutKind::LayoutAbsolute);
    label = addChild(win, newLabel("Nom"));
    spin = addChild(win, newSpin(5, 2, 10, 1));
    {
      GuiLock hold;
      label->name = "etiquette";
      win->dirty = false;
    }
    wakeEvent = 0x8000;
    uiRunning = true;
    sdl.clearLog();
    wakeTaken();  // as the UI loop does when it takes the wake-up event
  }
  void TearDown() override {
    uiRunning = false;
    wakeEvent = 0;
    GuiLock hold;
    win->destroyed = true;
    Event ev;
    while (eventChannel().tryReceive(ev)) {
    }
  }
  std::size_t wakes() const { return sdl.count("SDL_PushEvent"); }
};

enum class Target { Zero, Negative, PastRegistry, Label, Right };

TEST_F(ApiTest, EveryMemberAgainstEveryKindOfId) {
  // Right: the kind of control that has what the member reads or writes.
  enum class Right { Spin, Window };
  struct Member {
    const char* name;
    std::function<std::string(Id)> call;  // the getter's result, "" for a setter
    std::string neutral;                  // for ids naming nothing
    std::string onLabel;
    std::string onRight;
    bool setter;        // marks dirty and wakes when it finds its control...
    bool labelChanges;  // ...also a Label (every setter but the window-only ones)
    Right right;
  };
  const Color red = rgb(255, 0, 0);
  auto get = [](const char* n, std::function<std::string(Id)> f, std::string neutral, std::string onLabel, Right r,
                std::string onRight) { return Member{n, std::move(f), neutral, onLabel, onRight, false, false, r}; };
  auto set = [](const char* n, std::function<void(Id)> f, Right r = Right::Spin, bool labelChanges = true) {
    return Member{n,
                  [f](Id i) {
                    f(i);
                    return std::string();
                  },
                  "",
                  "",
                  "",
                  true,
                  labelChanges,
                  r};
  };
  const Member members[] = {
      get(
          "value", [](Id i) { return api::value(i); }, "", "Nom", Right::Spin, "5"),
      set("value=", [](Id i) { api::setValue(i, "7"); }),
      get(
          "valueNum", [](Id i) { return text(api::valueNum(i)); }, "0", "0", Right::Spin, "5"),
      set("valueNum=", [](Id i) { api::setValueNum(i, 3); }),
      get(
          "caption", [](Id i) { return api::caption(i); }, "", "Nom", Right::Window, "Titre"),
      set(
          "caption=", [](Id i) { api::setCaption(i, "X"); }, Right::Window),
      get(
          "controlType", [](Id i) { return api::controlType(i); }, "", "Label", Right::Spin, "Spin"),
      get(
          "visible", [](Id i) { return text(api::visible(i)); }, "false", "true", Right::Spin, "true"),
      set("visible=", [](Id i) { api::setVisible(i, false); }),
      get(
          "state", [](Id i) { return std::to_string(api::state(i)); }, "0", "0", Right::Spin, "0"),
      set("state=", [](Id i) { api::setState(i, api::stateGrayed); }),
      get(
          "tooltip", [](Id i) { return api::tooltip(i); }, "", "", Right::Spin, ""),
      set("tooltip=", [](Id i) { api::setTooltip(i, "aide"); }),
      get(
          "name", [](Id i) { return api::name(i); }, "", "etiquette", Right::Spin, ""),
      set("name=", [](Id i) { api::setName(i, "n"); }),
      get(
          "x", [](Id i) { return text(api::x(i)); }, "0", "0", Right::Spin, "0"),
      get(
          "y", [](Id i) { return text(api::y(i)); }, "0", "0", Right::Spin, "0"),
      get(
          "width", [](Id i) { return text(api::width(i)); }, "0", "0", Right::Spin, "0"),
      get(
          "height", [](Id i) { return text(api::height(i)); }, "0", "0", Right::Spin, "0"),
      set("x=", [](Id i) { api::setX(i, 1); }),
      set("y=", [](Id i) { api::setY(i, 1); }),
      set("width=", [](Id i) { api::setWidth(i, NAN); }),
      set("height=", [](Id i) { api::setHeight(i, 1e12); }),
      get(
          "minBound", [](Id i) { return text(api::minBound(i)); }, "0", "0", Right::Spin, "2"),
      get(
          "maxBound", [](Id i) { return text(api::maxBound(i)); }, "0", "0", Right::Spin, "10"),
      set("minBound=", [](Id i) { api::setMinBound(i, 1); }),
      set("maxBound=", [](Id i) { api::setMaxBound(i, 9); }),
      set("color=", [&](Id i) { api::setColor(i, red); }),
      set("backgroundColor=", [&](Id i) { api::setBackgroundColor(i, red); }),
      set("borderColor=", [&](Id i) { api::setBorderColor(i, red); }),
      set("accentColor=", [&](Id i) { api::setAccentColor(i, red); }),
      set("radius=", [](Id i) { api::setRadius(i, 3); }),
      set("setFocus", [](Id i) { api::setFocus(i); }),
      set("openContextMenu", [](Id i) { api::openContextMenu(i, {"Copier"}, -1, -1); }),
      set("deleteControl", [](Id i) { api::deleteControl(i); }),
      set("refresh", [](Id i) { api::refresh(i); }),
      set(
          "closeWindow", [](Id i) { api::closeWindow(i); }, Right::Window, false),
      set(
          "theme=", [](Id i) { api::setTheme(i, themeMacOS(true)); }, Right::Window, false),
  };
  for (const Member& m : members) {
    for (Target t : {Target::Zero, Target::Negative, Target::PastRegistry, Target::Label, Target::Right}) {
      // A fresh window for every call: setters must not see each other.
      TearDown();
      SetUp();
      Id id = 0;
      std::string want = m.neutral;
      bool changes = false;
      switch (t) {
        case Target::Zero: id = 0; break;
        case Target::Negative: id = -1; break;
        case Target::PastRegistry: {
          GuiLock hold;
          id = registryLength();
          break;
        }
        case Target::Label:
          id = label->id;
          want = m.onLabel;
          changes = m.setter && m.labelChanges;
          break;
        case Target::Right:
          id = m.right == Right::Spin ? spin->id : win->id;
          want = m.onRight;
          changes = m.setter;
          break;
      }
      SCOPED_TRACE(std::string(m.name) + " on id " + std::to_string(id));
      sdl.clearLog();
      wakeTaken();  // as the UI loop does when it takes the wake-up event
      {
        GuiLock hold;
        win->dirty = false;
      }
      EXPECT_EQ(m.call(id), want);
      bool dirty;
      {
        GuiLock hold;
        dirty = win->dirty;
      }
      EXPECT_EQ(dirty, changes);
      EXPECT_EQ(wakes(), changes ? 1u : 0u);
    }
  }
  // Far ids of every sign.
  sdl.clearLog();
  wakeTaken();  // as the UI loop does when it takes the wake-up event
  for (Id id : {std::numeric_limits<Id>::min(), std::numeric_limits<Id>::max(), Id(1) << 40}) {
    EXPECT_EQ(api::value(id), "");
    api::setValue(id, "x");
  }
  EXPECT_EQ(wakes(), 0u);
}

TEST_F(ApiTest, Effects) {
  // caption= renames a window (the title bar follows at the next redraw)
  // and sets its text.
  api::setCaption(win->id, "Nouveau");
  EXPECT_EQ(api::caption(win->id), "Nouveau");
  EXPECT_EQ(win->text, "Nouveau");
  EXPECT_EQ(win->title, "Nouveau");
  // minBound= leaves the value and the other bound.
  api::setMinBound(spin->id, 8);
  EXPECT_EQ(api::value(spin->id), "5");
  EXPECT_EQ(api::minBound(spin->id), 8);
  EXPECT_EQ(api::maxBound(spin->id), 10);
  api::setMinBound(label->id, 8);
  EXPECT_EQ(api::minBound(label->id), 0);
  // value= goes to the control's own setter; valueNum= through Spin's clamp.
  api::setValueNum(spin->id, 50);
  EXPECT_EQ(api::value(spin->id), "10");
  api::setValue(label->id, "12.5 ");
  EXPECT_EQ(api::valueNum(label->id), 12.5);
  // Values are stored as given, and a layout and draw cope with them.
  api::setWidth(spin->id, NAN);
  api::setHeight(spin->id, 1e12);
  api::setX(spin->id, -1e300);
  {
    GuiLock hold;
    EXPECT_TRUE(std::isnan(spin->requestedWidth));
    EXPECT_EQ(spin->requestedHeight, 1e12);
    Drawing d(nullptr);
    d.configure(win->theme);
    layoutControl(*win->root, {0, 0, 400, 300}, d, win->theme);
    drawTree(*win->root, d, win->theme);
  }
  // Geometry reads the last layout.
  api::setWidth(label->id, 200);
  {
    GuiLock hold;
    Drawing d(nullptr);
    d.configure(win->theme);
    layoutControl(*win->root, {0, 0, 400, 300}, d, win->theme);
  }
  EXPECT_EQ(api::width(label->id), 200);
  // The optional style values are set.
  api::setAccentColor(spin->id, rgb(1, 2, 3));
  api::setRadius(spin->id, 2);
  EXPECT_EQ(spin->accentColor, rgb(1, 2, 3));
  EXPECT_EQ(spin->radius, 2);
  // theme= copies; closeWindow marks the window closing, no event.
  api::setTheme(win->id, themeMacOS(false));
  EXPECT_EQ(win->theme.name, "macOS");
  api::closeWindow(label->id);
  EXPECT_FALSE(win->closing);
  api::closeWindow(win->id);
  EXPECT_TRUE(win->closing);
  Event ev;
  EXPECT_FALSE(eventChannel().tryReceive(ev));  // nothing reported back
}

TEST_F(ApiTest, FocusAndDelete) {
  // setFocus on a Label (not focusable) leaves the focus where it was.
  api::setFocus(spin->id);
  EXPECT_EQ(win->focusedControl, spin);
  api::setFocus(label->id);
  EXPECT_EQ(win->focusedControl, spin);
  // Deleting the focused control leaves the window without focus; Tab
  // then goes to the first focusable control.
  auto other = addChild(win, newEdit("x"));
  {
    GuiLock hold;
    win->hoveredControl = spin;
    win->pressedControl = other;
  }
  api::deleteControl(spin->id);
  {
    GuiLock hold;
    EXPECT_EQ(win->focusedControl, nullptr);
    EXPECT_EQ(win->hoveredControl, nullptr);
    EXPECT_EQ(win->pressedControl, other);  // not c: kept
    EXPECT_EQ(spin->parent, nullptr);
    EXPECT_EQ(win->root->children.size(), 2u);
    focusNext(win, 1);
    EXPECT_EQ(win->focusedControl, other);
  }
  // The deleted control keeps its id and answers.
  EXPECT_EQ(api::controlType(spin->id), "Spin");
  api::setValue(spin->id, "3");
  EXPECT_EQ(api::value(spin->id), "3");
  // A window has no parent: deleteControl only marks it.
  api::deleteControl(win->id);
  EXPECT_EQ(api::controlType(win->id), "Window");
}

// The members by handle reach a control before it has an id (a program
// lays out, fills and takes out what it has not placed yet), mark and wake
// only once the control is in a window, and do nothing for a nil handle.
TEST_F(ApiTest, HandleMembersReachUnplacedControls) {
  std::shared_ptr<Supercontrol> box = newContainer(LayoutKind::LayoutGrid, 2, -1, -1);
  std::shared_ptr<Label> inner = newLabel("a");
  std::shared_ptr<Label> loose = newLabel("b");
  EXPECT_EQ(api::idOf(loose), 0);
  api::setValue(loose, "lu");
  api::setDock(loose, DockSide::DockLeft);
  api::setGrow(loose, 2);
  api::setWidth(loose, 70);
  api::setHeight(loose, 30);
  api::setStretch(loose, true);
  api::setMargin(loose, 9);  // not a container: left alone
  api::setMargin(box, 4);
  api::setSpacing(box, 5);
  api::setColumns(box, 3);
  {
    GuiLock hold;
    EXPECT_EQ(loose->id, 0);
    EXPECT_EQ(loose->text, "lu");
    EXPECT_EQ(loose->dock, DockSide::DockLeft);
    EXPECT_EQ(loose->grow, 2);
    EXPECT_EQ(loose->requestedWidth, 70);
    EXPECT_EQ(loose->requestedHeight, 30);
    EXPECT_TRUE(loose->stretch);
    EXPECT_EQ(box->margin, 4);
    EXPECT_EQ(box->spacing, 5);
    EXPECT_EQ(box->columns, 3);
    EXPECT_FALSE(win->dirty);
  }

  EXPECT_TRUE(api::isContainer(box));
  EXPECT_TRUE(api::isContainer(win));  // through its root
  EXPECT_FALSE(api::isContainer(loose));
  EXPECT_FALSE(api::isContainer(nullptr));

  // Into an unplaced container, then the container into the window's root.
  EXPECT_TRUE(api::addChild(box, inner));
  EXPECT_FALSE(api::addChild(loose, inner));  // not a container
  EXPECT_FALSE(api::addChild(box, box));      // a container into itself
  EXPECT_TRUE(api::addChild(win, box));
  EXPECT_EQ(inner->parent, box);
  EXPECT_EQ(box->parent, win->root);
  EXPECT_NE(api::idOf(box), 0);
  EXPECT_EQ(api::subtree(box), (std::vector<api::Handle>{box, inner}));

  // Placed: a change marks the window and wakes the loop.
  sdl.clearLog();
  wakeTaken();
  {
    GuiLock hold;
    win->dirty = false;
  }
  api::setGrow(inner, 1);
  EXPECT_TRUE(win->dirty);
  EXPECT_EQ(wakes(), 1u);

  // detach takes the control out whole, as deleteControl does.
  {
    GuiLock hold;
    win->hoveredControl = box;
  }
  api::detach(box);
  {
    GuiLock hold;
    EXPECT_EQ(box->parent, nullptr);
    EXPECT_EQ(win->hoveredControl, nullptr);
    EXPECT_EQ(win->root->children.size(), 2u);
    EXPECT_EQ(inner->parent, box);
  }
  api::detach(loose);  // in no container: nothing

  // The event sink goes to windows only.
  struct NoSink : EventSink {
    void post(const Event&) override {}
  };
  auto sink = std::make_shared<NoSink>();
  api::setEventSink(label, sink);
  api::setEventSink(win, sink);
  EXPECT_EQ(win->sink, sink);

  // A nil handle reads neutral and changes nothing.
  sdl.clearLog();
  wakeTaken();
  api::Handle none;
  api::setValue(none, "x");
  api::setGrow(none, 1);
  api::setColumns(none, 2);
  api::detach(none);
  api::setEventSink(none, sink);
  EXPECT_EQ(api::idOf(none), 0);
  EXPECT_TRUE(api::subtree(none).empty());
  EXPECT_FALSE(api::addChild(none, loose));
  EXPECT_FALSE(api::addChild(box, none));
  EXPECT_EQ(wakes(), 0u);
}

std::shared_ptr<Control> openedOwner;
std::vector<std::string> openedItems;
double openedX = 0, openedY = 0, openedWidth = 0;
int openedSelected = 0;

void recordOpen(const std::shared_ptr<Control>& owner, const std::vector<std::string>& items, int selected, double x,
                double y, double minWidth) {
  openedOwner = owner;
  openedItems = items;
  openedSelected = selected;
  openedX = x;
  openedY = y;
  openedWidth = minWidth;
}

TEST_F(ApiTest, ContextMenuAtTheLastPointer) {
  api::setPopupListOpener(recordOpen);
  {
    GuiLock hold;
    win->lastX = 33;
    win->lastY = 44;
  }
  api::openContextMenu(label->id, {"Copier", "-", "Coller"}, -1, -1);
  EXPECT_EQ(openedOwner, label);
  EXPECT_EQ(openedItems, (std::vector<std::string>{"Copier", "-", "Coller"}));
  EXPECT_EQ(openedSelected, -1);
  EXPECT_EQ(openedX, 33);
  EXPECT_EQ(openedY, 44);
  EXPECT_EQ(openedWidth, 160);
  api::openContextMenu(label->id, {"A"}, 5, -0.5);
  EXPECT_EQ(openedX, 5);
  EXPECT_EQ(openedY, 44);
  // A control without a window opens nothing.
  openedOwner = nullptr;
  auto loose = newLabel("seul");
  api::openContextMenu(loose->id, {"A"}, 1, 1);
  EXPECT_EQ(openedOwner, nullptr);
  api::setPopupListOpener(nullptr);
}

TEST_F(ApiTest, ScriptThreadsWhileTheUiDraws) {
  // Four threads change controls by id while this one lays out and draws
  // the window under the lock, as the UI thread does.
  auto input = addChild(win, newEdit("", InputKind::ikText, true));
  const Id inputId = input->id, spinId = spin->id, winId = win->id;
  std::atomic<bool> stop{false};
  std::vector<std::thread> scripts;
  for (int t = 0; t < 4; ++t) {
    scripts.emplace_back([&, t] {
      for (int i = 0; !stop.load(); ++i) {
        api::setValue(inputId, std::string(static_cast<std::size_t>(i % 50), 'a' + t) + "\n\xE2");
        api::setValueNum(spinId, i);
        api::setCaption(winId, "T" + std::to_string(i));
        api::setWidth(inputId, (i % 7) * 40.0);
        (void)api::value(inputId);
      }
    });
  }
  Drawing d(nullptr);
  for (int frame = 0; frame < 300; ++frame) {
    GuiLock hold;
    d.configure(win->theme);
    layoutControl(*win->root, {0, 0, 400, 300}, d, win->theme);
    input->focused = true;
    win->caretOn = true;
    input->caret += 1;  // stale positions, as another writer may leave them
    drawTree(*win->root, d, win->theme);
    input->onKey(KeyInput{SDLK_LEFT, 0, false});
  }
  stop = true;
  for (auto& t : scripts) t.join();
  EXPECT_GT(wakes(), 0u);
}

}  // namespace
}  // namespace kbgui
