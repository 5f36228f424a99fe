// A fixture for the UI loop's tests without a display: the recording fake
// SDL of the GUI test harness in place for each test, and the events that
// the code under test emits read straight from the event channel (no
// dispatcher runs unless a test starts one).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/app/input.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/sdl3.h"
#include "tests/gui/harness/fake_sdl.h"

namespace kbgui::testui {

inline fake::FakeSdl& sdl() { return fake::FakeSdl::current(); }

// Marks every window of earlier tests destroyed, so that the loop's walks
// skip them, and empties the event channel.
inline void retireWindowsAndEvents() {
  GuiLock lock;
  for (const auto& w : windowList()) {
    w->destroyed = true;
    w->realized = false;
    w->sdlWindow = nullptr;
  }
  Event ev;
  while (eventChannel().tryReceive(ev)) {
  }
}

inline std::vector<Event> takeRawEvents() {
  std::vector<Event> out;
  Event ev;
  while (eventChannel().tryReceive(ev)) out.push_back(ev);
  return out;
}

// "Click B", "KeyDown A key=9"...: the events emitted since the last call,
// each control named by its name (its type name when it has none).
inline std::vector<std::string> takeEvents() {
  std::vector<std::string> out;
  GuiLock lock;
  for (const Event& ev : takeRawEvents()) {
    std::string name;
    if (auto c = control(ev.id)) name = c->name.empty() ? c->typeName() : c->name;
    std::string line = eventKindName(ev.kind) + " " + name;
    if (ev.kind == EventKind::KeyDown || ev.kind == EventKind::KeyUp) {
      line += " key=" + std::to_string(ev.key);
    }
    out.push_back(line);
  }
  return out;
}

// The fake window behind a realised window.
inline fake::FakeWindow& fakeWindowOf(const Window& w) {
  fake::FakeWindow* fw = sdl().windowOf(w.sdlWindow);
  if (!fw) throw std::logic_error("fenêtre sans fenêtre SDL");
  return *fw;
}

// SDL events as SDL would deliver them, for handleEvent.
inline SDL_Event mouseButton(bool down, std::uint32_t window, float x, float y, std::uint8_t button = 1,
                             std::uint8_t clicks = 1) {
  SDL_Event e{};
  e.button.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  e.button.windowID = window;
  e.button.button = button;
  e.button.down = down;
  e.button.clicks = clicks;
  e.button.x = x;
  e.button.y = y;
  return e;
}

inline SDL_Event mouseMotion(std::uint32_t window, float x, float y) {
  SDL_Event e{};
  e.motion.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = window;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

inline SDL_Event mouseWheel(std::uint32_t window, float dx, float dy, bool flipped) {
  SDL_Event e{};
  e.wheel.type = SDL_EVENT_MOUSE_WHEEL;
  e.wheel.windowID = window;
  e.wheel.x = dx;
  e.wheel.y = dy;
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}

inline SDL_Event keyEvent(bool down, std::uint32_t window, std::uint32_t key, std::uint16_t mod = 0) {
  SDL_Event e{};
  e.key.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.windowID = window;
  e.key.key = key;
  e.key.mod = mod;
  e.key.down = down;
  return e;
}

inline SDL_Event windowEvent(std::uint32_t type, std::uint32_t window, int data1 = 0, int data2 = 0) {
  SDL_Event e{};
  e.window.type = type;
  e.window.windowID = window;
  e.window.data1 = data1;
  e.window.data2 = data2;
  return e;
}

inline void feed(const SDL_Event& e) {
  GuiLock lock;
  handleEvent(e);
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = std::make_unique<fake::FakeSdl>();
    sdl().ticks = 10000;
    sdl().error = "pas d'affichage";
    retireWindowsAndEvents();
    releaseCursors();  // each test starts with no cursor set
    sdl().clearLog();
  }
  void TearDown() override {
    retireWindowsAndEvents();
    releaseCursors();
    fake_.reset();
  }

 private:
  std::unique_ptr<fake::FakeSdl> fake_;
};

}  // namespace kbgui::testui
