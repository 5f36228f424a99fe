// The UI loop's steps against the fake SDL: realising and placing windows,
// failures, the icon, the timers, and whole runs of runApplication.
#include "gui/app/loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "gui/app/api.h"
#include "gui/app/app_state.h"
#include "gui/app/application.h"
#include "gui/app/dispatcher.h"
#include "gui/controls/button.h"
#include "gui/controls/input.h"
#include "gui/core/tree.h"
#include "probe.h"
#include "ui_fixture.h"
#include "tests/wait_until.h"

namespace kbgui::testui {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class LoopTest : public UiTest {};

std::shared_ptr<Window> plainWindow(const std::string& title, int w, int h, EventHandler handler = nullptr) {
  Theme t = themeLinux(false);
  t.fonts.clear();  // the bitmap font: no font file is opened
  auto win = newWindow(title, w, h, std::move(handler), t, LayoutKind::LayoutVertical);
  GuiLock lock;
  win->name = title;
  return win;
}

// The id the fake SDL gives the next window it makes.
std::uint32_t nextSdlId() {
  std::lock_guard<std::recursive_mutex> lock(sdl().mutex);
  return static_cast<std::uint32_t>(sdl().windows.size() + 1);
}

TEST_F(LoopTest, ADialogIsCentredAcrossItsOwnerAndAThirdDown) {
  int x = 0, y = 0;
  placeOverOwner(100, 100, 800, 600, 400, 300, x, y);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 200);
  placeOverOwner(100, 100, 800, 302, 400, 300, x, y);  // less than 3 px to spare
  EXPECT_EQ(y, 100);
  placeOverOwner(100, 100, 800, 303, 400, 300, x, y);
  EXPECT_EQ(y, 101);
  placeOverOwner(0, 0, 101, 50, 200, 10, x, y);  // truncated toward zero
  EXPECT_EQ(x, -49);
  placeOverOwner(INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 0, x, y);  // no wrap-around
  EXPECT_EQ(x, INT_MAX);
  EXPECT_EQ(y, INT_MAX);
}

TEST_F(LoopTest, RealizePlacesAModalDialogOverItsOwnerAndAnnouncesIt) {
  auto owner = plainWindow("Principale", 800, 600);
  realizeAndDestroyWindows();
  ASSERT_TRUE(owner->realized);
  fake::FakeWindow& ownerSdl = fakeWindowOf(*owner);
  ownerSdl.x = 100;
  ownerSdl.y = 100;

  auto dialog = plainWindow("Dialogue", 400, 300);
  {
    GuiLock lock;
    dialog->owner = owner;
    dialog->modal = true;
    dialog->resizable = false;
  }
  EXPECT_EQ(realizeAndDestroyWindows(), 2);
  fake::FakeWindow& dialogSdl = fakeWindowOf(*dialog);
  EXPECT_EQ(dialogSdl.flags, 0u);  // not resizable
  EXPECT_EQ(dialogSdl.parent, owner->sdlWindow);
  EXPECT_TRUE(dialogSdl.modal);
  EXPECT_EQ(dialogSdl.x, 300);
  EXPECT_EQ(dialogSdl.y, 200);
  EXPECT_TRUE(dialogSdl.raised);
  EXPECT_EQ(fakeWindowOf(*owner).flags, SDL_WINDOW_RESIZABLE);
  EXPECT_EQ(activeWindow(), dialog);
  EXPECT_TRUE(dialog->dirty);
  EXPECT_EQ(dialog->shownTitle, "Dialogue");
  EXPECT_THAT(takeEvents(), ElementsAre("WindowOpen Principale", "WindowOpen Dialogue"));
}

