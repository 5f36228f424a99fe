// Input translation against the fake SDL: SDL events in, control calls,
// focus moves and emitted events out (read from the channel, no dispatcher).
#include "gui/app/input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/app/app_state.h"
#include "gui/app/loop.h"
#include "gui/controls/button.h"
#include "gui/controls/label.h"
#include "gui/core/tree.h"
#include "probe.h"
#include "ui_fixture.h"

namespace kbgui::testui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A realised window: "Annuler" (cancel) and "OK" (default) buttons, a probe
// P that can take the focus, a label L, and a focusable box holding a probe
// I that cannot and a grayed probe G. Rectangles are set by hand, so the
// tests do not depend on the layouts.
struct Scene {
  std::shared_ptr<Window> w;
  std::uint32_t sdlId = 0;
  std::shared_ptr<Button> cancel, ok;
  std::shared_ptr<Probe> p, inner, grayed;
  std::shared_ptr<Label> label;
  std::shared_ptr<ProbeBox> box;

  Scene() {
    w = newWindow("Scène", 400, 300, nullptr, themeLinux(false), LayoutKind::LayoutAbsolute);
    w->name = "W";
    cancel = addChild(w, newButton("Annuler", false, true));
    cancel->name = "A";
    ok = addChild(w, newButton("OK", true, false));
    ok->name = "B";
    p = addChild(w, std::make_shared<Probe>("P", true));
    label = addChild(w, newLabel("Texte"));
    label->name = "L";
    box = addChild(w, std::make_shared<ProbeBox>("Box"));
    box->focusable = true;
    inner = addChild<Probe>(box, std::make_shared<Probe>("I"));
    grayed = addChild<Probe>(box, std::make_shared<Probe>("G", true));
    GuiLock lock;
    grayed->grayed = true;
    w->root->name = "Racine";
    w->root->rect = {0, 0, 400, 300};
    cancel->rect = {10, 10, 100, 30};
    ok->rect = {120, 10, 100, 30};
    p->rect = {230, 10, 100, 30};
    label->rect = {10, 60, 100, 30};
    box->rect = {10, 100, 200, 100};
    inner->rect = {20, 110, 50, 30};
    grayed->rect = {100, 110, 50, 30};
    realize(*w);
    sdlId = w->windowId;
    takeRawEvents();  // WindowOpen
    sdl().clearLog();
  }

  void feed(const SDL_Event& e) { testui::feed(e); }
  void click(float x, float y, std::uint8_t button = 1, std::uint8_t clicks = 1) {
    feed(mouseButton(true, sdlId, x, y, button, clicks));
    feed(mouseButton(false, sdlId, x, y, button, clicks));
  }
  void key(std::uint32_t k, std::uint16_t mod = 0) { feed(keyEvent(true, sdlId, k, mod)); }
  // Queues a press of the US key typing c, as SDL pumps it now.
  void type(char c, std::uint16_t mod = 0) { sdl().pushKeyPress(sdlId, fake::usScancode(c), mod); }
  // Takes and handles every queued event, as one pass of the loop does.
  static void handleQueue() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) testui::feed(ev);
  }
  void focus(const std::shared_ptr<Control>& c) {
    GuiLock lock;
    setFocusInternal(w, c);
    takeEvents();
  }
  std::string focused() {
    GuiLock lock;
    return w->focusedControl ? w->focusedControl->name : "-";
  }
};

class InputTest : public UiTest {};

TEST_F(InputTest, LeftClickFocusesPressesReleasesAndClicks) {
  Scene s;
  s.focus(s.ok);
  s.feed(mouseButton(true, s.sdlId, 50, 25));
  EXPECT_TRUE(s.cancel->pressed);
  s.feed(mouseButton(false, s.sdlId, 50, 25));
  EXPECT_THAT(takeEvents(), ElementsAre("FocusLost B", "FocusGained A", "ButtonDown A", "ButtonUp A", "Click A"));
  EXPECT_FALSE(s.cancel->pressed);
  EXPECT_EQ(s.w->pressedControl, nullptr);
  EXPECT_EQ(s.w->pressTarget[1], nullptr);
  EXPECT_EQ(appState().activeWindow, s.w);
}

