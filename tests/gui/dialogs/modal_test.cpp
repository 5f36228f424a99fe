// The shared dialog machinery and the three message boxes: wrapping and
// sizing tables, then whole dialogs on the fake SDL with real threads,
// answered by keys, buttons and the close box, and the ways a dialog must
// end although nobody answers it.
#include "gui/dialogs/modal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/app/api.h"
#include "gui/controls/icon.h"
#include "gui/controls/input.h"
#include "gui/controls/label.h"
#include "gui/dialogs/message_boxes.h"
#include "tests/gui/dialogs/dialog_fixture.h"

namespace kbgui::testui {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

TEST(WrapText, Table) {
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 48, {""}},
      {std::string(200, 'x'), 48, {std::string(200, 'x')}},
      {"a b", 3, {"a b"}},
      {"a b", 2, {"a", "b"}},
      {"un\n\ndeux", 48, {"un", "", "deux"}},
      {"\n", 10, {"", ""}},
      {"  a \t\t b  ", 10, {"a b"}},
      {"aa bb cc", 5, {"aa bb", "cc"}},
      // Code points, not bytes: "é" is two bytes and counts one.
      {"ééé ééé", 7, {"ééé ééé"}},
      // An invalid byte counts as one code point.
      {"\xff\xff\xff \xff\xff\xff", 7, {"\xff\xff\xff \xff\xff\xff"}},
      {"\xff\xff\xff \xff\xff\xff", 6, {"\xff\xff\xff", "\xff\xff\xff"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(wrapText(c.text, c.width), ElementsAreArray(c.lines));
  }
  EXPECT_EQ(codePointCount("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), 4);
  EXPECT_EQ(codePointCount("\xc3"), 1);       // cut sequence
  EXPECT_EQ(codePointCount("\xe2\x82x"), 3);  // broken sequence: each byte one
}

TEST(MessageSize, LinuxTheme) {
  Theme t = themeLinux(false);
  Theme mac = themeMacOS(false);
  struct Case {
    const Theme* theme;
    std::string message;
    double extra;
    int w, h;
  } cases[] = {
      {&t, "Continuer ?", 0, 440, 134},
      {&t, "", 0, 440, 134},  // an empty message still reserves 52 px
      {&t, "un\ndeux", 0, 440, 142},
      {&t, "Nom ?", t.controlHeight + t.spacing, 440, 176},
      {&mac, "un\ndeux\ntrois", 0, 440, 72 + 28 + 28 + 16 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto [w, h] = messageSize(*c.theme, c.message, c.extra);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST(IconView, SizeTypeAndKinds) {
  auto icon = newIconView(7, 48);
  EXPECT_EQ(icon->typeName(), "Icon");
  EXPECT_FALSE(icon->focusable);
  EXPECT_FALSE(icon->stretch);
  EXPECT_EQ(icon->requestedWidth, 48);
}

class ModalTest : public DialogTest {};

// The warning, byte for byte, once, and the default at once, on the UI
// thread and with no loop running.
TEST_F(ModalTest, WhereItMayNotBlockEveryBoxGivesItsDefaultWithOneWarning) {
  const std::string warning = std::string(cannotBlockMessage) + "\n";
  EXPECT_THAT(cannotBlockMessage, HasSubstr("une fois que `runApplication()` est en cours d'exécution ;"));
  std::size_t windowsBefore;
  {
    GuiLock lock;
    windowsBefore = windowList().size();
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(confirm(3, "Question ?", "Titre"), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning);
  testing::internal::CaptureStderr();
  alert(1, "Erreur", "Titre");
  EXPECT_EQ(prompt(3, "Nom ?", "défaut", "Titre"), "défaut");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning + warning);

  // On the UI thread itself: a handler of the loop would be one, but the
  // check is by thread id, so pretend this thread is the UI thread.
  uiRunning = true;
  auto saved = uiThreadId.load();
  uiThreadId = std::this_thread::get_id();
  testing::internal::CaptureStderr();
  EXPECT_EQ(confirm(3, "Question ?", "Titre"), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning);
  uiThreadId = saved;
  uiRunning = false;
  GuiLock lock;
  EXPECT_EQ(windowList().size(), windowsBefore);  // no window made
}

// One confirm per answer: Return, Escape, the close box, each button.
TEST_F(ModalTest, ConfirmAnsweredByKeysButtonsAndTheCloseBox) {
  startLoop();
  struct Case {
    const char* how;
    int expected;
  } cases[] = {{"Return", 1}, {"Escape", 2}, {"close", 2}, {"OK", 1}, {"Annuler", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    auto answer = std::async(std::launch::async, [] { return confirm(3, "Continuer ?", "Q"); });
    auto w = waitDialog();
    ASSERT_TRUE(w);
    {
      GuiLock lock;
      EXPECT_EQ(w->width, 440);
      EXPECT_EQ(w->height, 134);
      EXPECT_TRUE(w->modal);
      EXPECT_FALSE(w->resizable);
      EXPECT_EQ(w->owner, mainWindow);
      EXPECT_EQ(w->focusedControl->text, "OK");
      EXPECT_EQ(openDialogs().count(w->id), 1u);
    }
    std::string how = c.how;
    if (how == "Return") key(w, SDLK_RETURN);
    if (how == "Escape") key(w, SDLK_ESCAPE);
    if (how == "close") closeBox(w);
    if (how == "OK" || how == "Annuler") {
      waitLaidOut(w);
      click(byText(w, how));
    }
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(answer.get(), c.expected);
    ASSERT_TRUE(waitFor([&] {
      GuiLock lock;
      return w->destroyed;
    }));
    GuiLock lock;
    EXPECT_EQ(openDialogs().count(w->id), 0u);
  }
}

TEST_F(ModalTest, ButtonOrderFollowsThePlatformByte) {
  for (int platform : {0, 1, 2}) {
    SCOPED_TRACE(platform);
    Theme t = linuxBitmap();
    t.platform = static_cast<Platform>(platform);
    auto st = std::make_shared<DialogState>();
    GuiLock lock;
    auto w = newWindow("x", 440, 134, nullptr, t, LayoutKind::LayoutDock);
    auto made = addButtonRow(*st, w, {{"Annuler", 2}, {"OK", 1}});
    auto* row = asSupercontrol(w->root->children.back().get());
    ASSERT_EQ(row->children.size(), 3u);
    EXPECT_EQ(row->children[0]->grow, 1.0);  // the spacer
    std::vector<std::string> order = {row->children[1]->text, row->children[2]->text};
    if (platform == 0) {
      EXPECT_THAT(order, ElementsAre("OK", "Annuler"));
    } else {
      EXPECT_THAT(order, ElementsAre("Annuler", "OK"));
    }
    ASSERT_EQ(st->buttons.size(), 2u);
    EXPECT_EQ(st->buttons[0].id, made[0]->id);
    for (const auto& b : made) EXPECT_EQ(b->isDefault, b->text == "OK");
    for (const auto& b : made) EXPECT_EQ(b->isCancel, b->text == "Annuler");
    w->destroyed = true;
  }
}

TEST_F(ModalTest, MessageBodyIconColumnAndText) {
  GuiLock lock;
  auto w = newWindow("x", 440, 134, nullptr, linuxBitmap(), LayoutKind::LayoutDock);
  auto column = messageBody(w, 0, "un deux");
  auto* row = asSupercontrol(w->root->children.back().get());
  EXPECT_EQ(row->children.size(), 1u);  // no icon for kind 0
  auto w2 = newWindow("y", 440, 134, nullptr, linuxBitmap(), LayoutKind::LayoutDock);
  messageBody(w2, 7, "a\n\nb");
  auto* row2 = asSupercontrol(w2->root->children.back().get());
  ASSERT_EQ(row2->children.size(), 2u);
  EXPECT_EQ(row2->children[0]->typeName(), "Icon");
  auto* col2 = asSupercontrol(row2->children[1].get());
  EXPECT_EQ(col2->children[0]->text, "a\n\nb");
  w->destroyed = w2->destroyed = true;
}

TEST_F(ModalTest, PromptGivesTheTypedTextOnOkAndTheDefaultOtherwise) {
  startLoop();
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    auto answer = std::async(std::launch::async, [] { return prompt(3, "Nom ?", "Jean", "P"); });
    auto w = waitDialog();
    ASSERT_TRUE(w);
    {
      GuiLock lock;
      EXPECT_EQ(w->height, 176);
      auto* input = dynamic_cast<Input*>(w->focusedControl.get());
      ASSERT_NE(input, nullptr);
      EXPECT_EQ(input->anchor, 0);
      EXPECT_EQ(input->caret, 4);  // all selected
    }
    // Typing replaces the selection.
    sdl().pushText(w->windowId, "Marie");
    wakeUI();
    ASSERT_TRUE(waitFor([&] {
      GuiLock lock;
      return w->focusedControl->valueText() == "Marie";
    }));
    key(w, ok ? SDLK_RETURN : SDLK_ESCAPE);
    EXPECT_EQ(answer.get(), ok ? "Marie" : "Jean");
  }
}

TEST_F(ModalTest, AlertEndsOnReturnAndAPasswordPromptMasks) {
  startLoop();
  auto done = std::async(std::launch::async, [] { alert(1, "Échec", "A"); });
  auto w = waitDialog();
  ASSERT_TRUE(w);
  EXPECT_TRUE(byText(w, "OK"));
  EXPECT_FALSE(byText(w, "Annuler"));
  key(w, SDLK_RETURN);
  EXPECT_EQ(done.wait_for(std::chrono::seconds(3)), std::future_status::ready);

  auto secret =
      std::async(std::launch::async, [] { return prompt(3, "Mot de passe ?", "", "P", InputKind::ikPassword); });
  w = waitDialog();
  ASSERT_TRUE(w);
  {
    GuiLock lock;
    auto* input = dynamic_cast<Input*>(w->focusedControl.get());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->kind, InputKind::ikPassword);
  }
  sdl().pushText(w->windowId, "s3cret");
  wakeUI();
  ASSERT_TRUE(waitFor([&] {
    GuiLock lock;
    return w->focusedControl->valueText() == "s3cret";
  }));
  key(w, SDLK_RETURN);
  EXPECT_EQ(secret.get(), "s3cret");
}

TEST_F(ModalTest, ASecondFinishKeepsTheFirstCode) {
  auto st = std::make_shared<DialogState>();
  finish(*st, 1);
  finish(*st, 2);
  GuiLock lock;
  EXPECT_TRUE(st->done);
  EXPECT_EQ(st->result, 1);
}

// The three ways nobody answers: the application quits while a handler
// waits in confirm, the API closes the dialog, SDL cannot make the window.
TEST_F(ModalTest, QuitWhileAHandlerWaitsInConfirm) {
  std::atomic<int> answer{-1};
  std::atomic<bool> asking{false};
  startLoop([&](Event& ev) {
    if (ev.kind == EventKind::Click && ev.current == ev.id) {
      asking = true;
      answer = confirm(2, "Quitter ?", "Q");
    }
  });
  {
    GuiLock lock;
    emit(mainWindow.get(), {.kind = EventKind::Click});
  }
  ASSERT_TRUE(waitFor([&] { return asking.load(); }));
  ASSERT_TRUE(waitDialog());
  // Quitting ends the dialog at once instead of waiting for an answer; the
  // bound only keeps a hang from stalling the run.
  quitApplication();
  ASSERT_TRUE(waitFor([&] { return loopDone.load(); }, 3000));
  EXPECT_EQ(answer.load(), 2);
}

TEST_F(ModalTest, ClosingTheDialogThroughTheApiEndsItWith2) {
  startLoop();
  auto answer = std::async(std::launch::async, [] { return confirm(3, "?", "Q"); });
  auto w = waitDialog();
  ASSERT_TRUE(w);
  api::closeWindow(w->id);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 2);
}

TEST_F(ModalTest, AWindowSdlCannotMakeEndsTheDialogWith2) {
  startLoop();
  {
    std::lock_guard<std::recursive_mutex> lock(sdl().mutex);
    sdl().createWindowSucceeds = false;
  }
  testing::internal::CaptureStderr();
  auto answer = std::async(std::launch::async, [] { return confirm(3, "?", "Q"); });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 2);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("kbgui: impossible de créer la fenêtre: "));
  std::lock_guard<std::recursive_mutex> lock(sdl().mutex);
  sdl().createWindowSucceeds = true;
}

// A dialog handler that throws leaves the dialog usable; the events of a
// window that is not an open dialog are ignored.
TEST_F(ModalTest, AThrowingHandlerLeavesTheDialogUsable) {
  startLoop();
  auto st = std::make_shared<DialogState>();
  std::atomic<int> calls{0};
  st->handler = [&](DialogState&, Event& ev) -> bool {
    if (ev.kind == EventKind::KeyDown) {
      ++calls;
      throw std::runtime_error("panne");
    }
    return false;
  };
  {
    GuiLock lock;
    auto w = newDialogWindow(st, "T", 300, 150);
    addButtonRow(*st, w, {{"OK", 1}});
  }
  testing::internal::CaptureStderr();
  auto answer = std::async(std::launch::async, [st] { return runModal(st); });
  auto w = waitDialog();
  ASSERT_TRUE(w);
  sdl().pushKey(w->windowId, SDLK_A);
  wakeUI();
  ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
  closeBox(w);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 2);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("kbgui: Exception dans le gestionnaire d'événements: panne"));
  Event stray;
  stray.window = w->id;
  stray.id = stray.current = w->id;
  stray.kind = EventKind::WindowClose;
  dialogDispatch(stray);  // no entry any more: nothing happens
}

}  // namespace
}  // namespace kbgui::testui