// A window opened while another is shown opens over it (its transient, not
// SDL's child window) and outlives it: only dialogs close with their owner.
TEST_F(LoopTest, ASecondWindowOpensOverTheFirstAndStaysWhenItCloses) {
  auto first = plainWindow("Principale", 800, 600);
  realizeAndDestroyWindows();
  fake::FakeWindow& firstSdl = fakeWindowOf(*first);
  firstSdl.x = 100;
  firstSdl.y = 100;
  auto second = plainWindow("Fiche", 400, 300);
  EXPECT_EQ(realizeAndDestroyWindows(), 2);
  EXPECT_EQ(second->owner, first);
  EXPECT_EQ(fakeWindowOf(*second).parent, nullptr);
  EXPECT_FALSE(fakeWindowOf(*second).modal);
  EXPECT_EQ(fakeWindowOf(*second).x, 300);
  EXPECT_EQ(fakeWindowOf(*second).y, 200);
  {
    GuiLock lock;
    first->closing = true;
  }
  EXPECT_EQ(realizeAndDestroyWindows(), 1);
  EXPECT_TRUE(second->realized);
  EXPECT_FALSE(second->closing);
  EXPECT_EQ(second->owner, nullptr);
}

TEST_F(LoopTest, AWindowPlacedOverAnotherStaysOnItsScreen) {
  const SDL_Rect screen{0, 0, 1024, 768};
  struct Case {
    int x, y, width, height, wantX, wantY;
  } cases[] = {
      {300, 200, 400, 300, 300, 200},  // inside: unchanged
      {-49, 10, 200, 100, 0, 10},      // over a narrow owner at the left edge
      {900, 700, 400, 300, 624, 468},  // past the right and bottom edges
      {10, 10, 2000, 100, 0, 10},      // wider than the screen: at its left
  };
  for (const Case& c : cases) {
    int x = c.x, y = c.y;
    keepOnScreen(x, y, c.width, c.height, screen);
    EXPECT_EQ(x, c.wantX) << c.x;
    EXPECT_EQ(y, c.wantY) << c.y;
  }
}

// The renderer may make the system window again; the one a user (or a tool
// looking for it by its name, shown or not) first sees must be the one that
// stays.
TEST_F(LoopTest, AWindowIsShownOnlyOnceItsRendererIsMadeAndItIsPlaced) {
  sdl().clearLog();
  auto owner = plainWindow("Principale", 800, 600);
  realizeAndDestroyWindows();
  auto dialog = plainWindow("Dialogue", 400, 300);
  {
    GuiLock lock;
    dialog->owner = owner;
    dialog->modal = true;
  }
  realizeAndDestroyWindows();
  for (const auto& w : {owner, dialog}) {
    SCOPED_TRACE(w->title);
    std::string handle;
    for (std::size_t i = 0; i < sdl().windows.size(); ++i) {
      if (reinterpret_cast<SDL_Window*>(sdl().windows[i].get()) == w->sdlWindow) handle = "w" + std::to_string(i + 1);
    }
    // The calls naming this window, in order.
    std::vector<std::string> calls;
    for (const std::string& line : sdl().log) {
      std::istringstream words(line);
      std::string name, word;
      words >> name;
      while (words >> word) {
        if (word == handle) {
          calls.push_back(name);
          break;
        }
      }
    }
    const auto at = [&](const char* name) { return std::find(calls.begin(), calls.end(), name) - calls.begin(); };
    ASSERT_LT(at("SDL_ShowWindow"), static_cast<std::ptrdiff_t>(calls.size()));
    EXPECT_TRUE(fakeWindowOf(*w).createdFlags & SDL_WINDOW_HIDDEN);
    EXPECT_LT(at("SDL_CreateRenderer"), at("SDL_ShowWindow"));
    // Nobody finds it by its title before the renderer is made either.
    EXPECT_EQ(fakeWindowOf(*w).createdTitle, "");
    EXPECT_LT(at("SDL_CreateRenderer"), at("SDL_SetWindowTitle"));
    EXPECT_LT(at("SDL_SetWindowTitle"), at("SDL_ShowWindow"));
    EXPECT_EQ(fakeWindowOf(*w).title, w->title);
    if (w == dialog) {
      EXPECT_LT(at("SDL_SetWindowPosition"), at("SDL_ShowWindow"));
      EXPECT_LT(at("SDL_ShowWindow"), at("SDL_RaiseWindow"));
    }
    EXPECT_TRUE(fakeWindowOf(*w).shown);
  }
}