TEST_F(InputTest, ReleaseOffThePressedControlGivesNoClick) {
  Scene s;
  s.feed(mouseButton(true, s.sdlId, 250, 20));
  s.feed(mouseMotion(s.sdlId, 300, 250));
  s.feed(mouseButton(false, s.sdlId, 300, 250));
  EXPECT_THAT(takeEvents(), ElementsAre("FocusGained P", "ButtonDown P", "MouseEnter Racine", "ButtonUp P"));
  // The press holds the pointer: the move and the release reach P.
  EXPECT_THAT(s.p->got, ElementsAre("mouse down 1 1", "mouse move 0 0", "mouse up 1 1"));
}

std::vector<std::string> takeClicks() {
  std::vector<std::string> clicks;
  for (const std::string& e : takeEvents()) {
    if (e.find("Click") != std::string::npos) clicks.push_back(e);
  }
  return clicks;
}

TEST_F(InputTest, ClickKindsFollowButtonAndCount) {
  Scene s;
  s.click(250, 25, 1, 1);
  s.click(250, 25, 1, 2);
  s.click(250, 25, 3, 1);
  s.click(250, 25, 2, 2);
  EXPECT_THAT(takeClicks(), ElementsAre("Click P", "DoubleClick P", "RightClick P", "MiddleDoubleClick P"));
}

// Quick clicks keep the system's count at 2 and more: a push button still
// gets a Click for each of them, and the double click after it.
TEST_F(InputTest, EveryQuickReleaseOfAPushButtonIsAClick) {
  Scene s;
  for (std::uint8_t n : {1, 2, 3, 4}) s.click(50, 25, 1, n);
  EXPECT_THAT(takeClicks(), ElementsAre("Click A", "Click A", "DoubleClick A", "Click A", "DoubleClick A", "Click A",
                                        "DoubleClick A"));
  s.click(50, 25, 3, 2);  // other buttons keep the table
  EXPECT_THAT(takeClicks(), ElementsAre("RightDoubleClick A"));
}

// Read-only: drawn as an active control, but no press, click, key or focus.
TEST_F(InputTest, AReadOnlyControlTakesNoInputAndIsNotGrayed) {
  Scene s;
  {
    GuiLock lock;
    s.p->readOnly = true;
  }
  EXPECT_FALSE(isActive(*s.p));
  EXPECT_FALSE(isGrayed(*s.p));
  s.click(250, 25);
  // The press is dropped; the release, as over a grayed control, is only
  // reported.
  EXPECT_THAT(takeEvents(), ElementsAre("ButtonUp P"));
  EXPECT_EQ(s.focused(), "-");
  s.focus(s.p);
  s.key(SDLK_A);
  EXPECT_THAT(s.p->got, ElementsAre("mouse up 1 1"));
}

TEST_F(InputTest, OnlyALeftPressMovesTheFocusToTheNearestFocusableAncestor) {
  Scene s;
  s.click(50, 25, 3);  // right press on a focusable button
  EXPECT_EQ(s.focused(), "-");
  s.click(30, 120);  // I cannot take the focus; its box can
  EXPECT_EQ(s.focused(), "Box");
  s.click(30, 70);  // nothing above the label takes the focus
  EXPECT_EQ(s.focused(), "Box");
  takeEvents();
  s.feed(mouseButton(true, s.sdlId, 120, 120));  // a press on a grayed control is dropped
  EXPECT_THAT(takeEvents(), IsEmpty());
  EXPECT_EQ(s.w->pressedControl, nullptr);
}

struct TabCase {
  const char* start;  // focused before, "-" for none
  std::uint16_t mod;
  bool pKeepsTab;
  const char* focusAfter;
  std::vector<std::string> events;
  bool pGotKey;
};

