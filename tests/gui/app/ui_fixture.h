// A fixture for the UI loop's tests without a display: every SDL slot is a
// harmless stand-in (false, null or 0 unless set below), a few record their
// calls, the clock and the modifier state are set by the test, and events
// emitted are read straight from the event channel (no dispatcher runs).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "gui/app/input.h"
#include "gui/core/events.h"
#include "gui/core/registry.h"
#include "gui/sdl3.h"

namespace kbgui::testui {

// What the stand-ins record and answer; reset by installFakeSdl.
struct FakeSdl {
  std::uint64_t ticks = 10000;
  std::uint16_t mods = 0;
  std::vector<std::string> calls;  // "SDL_RaiseWindow 8", "SDL_CreateSystemCursor 11"...
  bool failCreateWindow = false;
  int ownerX = 0, ownerY = 0, ownerW = 0, ownerH = 0;  // every window's place and size
  std::deque<SDL_Event> queue;  // handed out by SDL_WaitEventTimeout and SDL_PollEvent
  std::atomic<int> waits = 0;
  std::atomic<int> emptyWaits = 0;  // the next waits that find nothing, queue or not
  std::uint32_t nextWindowId = 100;
};
inline FakeSdl& fake() {
  static FakeSdl f;
  return f;
}

// A window handle for a fake SDL id, and back.
inline SDL_Window* sdlHandle(std::uint32_t id) {
  return reinterpret_cast<SDL_Window*>(static_cast<std::uintptr_t>(id) << 4);
}
inline std::uint32_t sdlIdOf(const void* w) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(w) >> 4);
}

inline void record(const std::string& call) { fake().calls.push_back(call); }

// The queue is filled by SDL_PushEvent from any thread (wakeUI).
inline std::mutex& queueMutex() {
  static std::mutex m;
  return m;
}
inline void queueEvent(const SDL_Event& e) {
  std::lock_guard<std::mutex> lock(queueMutex());
  fake().queue.push_back(e);
}
inline bool takeQueued(SDL_Event* e) {
  std::lock_guard<std::mutex> lock(queueMutex());
  if (fake().queue.empty()) return false;
  *e = fake().queue.front();
  fake().queue.pop_front();
  return true;
}

// The real slots, put back by restoreSdl.
struct SavedSlots {
#define KBGUI_TEST_SAVE(name, lib, result, params) result(*name) params = nullptr;
  KBGUI_SDL3_FUNCTIONS(KBGUI_TEST_SAVE)
#undef KBGUI_TEST_SAVE
};
inline SavedSlots& savedSlots() {
  static SavedSlots s;
  return s;
}