// The system destroys a window's children with it: the toolkit takes its
// dialogs down first, so that no record keeps a dead window and the loop
// ends when the owner was the last window.
TEST_F(LoopTest, ClosingAnOwnerTakesItsDialogsDownFirst) {
  auto owner = plainWindow("Principale", 800, 600);
  auto dialog = plainWindow("Dialogue", 400, 300);
  auto other = plainWindow("Autre", 300, 200);
  {
    GuiLock lock;
    dialog->owner = owner;
    dialog->modal = true;
  }
  ASSERT_EQ(realizeAndDestroyWindows(), 3);
  sdl().clearLog();
  {
    GuiLock lock;
    owner->closing = true;
  }
  EXPECT_EQ(realizeAndDestroyWindows(), 1);
  EXPECT_TRUE(dialog->destroyed);
  EXPECT_TRUE(dialog->closing);  // a dialog waiting for its answer sees it gone
  EXPECT_EQ(dialog->sdlWindow, nullptr);
  EXPECT_TRUE(other->realized);
  // The fake names windows in the order they were made: w1 the owner, w2
  // the dialog.
  EXPECT_THAT(sdl().calls("SDL_DestroyWindow"), ElementsAre("SDL_DestroyWindow w2", "SDL_DestroyWindow w1"));
}

TEST_F(LoopTest, WindowSidesAreClampedToWhatTheRendererTakes) {
  auto huge = plainWindow("Immense", 100000, 32768);
  EXPECT_EQ(huge->width, maxWindowSide);
  EXPECT_EQ(huge->height, maxWindowSide);
  EXPECT_EQ(windowSide(std::int64_t(1) << 40), maxWindowSide);
  EXPECT_EQ(windowSide(640), 640);
  realizeAndDestroyWindows();
  fake::FakeWindow& sdlWin = fakeWindowOf(*huge);
  EXPECT_EQ(sdlWin.w, maxWindowSide);
  EXPECT_EQ(sdlWin.h, maxWindowSide);
  EXPECT_THAT(sdl().calls("SDL_SetWindowMaximumSize"),
              ElementsAre("SDL_SetWindowMaximumSize w1 " + fake::num(maxWindowSide) + " " + fake::num(maxWindowSide)));
  // Whatever size the system reports later, the layout stays within it.
  sdlWin.w = 40000;
  {
    GuiLock lock;
    drawWindow(*huge);
  }
  EXPECT_EQ(huge->width, maxWindowSide);
  EXPECT_EQ(huge->root->rect.w, maxWindowSide);
}

// The renderer's own largest texture side rules once it exists: a smaller
// one shrinks the window as it is made (a program reads the applied size),
// a larger one lets the user grow it beyond the default limit.
TEST_F(LoopTest, TheRenderersLargestTextureBoundsTheWindow) {
  sdl().maxTextureSize = 4096;
  auto wide = plainWindow("Large", 6000, 300);
  EXPECT_EQ(wide->width, 6000);
  realizeAndDestroyWindows();
  EXPECT_EQ(wide->maxSide, 4096);
  EXPECT_EQ(wide->width, 4096);
  EXPECT_EQ(wide->height, 300);
  EXPECT_EQ(fakeWindowOf(*wide).w, 4096);
  EXPECT_THAT(sdl().calls("SDL_SetWindowSize"), ElementsAre("SDL_SetWindowSize w1 4096 300"));
  EXPECT_THAT(sdl().calls("SDL_SetWindowMaximumSize"), ElementsAre("SDL_SetWindowMaximumSize w1 4096 4096"));

  sdl().maxTextureSize = 16384;
  auto big = plainWindow("Grand", 640, 480);
  realizeAndDestroyWindows();
  EXPECT_EQ(big->maxSide, 16384);
  fakeWindowOf(*big).w = 12000;  // the user made it wider
  {
    GuiLock lock;
    drawWindow(*big);
  }
  EXPECT_EQ(big->width, 12000);
}