TEST_F(InputTest, TabMovesTheFocusUnlessCtrlOrTheControlKeepsIt) {
  const TabCase cases[] = {
      {"A", 0, false, "B", {"FocusLost A", "FocusGained B", "KeyDown A key=9"}, false},
      {"A", SDL_KMOD_LSHIFT, false, "Box", {"FocusLost A", "FocusGained Box", "KeyDown A key=9"}, false},
      {"Box", SDL_KMOD_RSHIFT, false, "P", {"FocusLost Box", "FocusGained P", "KeyDown Box key=9"}, false},
      {"Box", 0, false, "A", {"FocusLost Box", "FocusGained A", "KeyDown Box key=9"}, false},
      {"-", 0, false, "A", {"FocusGained A", "KeyDown W key=9"}, false},
      {"P", SDL_KMOD_LCTRL, false, "P", {"KeyDown P key=9"}, true},
      {"P", 0, true, "P", {"KeyDown P key=9"}, true},
  };
  for (const TabCase& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " mod " + std::to_string(c.mod));
    Scene s;
    s.p->wantsTab = c.pKeepsTab;
    std::shared_ptr<Control> start;
    for (auto& ctl : {std::shared_ptr<Control>(s.cancel), std::shared_ptr<Control>(s.ok), std::shared_ptr<Control>(s.p),
                      std::shared_ptr<Control>(s.box)}) {
      if (ctl->name == c.start) start = ctl;
    }
    if (start) s.focus(start);
    s.key(SDLK_TAB, c.mod);
    EXPECT_EQ(s.focused(), c.focusAfter);
    EXPECT_EQ(takeEvents(), c.events);
    EXPECT_EQ(!s.p->got.empty(), c.pGotKey);
  }
}

struct EnterCase {
  const char* focus;
  std::uint32_t key;
  bool okGrayed;
  std::vector<std::string> events;
};

TEST_F(InputTest, ReturnAndEscapeLeftUnhandledClickTheDefaultAndCancelButtons) {
  const EnterCase cases[] = {
      {"P", SDLK_RETURN, false, {"Click B", "KeyDown P key=13"}},
      {"-", SDLK_RETURN, false, {"Click B", "KeyDown W key=13"}},
      {"-", SDLK_KP_ENTER, false, {"Click B", "KeyDown W key=1073741912"}},
      {"-", SDLK_ESCAPE, false, {"Click A", "KeyDown W key=27"}},
      {"P", SDLK_ESCAPE, false, {"Click A", "KeyDown P key=27"}},
      // The focused button takes Return itself.
      {"A", SDLK_RETURN, false, {"Click A", "KeyDown A key=13"}},
      {"A", SDLK_SPACE, false, {"Click A", "KeyDown A key=32"}},
      // A grayed default button is passed over.
      {"-", SDLK_RETURN, true, {"KeyDown W key=13"}},
  };
  for (const EnterCase& c : cases) {
    SCOPED_TRACE(std::string(c.focus) + " key " + std::to_string(c.key));
    Scene s;
    if (std::string(c.focus) == "P") s.focus(s.p);
    if (std::string(c.focus) == "A") s.focus(s.cancel);
    s.ok->grayed = c.okGrayed;
    s.key(c.key);
    EXPECT_EQ(takeEvents(), c.events);
  }
}

TEST_F(InputTest, KeyUpGoesToTheFocusedControlOrTheWindow) {
  Scene s;
  s.feed(keyEvent(false, s.sdlId, 'a'));
  EXPECT_THAT(takeEvents(), ElementsAre("KeyUp W key=97"));
  s.focus(s.p);
  s.feed(keyEvent(false, s.sdlId, 'b'));
  EXPECT_THAT(takeEvents(), ElementsAre("KeyUp P key=98"));
  EXPECT_THAT(s.p->got, IsEmpty());
}

TEST_F(InputTest, AnOpenPopupTakesKeysFirstAndAPressOutsideOnlyClosesIt) {
  Scene s;
  auto popup = std::make_shared<Probe>("Popup");
  auto open = [&] {
    GuiLock lock;
    openPopup(s.w, popup, Rect{50, 150, 100, 100});
  };
  open();
  s.key(SDLK_ESCAPE);  // closes the popup, no KeyDown, no cancel click
  EXPECT_EQ(s.w->popup, nullptr);
  EXPECT_THAT(takeEvents(), IsEmpty());

  open();
  popup->keyAnswer = true;
  s.key('a');
  EXPECT_THAT(takeEvents(), IsEmpty());
  popup->keyAnswer = false;
  s.key(SDLK_RETURN);  // declined by the popup: the window's own handling
  EXPECT_THAT(takeEvents(), ElementsAre("Click B", "KeyDown W key=13"));
  EXPECT_THAT(popup->got, ElementsAre("key 97", "key 13"));

  s.feed(mouseMotion(s.sdlId, 60, 160));
  s.feed(mouseWheel(s.sdlId, 0, 1, false));  // over the popup: only the popup
  s.feed(mouseButton(true, s.sdlId, 60, 160));
  EXPECT_THAT(popup->got, testing::Contains("wheel 0 1"));
  EXPECT_THAT(popup->got, testing::Contains("mouse down 1 1"));
  takeEvents();
  s.feed(mouseButton(true, s.sdlId, 50, 25));  // outside, over "Annuler"
  EXPECT_EQ(s.w->popup, nullptr);
  EXPECT_THAT(takeEvents(), IsEmpty());
  EXPECT_EQ(s.focused(), "-");
}

