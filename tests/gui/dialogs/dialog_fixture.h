// Dialogs on the fake SDL with real threads: the UI loop runs on a thread
// of its own over a main window, a dialog is called from another thread
// (or from the main window's handler), and the test answers it by pushing
// SDL input to the dialog's window, as a user would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "gui/app/application.h"
#include "gui/core/registry.h"
#include "gui/dialogs/modal.h"
#include "tests/gui/app/ui_fixture.h"
#include "tests/wait_until.h"

namespace kbgui::testui {

// Polls cond every 2 ms for up to ms milliseconds.
inline bool waitFor(const std::function<bool()>& cond, int ms = 3000) {
  return waitUntil(cond, std::chrono::milliseconds(ms), std::chrono::milliseconds(2));
}

class DialogTest : public UiTest {
 protected:
  std::shared_ptr<Window> mainWindow;
  std::thread loop;
  std::atomic<bool> loopDone{false};

  // Opens the main window (with the given handler and theme) and starts
  // runApplication; returns once the main window is realised.
  void startLoop(EventHandler handler = nullptr, Theme theme = linuxBitmap()) {
    mainWindow = newWindow("Principale", 400, 300, std::move(handler), theme, LayoutKind::LayoutVertical);
    loop = std::thread([this] {
      try {
        runApplication();
      } catch (...) {
      }
      loopDone = true;
    });
    ASSERT_TRUE(waitFor([&] {
      GuiLock lock;
      return mainWindow->realized && uiRunning.load();
    }));
  }

  static Theme linuxBitmap() {
    Theme t = themeLinux(false);
    t.fonts.clear();  // the bitmap font: no font file is opened
    return t;
  }

  // The dialog window once it is realised (the last modal window made).
  std::shared_ptr<Window> waitDialog() {
    std::shared_ptr<Window> found;
    waitFor([&] {
      GuiLock lock;
      for (const auto& w : windowList()) {
        if (w->modal && w->realized && !w->closing) found = w;
      }
      return found != nullptr;
    });
    return found;
  }

  // The first control of w (depth first) whose text or type matches.
  static std::shared_ptr<Control> find(const std::shared_ptr<Control>& c, const std::function<bool(Control&)>& pred) {
    if (pred(*c)) return c;
    if (auto* w = asWindow(c.get())) return find(w->root, pred);
    if (auto* sc = asSupercontrol(c.get())) {
      for (const auto& child : sc->children) {
        if (auto hit = find(child, pred)) return hit;
      }
    }
    return nullptr;
  }
  std::shared_ptr<Control> byText(const std::shared_ptr<Window>& w, const std::string& text) {
    GuiLock lock;
    return find(w, [&](Control& c) { return c.text == text && !asWindow(&c); });
  }

  static void key(const std::shared_ptr<Window>& w, SDL_Keycode k) {
    sdl().pushKey(w->windowId, k, 0, true);
    sdl().pushKey(w->windowId, k, 0, false);
    wakeUI();
  }
  static void closeBox(const std::shared_ptr<Window>& w) {
    sdl().pushWindowEvent(SDL_EVENT_WINDOW_CLOSE_REQUESTED, w->windowId);
    wakeUI();
  }
  // A left click at the centre of a laid-out control.
  static void click(const std::shared_ptr<Control>& c) {
    float x, y;
    SDL_WindowID id;
    {
      GuiLock lock;
      x = static_cast<float>(c->rect.x + c->rect.w / 2);
      y = static_cast<float>(c->rect.y + c->rect.h / 2);
      id = c->window->windowId;
    }
    sdl().pushMouseButton(id, x, y, 1, true);
    sdl().pushMouseButton(id, x, y, 1, false);
    wakeUI();
  }
  // Waits until the window has been laid out once (its root has a size).
  static void waitLaidOut(const std::shared_ptr<Window>& w) {
    waitFor([&] {
      GuiLock lock;
      return w->root->rect.w > 0 && !w->dirty;
    });
  }

  void stopLoop() {
    if (!loop.joinable()) return;
    // runApplication clears an earlier quit when it starts: ask until it ends.
    waitUntil(
        [&] {
          if (loopDone) return true;
          quitApplication();
          return false;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(20));
    loop.join();
  }

  void TearDown() override {
    stopLoop();
    UiTest::TearDown();
  }
};

}  // namespace kbgui::testui