TEST_F(LoopTest, AWindowSdlCannotMakeFailsOnceAndNeverCountsAsShown) {
  // Without a window, or without a renderer to draw it with.
  for (bool noRenderer : {false, true}) {
    SCOPED_TRACE(noRenderer);
    sdl().clearLog();
    auto w = plainWindow("Impossible", 100, 100);
    sdl().createWindowSucceeds = noRenderer;
    auto realRenderer = SDL_CreateRenderer;
    if (noRenderer) SDL_CreateRenderer = [](SDL_Window*, const char*) -> SDL_Renderer* { return nullptr; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(realizeAndDestroyWindows(), 0);
    EXPECT_EQ(realizeAndDestroyWindows(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kbgui: impossible de créer la fenêtre: pas d'affichage\n");
    SDL_CreateRenderer = realRenderer;
    EXPECT_EQ(sdl().count("SDL_CreateWindow"), 1u);
    EXPECT_TRUE(w->destroyed);
    EXPECT_FALSE(w->realized);
    EXPECT_EQ(w->sdlWindow, nullptr);
    if (noRenderer) {
      EXPECT_TRUE(sdl().windows.back()->destroyed);  // the window SDL made is not kept
    }
    EXPECT_THAT(takeEvents(), IsEmpty());
  }
}

TEST_F(LoopTest, TheIconIsCheckedWhenSetAndAppliedOncePerChange) {
  auto w = plainWindow("Icône", 100, 100);
  realizeAndDestroyWindows();
  sdl().clearLog();
  std::int64_t before = appState().iconGeneration.load();
  std::vector<std::uint8_t> bytes(16 * 16 * 4);
  setApplicationIcon(16, 16, bytes.data(), bytes.size() - 1);
  setApplicationIcon(0, 16, bytes.data(), bytes.size());
  setApplicationIcon(INT_MAX, INT_MAX, bytes.data(), bytes.size());  // no overflow to a fit
  setApplicationIcon(-16, -16, bytes.data(), bytes.size());
  EXPECT_EQ(appState().iconGeneration.load(), before);
  setApplicationIcon(16, 16, bytes.data(), bytes.size());
  EXPECT_EQ(appState().iconGeneration.load(), before + 1);
  {
    GuiLock lock;
    applyIcon(*w);
    applyIcon(*w);
  }
  EXPECT_THAT(sdl().calls("SDL_CreateSurfaceFrom"),
              ElementsAre("SDL_CreateSurfaceFrom 16 16 " + fake::num(SDL_PIXELFORMAT_ABGR8888) + " 64"));
  EXPECT_EQ(sdl().count("SDL_SetWindowIcon"), 1u);
}

TEST_F(LoopTest, TooltipAfterMoreThan600msAndCaretBlinkEvery530ms) {
  auto w = plainWindow("Minuteries", 300, 200);
  auto p = addChild(w, std::make_shared<Probe>("P", true));
  realizeAndDestroyWindows();
  const std::uint32_t id = w->windowId;
  {
    GuiLock lock;
    p->tooltip = "Aide";
    w->root->rect = {0, 0, 300, 200};
    p->rect = {10, 10, 100, 30};
  }
  auto tickAt = [&](std::uint64_t ms) {
    sdl().ticks = ms;
    GuiLock lock;
    w->dirty = false;
    tick();
  };
  sdl().ticks = 20000;
  feed(mouseMotion(id, 20, 20));
  tickAt(20600);
  EXPECT_FALSE(w->tooltipShown);
  tickAt(20601);
  EXPECT_TRUE(w->tooltipShown);
  EXPECT_TRUE(w->dirty);
  // A move hides it and restarts the delay from the move.
  sdl().ticks = 21000;
  feed(mouseMotion(id, 25, 20));
  EXPECT_FALSE(w->tooltipShown);
  tickAt(21600);
  EXPECT_FALSE(w->tooltipShown);
  tickAt(21601);
  EXPECT_TRUE(w->tooltipShown);
  // Never over an open popup.
  {
    GuiLock lock;
    openPopup(w, std::make_shared<Probe>("Popup"), Rect{200, 100, 50, 50});
    w->tooltipShown = false;
  }
  tickAt(30000);
  EXPECT_FALSE(w->tooltipShown);
  {
    GuiLock lock;
    closePopup(w);
  }

  // Caret: text input starts with a focused text-taking control, and the
  // caret shows in the even 530 ms slices.
  p->wantsText = true;
  {
    GuiLock lock;
    p->tooltip.clear();
    setFocusInternal(w, p);
  }
  sdl().clearLog();
  tickAt(530 * 40);  // an even slice starts
  EXPECT_TRUE(w->caretOn);
  EXPECT_TRUE(w->dirty);
  tickAt(530 * 41 - 1);
  EXPECT_TRUE(w->caretOn);
  EXPECT_FALSE(w->dirty);
  tickAt(530 * 41);
  EXPECT_FALSE(w->caretOn);
  EXPECT_TRUE(w->dirty);
  EXPECT_EQ(sdl().count("SDL_StartTextInput"), 1u);
  EXPECT_EQ(sdl().count("SDL_StopTextInput"), 0u);
  {
    GuiLock lock;
    setFocusInternal(w, nullptr);
  }
  tickAt(530 * 42);
  EXPECT_FALSE(w->dirty);  // no caret redraw without a text control
  EXPECT_EQ(sdl().count("SDL_StartTextInput"), 1u);
  EXPECT_EQ(sdl().count("SDL_StopTextInput"), 1u);
}

TEST_F(LoopTest, DrawingClearsDirtyUnlessAControlAskedForAnotherFrame) {
  auto w = plainWindow("Image", 300, 200);
  realizeAndDestroyWindows();
  sdl().clearLog();
  GuiLock lock;
  w->title = "Nouveau titre";
  drawWindow(*w);
  EXPECT_FALSE(w->dirty);
  EXPECT_EQ(w->shownTitle, "Nouveau titre");
  EXPECT_EQ(sdl().count("SDL_RenderPresent"), 1u);
  EXPECT_THAT(sdl().calls("SDL_SetWindowTitle"), ElementsAre(HasSubstr("Nouveau titre")));
}

// Runs runApplication on a thread of its own, as a program's main thread
// would.
struct AppRun {
  std::thread thread;
  std::atomic<bool> done{false};
  std::exception_ptr error;
  void start() {
    thread = std::thread([this] {
      try {
        runApplication();
      } catch (...) {
        error = std::current_exception();
      }
      done = true;
    });
  }
  bool waitDone(int ms) {
    return waitUntil([&] { return done.load(); }, std::chrono::milliseconds(ms));
  }
  // runApplication clears an earlier quit when it starts: ask until it ends.
  bool quitUntilDone() {
    waitUntil(
        [&] {
          if (done) return true;
          quitApplication();
          return false;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(20));
    if (thread.joinable()) thread.join();
    return done;
  }
};

TEST_F(LoopTest, WithNoWindowTheLoopWaitsUntilAQuitFromAnotherThread) {
  AppRun run;
  run.start();
  // Two waits for events: the loop went round once without ending.
  waitUntil([] { return sdl().count("SDL_WaitEventTimeout") >= 2; }, std::chrono::seconds(10));
  EXPECT_FALSE(run.done);
  EXPECT_GE(sdl().count("SDL_WaitEventTimeout"), 2u);
  quitApplication();
  ASSERT_TRUE(run.waitDone(5000));
  run.thread.join();
  EXPECT_FALSE(uiRunning.load());
  EXPECT_EQ(directEventHook, nullptr);
}

TEST_F(LoopTest, ClosingTheLastWindowEndsTheRunAfterItsHandlersAndASecondRunStartsClean) {
  std::mutex m;
  std::vector<EventKind> seen;
  auto handler = [&](Event& ev) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(20));  // slow: still running when the loop ends, which must wait for it
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(ev.kind);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    seen.clear();
    sdl().clearLog();
    const std::uint32_t id = nextSdlId();
    auto w = plainWindow("Seule", 200, 100, handler);
    auto p = addChild(w, std::make_shared<Probe>("P"));
    {
      // The events come before the first layout: place P by hand.
      GuiLock lock;
      p->cursor = 11;
      w->root->rect = {0, 0, 200, 100};
      p->rect = {0, 0, 100, 30};
    }
    sdl().push(mouseMotion(id, 10, 10));
    sdl().push(windowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, id));
    AppRun run;
    run.start();
    ASSERT_TRUE(run.waitDone(5000));
    run.thread.join();
    EXPECT_FALSE(run.error);
    // Every handler has finished when runApplication returns.
    std::set<EventKind> kinds(seen.begin(), seen.end());
    EXPECT_TRUE(kinds.count(EventKind::WindowOpen));
    EXPECT_TRUE(kinds.count(EventKind::WindowClose));
    EXPECT_TRUE(w->destroyed);
    EXPECT_TRUE(sdl().windows.back()->destroyed);
    EXPECT_EQ(sdl().count("SDL_Quit"), 1u);
    // Each run creates and sets its cursor afresh.
    EXPECT_EQ(sdl().count("SDL_CreateSystemCursor"), 1u);
    EXPECT_THAT(sdl().calls("SDL_SetCursor"), ElementsAre("SDL_SetCursor " + fake::num(0x1000 + 11)));
    EXPECT_EQ(appState().currentCursor, -1);
  }
}

TEST_F(LoopTest, ABurstOfInputCostsOneRedraw) {
  auto w = plainWindow("Rafale", 200, 100);
  const std::uint32_t id = nextSdlId();
  AppRun run;
  run.start();
  // Once the window's first frame is out, 1000 moves arrive at once (the
  // fake's lock keeps the loop from taking any before all are queued). The
  // frame that shows them may wait for the frame interval; once it is out,
  // a close request ends the run.
  auto waitForPresents = [](std::size_t n) {
    waitUntil([&] { return sdl().count("SDL_RenderPresent") >= n; }, std::chrono::seconds(10));
  };
  waitForPresents(1);
  {
    std::lock_guard<std::recursive_mutex> lock(sdl().mutex);
    for (int i = 0; i < 1000; ++i) sdl().push(mouseMotion(id, float(i % 200), 50));
  }
  waitForPresents(2);
  {
    std::lock_guard<std::recursive_mutex> lock(sdl().mutex);
    sdl().push(windowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, id));
  }
  ASSERT_TRUE(run.waitDone(10000));
  run.thread.join();
  EXPECT_EQ(sdl().count("SDL_RenderPresent"), 2u);
}