TEST_F(InputTest, AModalWindowBlocksItsOwnerAndComesToTheFront) {
  Scene s;
  auto dialog = newWindow("Dialogue", 200, 100, nullptr, themeLinux(false), LayoutKind::LayoutVertical);
  {
    GuiLock lock;
    dialog->modal = true;
    dialog->owner = s.w;
    realize(*dialog);
  }
  takeEvents();
  sdl().clearLog();
  s.click(50, 25);
  s.key(SDLK_RETURN);
  s.feed(windowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, s.sdlId));
  EXPECT_THAT(takeEvents(), IsEmpty());
  EXPECT_FALSE(s.w->closing);
  // The press and the close request raise the dialog; the key does not.
  EXPECT_EQ(sdl().count("SDL_RaiseWindow"), 2u);
  EXPECT_TRUE(fakeWindowOf(*dialog).raised);
  EXPECT_FALSE(fakeWindowOf(*s.w).raised);
  {
    GuiLock lock;
    dialog->closing = true;  // a closing modal blocks nothing
  }
  s.click(50, 25);
  EXPECT_THAT(takeEvents(), ElementsAre("FocusGained A", "ButtonDown A", "ButtonUp A", "Click A"));
}

TEST_F(InputTest, TheWheelActsAtThePointerAndSkipsInactiveControls) {
  Scene s;
  s.feed(mouseMotion(s.sdlId, 120, 120));  // over the grayed G inside the box
  takeEvents();
  s.feed(mouseWheel(s.sdlId, 1, 2, true));
  EXPECT_THAT(s.grayed->got, IsEmpty());
  EXPECT_THAT(s.box->got, ElementsAre("wheel -1 -2"));
  std::vector<Event> events = takeRawEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::Wheel);
  EXPECT_EQ(events[0].id, s.grayed->id);
  EXPECT_EQ(events[0].dx, -1);
  EXPECT_EQ(events[0].dy, -2);
  EXPECT_EQ(events[0].x, 120);

  // The wheel's own position does not count: the last move's does.
  s.feed(mouseMotion(s.sdlId, 30, 120));
  takeEvents();
  s.box->wheelAnswer = false;
  SDL_Event e = mouseWheel(s.sdlId, 0, 3, false);
  e.wheel.mouse_x = 300;
  e.wheel.mouse_y = 250;
  s.feed(e);
  EXPECT_THAT(s.inner->got, ElementsAre("mouse move 0 0", "wheel 0 3"));
  EXPECT_THAT(s.box->got, ElementsAre("wheel -1 -2", "wheel 0 3"));
  EXPECT_THAT(takeEvents(), ElementsAre("Wheel I"));

  // A read-only control still scrolls: an output pane is there to be read.
  {
    GuiLock lock;
    s.inner->readOnly = true;
  }
  s.feed(mouseWheel(s.sdlId, 0, 1, false));
  EXPECT_THAT(s.inner->got, ElementsAre("mouse move 0 0", "wheel 0 3", "wheel 0 1"));
}

TEST_F(InputTest, HoverFollowsThePointerEvenDuringAPress) {
  Scene s;
  s.feed(mouseMotion(s.sdlId, 50, 25));
  s.feed(mouseButton(true, s.sdlId, 50, 25));
  s.feed(mouseMotion(s.sdlId, 150, 25));
  s.feed(windowEvent(SDL_EVENT_WINDOW_MOUSE_LEAVE, s.sdlId));
  EXPECT_THAT(takeEvents(), ElementsAre("MouseEnter A", "FocusGained A", "ButtonDown A", "MouseLeave A", "MouseEnter B",
                                        "MouseLeave B"));
  EXPECT_FALSE(s.ok->hovered);
  EXPECT_TRUE(s.cancel->pressed);
}