// Every slot becomes a stand-in that answers false, null or 0; the ones the
// loop relies on answer as SDL would.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
inline void installFakeSdl() {
#define KBGUI_TEST_FAKE(name, lib, result, params) \
  savedSlots().name = kbgui::name;                 \
  kbgui::name = [] params -> result {                \
    using R = result;                                \
    return R();                                      \
  };
  KBGUI_SDL3_FUNCTIONS(KBGUI_TEST_FAKE)
#undef KBGUI_TEST_FAKE
  fake().ticks = 10000;
  fake().mods = 0;
  fake().calls.clear();
  fake().failCreateWindow = false;
  fake().ownerX = fake().ownerY = fake().ownerW = fake().ownerH = 0;
  fake().queue.clear();
  fake().waits = 0;
  fake().emptyWaits = 0;
  SDL_GetTicks = [] { return fake().ticks; };
  SDL_GetModState = [] { return fake().mods; };
  SDL_Init = [](SDL_InitFlags) { return true; };
  TTF_Init = [] { return true; };
  SDL_GetError = [] { return "pas d'affichage"; };
  SDL_RegisterEvents = [](int) { return std::uint32_t(0x8000); };
  SDL_PushEvent = [](SDL_Event* e) {
    queueEvent(*e);
    return true;
  };
  SDL_WaitEventTimeout = [](SDL_Event* e, std::int32_t timeoutMs) {
    ++fake().waits;
    if (fake().emptyWaits > 0) {
      --fake().emptyWaits;
      return false;
    }
    if (takeQueued(e)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
  };
  SDL_PollEvent = [](SDL_Event* e) { return takeQueued(e); };
  SDL_CreateWindow = [](const char* title, int w, int h, SDL_WindowFlags flags) -> SDL_Window* {
    record("SDL_CreateWindow " + std::string(title) + " " + std::to_string(w) + "x" +
           std::to_string(h) + " " + std::to_string(flags));
    if (fake().failCreateWindow) return nullptr;
    return sdlHandle(fake().nextWindowId++);
  };
  SDL_CreateRenderer = [](SDL_Window* w, const char*) {
    return reinterpret_cast<SDL_Renderer*>(w);
  };
  SDL_GetWindowID = [](SDL_Window* w) { return sdlIdOf(w); };
  SDL_DestroyWindow = [](SDL_Window* w) { record("SDL_DestroyWindow " + std::to_string(sdlIdOf(w))); };
  SDL_GetWindowPosition = [](SDL_Window*, int* x, int* y) {
    *x = fake().ownerX;
    *y = fake().ownerY;
    return true;
  };
  SDL_GetWindowSize = [](SDL_Window*, int* w, int* h) {
    *w = fake().ownerW;
    *h = fake().ownerH;
    return true;
  };
  SDL_SetWindowPosition = [](SDL_Window* w, int x, int y) {
    record("SDL_SetWindowPosition " + std::to_string(sdlIdOf(w)) + " " + std::to_string(x) + " " +
           std::to_string(y));
    return true;
  };
  SDL_SetWindowParent = [](SDL_Window*, SDL_Window*) { return true; };
  SDL_SetWindowModal = [](SDL_Window* w, bool) {
    record("SDL_SetWindowModal " + std::to_string(sdlIdOf(w)));
    return true;
  };
  SDL_RaiseWindow = [](SDL_Window* w) {
    record("SDL_RaiseWindow " + std::to_string(sdlIdOf(w)));
    return true;
  };
  SDL_StartTextInput = [](SDL_Window* w) {
    record("SDL_StartTextInput " + std::to_string(sdlIdOf(w)));
    return true;
  };
  SDL_StopTextInput = [](SDL_Window* w) {
    record("SDL_StopTextInput " + std::to_string(sdlIdOf(w)));
    return true;
  };
  SDL_CreateSystemCursor = [](SDL_SystemCursor id) {
    record("SDL_CreateSystemCursor " + std::to_string(id));
    return reinterpret_cast<SDL_Cursor*>(static_cast<std::uintptr_t>(id + 1) << 4);
  };
  SDL_SetCursor = [](SDL_Cursor* c) {
    record("SDL_SetCursor " + std::to_string((reinterpret_cast<std::uintptr_t>(c) >> 4) - 1));
    return true;
  };
  SDL_DestroyCursor = [](SDL_Cursor*) { record("SDL_DestroyCursor"); };
  SDL_CreateSurfaceFrom = [](int w, int h, SDL_PixelFormat, void*, int pitch) -> SDL_Surface* {
    record("SDL_CreateSurfaceFrom " + std::to_string(w) + "x" + std::to_string(h) + " " +
           std::to_string(pitch));
    static SDL_Surface surface{};
    return &surface;
  };
  SDL_SetWindowIcon = [](SDL_Window* w, SDL_Surface*) {
    record("SDL_SetWindowIcon " + std::to_string(sdlIdOf(w)));
    return true;
  };
  SDL_RenderPresent = [](SDL_Renderer* r) {
    record("SDL_RenderPresent " + std::to_string(sdlIdOf(r)));
    return true;
  };
  SDL_Quit = [] { record("SDL_Quit"); };
}
#pragma GCC diagnostic pop

inline void restoreSdl() {
#define KBGUI_TEST_RESTORE(name, lib, result, params) kbgui::name = savedSlots().name;
  KBGUI_SDL3_FUNCTIONS(KBGUI_TEST_RESTORE)
#undef KBGUI_TEST_RESTORE
}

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

inline SDL_Event mouseButton(bool down, std::uint32_t window, float x, float y,
                             std::uint8_t button = 1, std::uint8_t clicks = 1) {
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

inline SDL_Event keyEvent(bool down, std::uint32_t window, std::uint32_t key,
                          std::uint16_t mod = 0) {
  SDL_Event e{};
  e.key.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.windowID = window;
  e.key.key = key;
  e.key.mod = mod;
  e.key.down = down;
  return e;
}

inline SDL_Event windowEvent(std::uint32_t type, std::uint32_t window, int data1 = 0,
                             int data2 = 0) {
  SDL_Event e{};
  e.window.type = type;
  e.window.windowID = window;
  e.window.data1 = data1;
  e.window.data2 = data2;
  return e;
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installFakeSdl();
    retireWindowsAndEvents();
    releaseCursors();  // each test starts with no cursor set
    fake().calls.clear();
  }
  void TearDown() override {
    retireWindowsAndEvents();
    restoreSdl();
  }
};

}  // namespace kbgui::testui