// A click into a field, Ctrl+A, a digit and a click on the button that
// saves, all queued before the loop wakes (a busy machine): SDL pumped the
// digit while text input was off, yet the field holds it when the button's
// click goes out.
TEST_F(LoopTest, TypingRightAfterAClickIntoAFieldReachesTheField) {
  const std::uint32_t id = nextSdlId();
  std::int64_t fieldId = 0, saveId = 0;  // set before the run
  std::mutex m;
  std::vector<std::string> saved;  // the field's value as the button's handler reads it
  auto w = plainWindow("Saisie", 300, 100, [&](Event& ev) {
    if (ev.kind != EventKind::Click || ev.id != saveId) return;
    std::string value = api::value(fieldId);
    std::lock_guard<std::mutex> lock(m);
    saved.push_back(value);
  });
  auto field = addChild(w, newEdit("1"));
  auto save = addChild(w, newButton("Enregistrer"));
  fieldId = field->id;
  saveId = save->id;
  {
    // The events come before the first layout: place the controls by hand.
    GuiLock lock;
    w->root->rect = {0, 0, 300, 100};
    field->rect = {0, 0, 200, 30};
    save->rect = {0, 40, 100, 30};
  }
  sdl().pushMouseButton(id, 10, 10, SDL_BUTTON_LEFT, true);
  sdl().pushMouseButton(id, 10, 10, SDL_BUTTON_LEFT, false);
  sdl().pushKeyPress(id, fake::usScancode('a'), SDL_KMOD_LCTRL);
  sdl().pushKeyPress(id, fake::usScancode('0'));
  sdl().pushMouseButton(id, 10, 50, SDL_BUTTON_LEFT, true);
  sdl().pushMouseButton(id, 10, 50, SDL_BUTTON_LEFT, false);
  sdl().push(windowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, id));
  AppRun run;
  run.start();
  ASSERT_TRUE(run.waitDone(5000));
  run.thread.join();
  EXPECT_FALSE(run.error);
  std::lock_guard<std::mutex> lock(m);
  EXPECT_THAT(saved, ElementsAre("0"));
}