// The pointer that goes from a control onto an open popup leaves the
// control: a menu title lit by the hover would stay lit after the choice
// until the pointer moved again, and never when the choice opened a window.
TEST_F(InputTest, ThePointerOverAPopupHoversNoControlOfTheWindow) {
  Scene s;
  auto popup = std::make_shared<Probe>("Popup");
  s.feed(mouseMotion(s.sdlId, 50, 25));
  {
    GuiLock lock;
    openPopup(s.w, popup, Rect{10, 42, 100, 100});
  }
  s.feed(mouseMotion(s.sdlId, 50, 60));
  EXPECT_FALSE(s.cancel->hovered);
  EXPECT_EQ(s.w->hoveredControl, nullptr);
  EXPECT_THAT(takeEvents(), ElementsAre("MouseEnter A", "MouseLeave A"));
}

TEST_F(InputTest, WindowEventsAndUnknownWindows) {
  Scene s;
  s.feed(windowEvent(SDL_EVENT_WINDOW_RESIZED, s.sdlId, 640, 480));
  s.feed(windowEvent(SDL_EVENT_WINDOW_FOCUS_GAINED, s.sdlId));
  s.feed(windowEvent(SDL_EVENT_WINDOW_FOCUS_LOST, s.sdlId));
  s.feed(windowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, s.sdlId));
  std::vector<Event> events = takeRawEvents();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, EventKind::WindowResize);
  EXPECT_EQ(events[0].x, 640);
  EXPECT_EQ(events[0].y, 480);
  EXPECT_EQ(events[1].kind, EventKind::WindowActivate);
  EXPECT_EQ(events[2].kind, EventKind::WindowDeactivate);
  EXPECT_EQ(events[3].kind, EventKind::WindowClose);
  EXPECT_TRUE(s.w->closing);

  // Events of a window SDL never gave us, or of a destroyed one, are
  // dropped.
  const std::uint32_t unknown = 0xFFFFFF;
  s.feed(mouseButton(true, unknown, 50, 25));
  s.feed(keyEvent(true, unknown, SDLK_RETURN));
  {
    GuiLock lock;
    destroyWindow(*s.w);
  }
  s.click(50, 25);
  s.key(SDLK_RETURN);
  s.feed(windowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, s.sdlId));
  EXPECT_THAT(takeEvents(), IsEmpty());
}

TEST_F(InputTest, AKeptOpenWindowStaysOpenOnCloseAndQuit) {
  Scene kept, plain;
  kept.w->keepOpen = true;
  kept.feed(windowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, kept.sdlId));
  EXPECT_THAT(takeEvents(), ElementsAre("WindowClose W"));
  EXPECT_FALSE(kept.w->closing);
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  kept.feed(quit);
  EXPECT_FALSE(kept.w->closing);
  EXPECT_TRUE(plain.w->closing);
}

TEST_F(InputTest, TextGoesToAFocusedControlThatTakesIt) {
  Scene s;
  SDL_Event e{};
  e.text.type = SDL_EVENT_TEXT_INPUT;
  e.text.windowID = s.sdlId;
  e.text.text = "é";
  s.feed(e);  // nothing focused
  s.focus(s.p);
  s.feed(e);  // P does not take text
  s.p->wantsText = true;
  s.feed(e);
  e.text.text = "";
  s.feed(e);  // empty text is dropped
  EXPECT_THAT(s.p->got, ElementsAre("text é"));
  EXPECT_THAT(takeEvents(), ElementsAre("TextInput P"));
}