TEST_F(LoopTest, AnErrorInAControlLeavesTheLoopWithEverythingStoppedAndUnlocked) {
  auto w = plainWindow("Panne", 200, 100);
  auto p = addChild(w, std::make_shared<Probe>("P"));
  p->throwOnDraw = true;
  p->requestedHeight = 20;
  AppRun run;
  run.start();
  ASSERT_TRUE(run.waitDone(5000));
  run.thread.join();
  ASSERT_TRUE(run.error);
  EXPECT_THROW(std::rethrow_exception(run.error), std::runtime_error);
  EXPECT_FALSE(uiRunning.load());
  EXPECT_TRUE(w->destroyed);
  EXPECT_EQ(sdl().count("SDL_Quit"), 1u);
  // The lock is free and the dispatcher is gone: another run starts.
  std::thread other([] { GuiLock lock; });
  other.join();
  AppRun again;
  again.start();
  ASSERT_TRUE(again.quitUntilDone());
  EXPECT_FALSE(again.error);
}

TEST_F(LoopTest, SdlThatCannotStartEndsTheRunWithOneLine) {
  sdl().initSucceeds = false;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(runApplication());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kbgui: SDL_Init échec: pas d'affichage\n");
}

TEST_F(LoopTest, SdlKeepsItsHandsOffTheSignals) {
  unsetenv("SDL_NO_SIGNAL_HANDLERS");
  AppRun first;
  first.start();
  ASSERT_TRUE(first.quitUntilDone());
  ASSERT_NE(std::getenv("SDL_NO_SIGNAL_HANDLERS"), nullptr);
  EXPECT_STREQ(std::getenv("SDL_NO_SIGNAL_HANDLERS"), "1");
  setenv("SDL_NO_SIGNAL_HANDLERS", "0", 1);
  AppRun second;
  second.start();
  ASSERT_TRUE(second.quitUntilDone());
  EXPECT_STREQ(std::getenv("SDL_NO_SIGNAL_HANDLERS"), "0");  // the user's choice stays
}

}  // namespace
}  // namespace kbgui::testui

namespace kbgui::testui {
namespace {

// Hands the events sent so far to their handler threads' own routine, as
// the dispatcher would, and waits for nothing else.
void handleSentEvents() {
  for (const Event& ev : takeRawEvents()) worker(ev);
}

// A program opening and closing a thousand windows keeps only what it
// holds: each closed window, its tree and their ids go once its events are
// handled; an id of theirs then names nothing (the API's neutral answers,
// never freed memory), while a control the program kept still reads its
// value.
TEST_F(LoopTest, ClosedWindowsAndTheirControlsAreFreed) {
  retireWindowsAndEvents();
  realizeAndDestroyWindows();
  std::size_t liveBefore = 0;
  {
    GuiLock lock;
    liveBefore = liveControlCount();
  }
  const std::size_t listedBefore = windowList().size();
  std::weak_ptr<Window> firstWindow;
  std::weak_ptr<Control> firstButton;
  std::int64_t firstButtonId = 0;
  std::shared_ptr<Input> kept;  // as a program's handle would
  for (int i = 0; i < 1000; ++i) {
    auto w = plainWindow("Fenêtre", 300, 200);
    auto button = addChild(w, newButton("OK"));
    auto field = addChild(w, newEdit("texte " + std::to_string(i)));
    ASSERT_GE(realizeAndDestroyWindows(), 1);
    handleEvent(mouseButton(true, w->windowId, 5, 5));  // events on their way
    {
      GuiLock lock;
      w->closing = true;
    }
    realizeAndDestroyWindows();
    if (i == 0) {
      firstWindow = w;
      firstButton = button;
      firstButtonId = button->id;
      kept = field;
      // Its events not handled yet: the window stays listed, and whatever
      // they name is found.
      GuiLock lock;
      EXPECT_EQ(control(firstButtonId), button);
    }
    handleSentEvents();
    realizeAndDestroyWindows();
  }
  {
    GuiLock lock;
    EXPECT_LE(liveControlCount(), liveBefore + 8);
  }
  EXPECT_LE(windowList().size(), listedBefore + 1);
  EXPECT_TRUE(firstWindow.expired());
  EXPECT_TRUE(firstButton.expired());
  {
    GuiLock lock;
    EXPECT_EQ(control(firstButtonId), nullptr);
  }
  EXPECT_EQ(api::value(firstButtonId), "");
  api::setValue(firstButtonId, "ignoré");  // no effect, no crash
  EXPECT_EQ(api::value(kept->id), "texte 0");
  EXPECT_EQ(kept->window, nullptr);
}

}  // namespace
}  // namespace kbgui::testui