// SDL makes a key's text when it pumps the key, and only while text input
// is on for its window: a click into a field and the keys typed right after
// it often reach the queue together, before text input goes on.
TEST_F(InputTest, KeysQueuedBeforeTextInputWentOnTypeTheirCharactersOnce) {
  Scene s;
  s.p->wantsText = true;
  sdl().layoutKeys[47] = 0xE9;  // é
  sdl().pushMouseButton(s.sdlId, 250, 20, 1, true);
  sdl().pushMouseButton(s.sdlId, 250, 20, 1, false);
  s.type('a', SDL_KMOD_LCTRL);
  s.type('4');
  s.type('b', SDL_KMOD_LSHIFT);
  sdl().pushKeyPress(s.sdlId, 47);
  s.type(' ');
  Scene::handleQueue();
  EXPECT_THAT(s.p->got, ElementsAre("mouse down 1 1", "mouse up 1 1", "key 97", "key 52", "text 4", "key 98", "text B",
                                    "key 233", "text é", "key 32", "text  "));
  auto texts = takeEvents();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "TextInput P"), 4);
  EXPECT_TRUE(fakeWindowOf(*s.w).textInput);

  // With text input on, SDL makes the text itself: nothing twice, and a
  // dead key types nothing.
  s.p->got.clear();
  sdl().layoutKeys[48] = '^';
  sdl().deadKeys.insert(48);
  s.type('c');
  sdl().pushKeyPress(s.sdlId, 48);
  Scene::handleQueue();
  EXPECT_THAT(s.p->got, ElementsAre("key 99", "text c", "key 94"));

  // Keys pumped with their text stay so when the focus leaves the field and
  // comes back within the same batch.
  s.p->got.clear();
  sdl().pushMouseButton(s.sdlId, 150, 20, 1, true);  // OK
  sdl().pushMouseButton(s.sdlId, 150, 20, 1, false);
  s.type('1');
  sdl().pushMouseButton(s.sdlId, 250, 20, 1, true);
  sdl().pushMouseButton(s.sdlId, 250, 20, 1, false);
  s.type('2');
  Scene::handleQueue();
  EXPECT_THAT(s.p->got, ElementsAre("mouse down 1 1", "mouse up 1 1", "key 50", "text 2"));
}

TEST_F(InputTest, OnlyTheKeysOfTheWindowWhoseTextInputWentOnAreTyped) {
  Scene s, other;
  s.p->wantsText = true;
  other.p->wantsText = true;
  sdl().pushMouseButton(s.sdlId, 250, 20, 1, true);
  sdl().pushMouseButton(s.sdlId, 250, 20, 1, false);
  other.type('x');  // nothing there has the focus
  s.type('y');
  Scene::handleQueue();
  EXPECT_THAT(s.p->got, ElementsAre("mouse down 1 1", "mouse up 1 1", "key 121", "text y"));
  EXPECT_THAT(other.p->got, IsEmpty());
  EXPECT_FALSE(fakeWindowOf(*other.w).textInput);
  // Nothing of the other window's key is left to type here.
  s.p->got.clear();
  s.type('z');
  Scene::handleQueue();
  EXPECT_THAT(s.p->got, ElementsAre("key 122", "text z"));
}

// A script gives the focus between two events: the keys SDL pumped before
// the loop saw the change are typed too.
TEST_F(InputTest, KeysPumpedAfterAFocusGivenByAScriptAreTyped) {
  Scene s;
  s.p->wantsText = true;
  s.focus(s.p);
  s.type('7');
  s.type('8');
  Scene::handleQueue();
  EXPECT_THAT(s.p->got, ElementsAre("key 55", "text 7", "key 56", "text 8"));
  EXPECT_TRUE(fakeWindowOf(*s.w).textInput);
}

TEST_F(InputTest, TheCursorIsSetOnlyWhenItChangesAndNumbersPastTheTableShowTheArrow) {
  Scene s;
  s.p->cursor = 11;
  s.feed(mouseMotion(s.sdlId, 250, 20));
  s.feed(mouseMotion(s.sdlId, 260, 20));
  s.p->cursor = 12;
  s.feed(mouseMotion(s.sdlId, 270, 20));
  s.p->cursor = -3;
  s.feed(mouseMotion(s.sdlId, 280, 20));
  auto cursorCalls = [] { return sdl().callsExcept({"SDL_GetModState", "SDL_GetTicks"}); };
  const std::string arrow = "SDL_SetCursor " + fake::num(0x1000);
  const std::string hand = "SDL_SetCursor " + fake::num(0x1000 + 11);
  EXPECT_THAT(cursorCalls(), ElementsAre("SDL_CreateSystemCursor 11", hand, "SDL_CreateSystemCursor 0", arrow));
  // Released at the end of a run: the next run sets its first cursor again.
  sdl().clearLog();
  releaseCursors();
  s.feed(mouseMotion(s.sdlId, 290, 20));
  EXPECT_THAT(cursorCalls(),
              ElementsAre("SDL_DestroyCursor " + fake::num(0x1000), "SDL_DestroyCursor " + fake::num(0x1000 + 11),
                          "SDL_CreateSystemCursor 0", arrow));
}

}  // namespace
}  // namespace kbgui::testui
