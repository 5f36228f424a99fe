#include "gui/app/loop.h"
#include "gui/app/x11_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <thread>

#include "base/kb_assert.h"
#include "gui/app/app_state.h"
#include "gui/app/application.h"
#include "gui/app/dispatcher.h"
#include "gui/app/frame_clock.h"
#include "gui/app/input.h"
#include "gui/app/x11_errors.h"
#include "gui/controls/font_preview.h"
#include "gui/controls/image.h"
#include "gui/core/events.h"
#include "gui/core/layout.h"
#include "gui/core/registry.h"
#include "gui/core/tree.h"

namespace kbgui {

AppState& appState() {
  static AppState state;
  return state;
}

std::shared_ptr<Window> activeWindow() { return appState().activeWindow; }

namespace {

void printLine(const std::string& line) {
  std::string out = line + '\n';
  std::fputs(out.c_str(), stderr);
}

std::string sdlError() {
  const char* e = SDL_GetError();
  return e ? e : "";
}

// A size handed to SDL: scripts may ask for anything, SDL takes 32 bits.
int sdlSize(std::int64_t v) {
  return static_cast<int>(
      std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// width × height × 4 when it fits 64 bits, else nothing fits it.
bool iconByteCount(int width, int height, std::uint64_t& count) {
  if (width <= 0 || height <= 0) return false;
  std::uint64_t pixels = 0;
  if (__builtin_mul_overflow(std::uint64_t(width), std::uint64_t(height), &pixels)) return false;
  return !__builtin_mul_overflow(pixels, std::uint64_t(4), &count);
}

// Calls f on every window of the list, under the lock the caller holds. The
// list only grows, and it is walked by index, so a window listed meanwhile
// (by code that re-enters the lock on this thread) is visited too and no
// reference is left dangling. No copy: the loop walks it three times a pass.
template <typename F>
void forEachWindow(F&& f) {
  std::vector<std::shared_ptr<Window>>& list = windowList();
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::shared_ptr<Window> w = list[i];
    f(*w);
  }
}

// The end of a run, also when an error leaves the loop: every window goes,
// the direct handlers are joined, the cursors released and SDL stopped.
void shutdownLoop() {
  {
    GuiLock lock;
    forEachWindow([](Window& w) {
      if (!w.destroyed) destroyWindow(w);
    });
    uiRunning = false;
    uiEnded = true;
    directEventHook = nullptr;
    uiThreadId = std::thread::id();
  }
  joinDirectHandlers();
  releaseCursors();
  SDL_Quit();
}

FrameClock frameClock;

// The processor time this thread has taken: what drawing a frame costs,
// without the waits of a present for the display or of the thread for a
// processor.
std::chrono::nanoseconds threadCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The frames are drawn under the lock and presented after it is released:
// with vertical sync the present waits for the display, and a script
// filling a control must not stand still that long at every frame. Only
// this thread makes SDL calls, and only this thread destroys renderers, so
// those presented stay valid without the lock. Returns how long the loop
// must pause before the frame it held back (0: none held back).
std::int32_t drawDirtyWindows() {
  std::vector<SDL_Renderer*> drawn;
  const auto began = FrameClock::Clock::now();
  const auto cpuBefore = threadCpuTime();
  const std::int32_t wait = frameClock.wait(began);
  bool heldBack = false;
  {
    GuiLock lock;
    tick();
    forEachWindow([&](Window& w) {
      // A closing window goes at the top of the next pass: no frame for it.
      if (!w.realized || !w.dirty || w.closing) return;
      if (wait > 0) {
        heldBack = true;
        return;
      }
      renderWindow(w);
      drawn.push_back(w.renderer);
    });
  }
  for (SDL_Renderer* r : drawn) SDL_RenderPresent(r);
  if (!drawn.empty()) frameClock.frameDrawn(began, threadCpuTime() - cpuBefore);
  return heldBack ? wait : 0;
}

// Waits for events at most 16 ms, handles them all. With a frame held back
// the loop first sleeps until it is due, then handles what came meanwhile
// without waiting: a change wakes the loop once per frame, not once per
// change.
void handleQueuedEvents(std::int32_t pauseMs) {
  SDL_Event ev;
  if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  if (!SDL_WaitEventTimeout(&ev, pauseMs > 0 ? 0 : 16)) return;
  // The wake-up is taken before the windows are drawn: a change made from
  // now on pushes a new one, a change made before is drawn below.
  if (ev.type == wakeEvent.load()) wakeTaken();
  {
    GuiLock lock;
    handleEvent(ev);
  }
  while (SDL_PollEvent(&ev)) {
    if (ev.type == wakeEvent.load()) wakeTaken();
    GuiLock lock;
    handleEvent(ev);
  }
}

}  // namespace

void placeOverOwner(int ox, int oy, int ow, int oh, int width, int height, int& x, int& y) {
  std::int64_t freeW = std::int64_t(ow) - width;
  std::int64_t freeH = std::int64_t(oh) - height;
  x = sdlSize(ox + freeW / 2);
  y = freeH >= 3 ? sdlSize(oy + freeH / 3) : oy;
}

int rendererSide(SDL_Renderer* renderer) {
  const SDL_PropertiesID props = SDL_GetRendererProperties(renderer);
  const std::int64_t told = props ? SDL_GetNumberProperty(props, SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0) : 0;
  return told > 0 ? sdlSize(told) : maxWindowSide;
}

namespace {

int keepInside(std::int64_t at, int size, int from, int span) {
  // A window larger than the span starts at its start; any other keeps
  // its whole size inside.
  const std::int64_t last = std::int64_t(from) + span - size;
  return sdlSize(std::max<std::int64_t>(from, std::min<std::int64_t>(at, last)));
}

}  // namespace

void keepOnScreen(int& x, int& y, int width, int height, const SDL_Rect& screen) {
  x = keepInside(x, width, screen.x, screen.w);
  y = keepInside(y, height, screen.y, screen.h);
}

namespace {

// The window a new one opens over: the active window while it is shown,
// else the last shown window; none for the first.
std::shared_ptr<Window> shownWindowOtherThan(const Window& w) {
  auto usable = [&](const std::shared_ptr<Window>& c) {
    return c && c.get() != &w && c->realized && c->sdlWindow && !c->closing && !c->destroyed;
  };
  if (const std::shared_ptr<Window>& active = appState().activeWindow; usable(active)) return active;
  std::shared_ptr<Window> last;
  for (const std::shared_ptr<Window>& c : windowList())
    if (usable(c)) last = c;
  return last;
}

}  // namespace

void realize(Window& w) {
  int width = sdlSize(w.width);
  int height = sdlSize(w.height);
  // Made hidden and without its title, both given once set up: the
  // renderer may make the system window again (a GL renderer needs a
  // window of its own kind), and a window found before that, shown or
  // found by its title while still hidden, would vanish under whoever
  // found it first (a user's tool, an accessibility reader, xdotool).
  SDL_Window* win = SDL_CreateWindow("", width, height, SDL_WINDOW_HIDDEN | (w.resizable ? SDL_WINDOW_RESIZABLE : 0));
  SDL_Renderer* renderer = win ? SDL_CreateRenderer(win, nullptr) : nullptr;
  if (!renderer) {
    // A window without a renderer could never be drawn: it fails like a
    // window SDL would not make.
    printLine("kbgui: impossible de créer la fenêtre: " + sdlError());
    if (win) SDL_DestroyWindow(win);
    w.destroyed = true;
    return;
  }
  // The renderer knows the largest texture it takes; drawn larger, a window
  // fails or brings the software renderer down. A renderer that does not
  // say keeps the window within maxWindowSide.
  w.maxSide = rendererSide(renderer);
  if (width > w.maxSide || height > w.maxSide) {
    width = std::min(width, w.maxSide);
    height = std::min(height, w.maxSide);
    SDL_SetWindowSize(win, width, height);
    w.width = width;
    w.height = height;
  }
  SDL_SetWindowMaximumSize(win, w.maxSide, w.maxSide);
  w.sdlWindow = win;
  w.renderer = renderer;
  noteOwnWindow(xWindowNumber(win), true);
  SDL_SetRenderVSync(renderer, 1);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  w.windowId = SDL_GetWindowID(win);

  // A window opened while another is shown opens over it, as its
  // transient: left to itself, a window manager puts a second window
  // wherever its own rule says, partly off screen as often as not. Only a
  // dialog is SDL's child window: SDL destroys children with their parent
  // and leaves them out when it counts the windows whose closing quits,
  // while a second window lives on its own.
  if (!w.owner) w.owner = shownWindowOtherThan(w);
  if (w.owner && w.owner->sdlWindow) {
    if (w.modal) {
      SDL_SetWindowParent(win, w.owner->sdlWindow);
      SDL_SetWindowModal(win, true);
    } else {
      markTransientFor(win, w.owner->sdlWindow);
    }
    int ox = 0, oy = 0, ow = 0, oh = 0;
    SDL_GetWindowPosition(w.owner->sdlWindow, &ox, &oy);
    SDL_GetWindowSize(w.owner->sdlWindow, &ow, &oh);
    int x = 0, y = 0;
    placeOverOwner(ox, oy, ow, oh, width, height, x, y);
    // Over a small owner near an edge, still on the owner's screen.
    SDL_Rect screen{};
    if (const SDL_DisplayID display = SDL_GetDisplayForWindow(w.owner->sdlWindow);
        display != 0 && SDL_GetDisplayUsableBounds(display, &screen) && screen.w > 0 && screen.h > 0) {
      keepOnScreen(x, y, width, height, screen);
    }
    SDL_SetWindowPosition(win, x, y);
  }
  w.drawing = newDrawing(renderer);
  SDL_SetWindowTitle(win, w.title.c_str());
  w.shownTitle = w.title;
  applyIcon(w);

  SDL_ShowWindow(win);
  if (w.modal) {
    SDL_RaiseWindow(win);
    appState().activeWindow = std::static_pointer_cast<Window>(w.shared_from_this());
  }
  w.realized = true;
  w.dirty = true;
  emit(&w, {.kind = EventKind::WindowOpen});
}

void destroyWindow(Window& w) {
  // The system takes a window's children with it. Its dialogs go first, this
  // way, so that no record keeps a dead system window and a dialog waiting
  // for its answer sees its window gone and answers as Cancel would. The
  // other windows opened over it stay open: they only stop being its.
  for (const std::shared_ptr<Window>& owned : windowList()) {
    if (owned->owner.get() != &w || owned->destroyed) continue;
    if (!owned->modal) {
      owned->owner.reset();
      continue;
    }
    owned->closing = true;
    destroyWindow(*owned);
  }
  if (w.sdlWindow) {
    if (w.textInputOn) SDL_StopTextInput(w.sdlWindow);
    if (w.drawing) w.drawing->dispose();
    // Images keep textures of this renderer, in this window or moved out
    // of it: they must not outlive it.
    releaseImageTextures(w.renderer);
    releaseFontPreviews(w.renderer);
    SDL_DestroyRenderer(w.renderer);
    noteOwnWindow(xWindowNumber(w.sdlWindow), false);
    SDL_DestroyWindow(w.sdlWindow);
    // A dialog's owner was the active window when it opened: the keyboard
    // goes back to it.
    const std::shared_ptr<Window>& owner = w.owner;
    if (w.modal && owner && owner->sdlWindow && !owner->closing && !owner->destroyed) {
      giveKeyboardBack(owner->sdlWindow);
      appState().activeWindow = owner;
    }
  }
  w.sdlWindow = nullptr;
  w.renderer = nullptr;
  w.drawing.reset();
  w.textInputOn = false;
  w.realized = false;
  w.destroyed = true;
  forgetWindow(w);
}

int realizeAndDestroyWindows() {
  GuiLock lock;
  closeGoneWindows(takeGoneWindows());
  int count = 0;
  forEachWindow([&](Window& w) {
    if (w.closing && !w.destroyed) {
      destroyWindow(w);
    } else if (!w.destroyed && !w.sdlWindow) {
      realize(w);
    }
    if (w.realized) ++count;
  });
  // Closed windows leave the list, so that a program opening and closing
  // windows for hours keeps only those it still holds.
  pruneWindows();
  AppState& app = appState();
  if (app.activeWindow && app.activeWindow->destroyed) app.activeWindow.reset();
  return count;
}

void applyIcon(Window& w) {
  AppState& app = appState();
  std::int64_t generation = app.iconGeneration.load();
  if (generation == w.iconVersion || !w.sdlWindow) return;
  w.iconVersion = static_cast<int>(generation);
  std::lock_guard<std::mutex> lock(app.iconLock);
  std::uint64_t need = 0;
  if (!iconByteCount(app.iconWidth, app.iconHeight, need) || app.iconBytes.size() < need) return;
  if (app.iconWidth > std::numeric_limits<int>::max() / 4) return;  // no pitch for SDL
  SDL_Surface* surface = SDL_CreateSurfaceFrom(app.iconWidth, app.iconHeight, SDL_PIXELFORMAT_ABGR8888,
                                               app.iconBytes.data(), app.iconWidth * 4);
  if (!surface) return;
  SDL_SetWindowIcon(w.sdlWindow, surface);
  SDL_DestroySurface(surface);
}

void setApplicationIcon(int width, int height, const std::uint8_t* rgba, std::size_t size) {
  std::uint64_t need = 0;
  if (!rgba || !iconByteCount(width, height, need) || size < need) return;
  AppState& app = appState();
  {
    std::lock_guard<std::mutex> lock(app.iconLock);
    app.iconBytes.assign(rgba, rgba + size);
    app.iconWidth = width;
    app.iconHeight = height;
  }
  app.iconGeneration.fetch_add(1);
}

void quitApplication() {
  {
    GuiLock lock;
    forEachWindow([](Window& w) { w.closing = true; });
  }
  appState().quitRequested.exchange(true);
  wakeUI();
}

void tick() {
  std::uint64_t now = SDL_GetTicks();
  bool phase = (now / 530) % 2 == 1;
  forEachWindow([&](Window& w) {
    if (!w.realized) return;
    Control* hovered = w.hoveredControl.get();
    if (hovered && !hovered->tooltip.empty() && !w.tooltipShown && !w.popup && now > w.lastMoveTicks &&
        now - w.lastMoveTicks > 600) {
      w.tooltipShown = true;
      w.dirty = true;
    }
    // A script may have moved the focus since the last event.
    syncTextInput(w);
    // The caret shows in the even 530 ms slices of the clock.
    if (w.textInputOn && w.caretOn == phase) {
      w.caretOn = !phase;
      w.dirty = true;
    }
  });
}

void drawTooltip(Window& w, Drawing& d, const Theme& theme) {
  const std::string& text = w.hoveredControl->tooltip;
  double bw = d.textWidth(text) + 16;
  double bh = d.textHeight() + 10;
  double x = w.lastX + 12;
  double y = w.lastY + 20;
  if (w.width < x + bw) x = w.width - bw - 2;
  if (w.height < y + bh) y = w.lastY - bh - 6;
  Rect box{x, y, bw, bh};
  d.shadow(box, theme.shadow, 4);
  d.fillRoundRect(box, theme.border, 4);
  d.fillRoundRect(shrink(box, 1), theme.dark ? theme.face : theme.field, 3);
  d.textIn(box, text, theme.text, TextAlign::Center, 0);
}

void drawWindow(Window& w) {
  renderWindow(w);
  SDL_RenderPresent(w.renderer);
}

void renderWindow(Window& w) {
  w.redrawAgain = false;
  Theme theme = w.theme;
  Drawing& d = *w.drawing;
  KB_ASSERT(d.clipStack.empty());  // between frames: every pushClip had its popClip
  d.configure(theme);
  if (w.title != w.shownTitle) {
    SDL_SetWindowTitle(w.sdlWindow, w.title.c_str());
    w.shownTitle = w.title;
  }
  applyIcon(w);
  int width = 0, height = 0;
  if (SDL_GetWindowSize(w.sdlWindow, &width, &height)) {
    // Laid out within the limit whatever the system did: what a program
    // reads is what is drawn.
    w.width = std::min(width, w.maxSide);
    w.height = std::min(height, w.maxSide);
  }
  layoutControl(*w.root, Rect{0, 0, double(w.width), double(w.height)}, d, theme);
  d.clearWith(theme.window);
  d.beginTextBatch();
  drawTree(*w.root, d, theme);

  Control* hovered = w.hoveredControl.get();
  bool tooltip = w.tooltipShown && hovered && !hovered->tooltip.empty();
  if (w.popup || tooltip) {
    std::vector<Rect> saved = d.suspendClip();
    if (w.popup) {
      std::shared_ptr<Control> popup = w.popup;  // its draw may close it
      popup->draw(d, theme);
    } else {
      drawTooltip(w, d, theme);
    }
    d.restoreClip(std::move(saved));
  }
  d.endTextBatch();
  KB_ASSERT(d.clipStack.empty());
  w.dirty = w.redrawAgain;
}

bool startVideo() {
  // SDL would otherwise turn SIGINT and SIGTERM into a quit event and the
  // program would end with status 0 instead of by the signal; the runner
  // keeps its own signal rules. A value set by the user stays.
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    printLine("kbgui: SDL_Init échec: " + sdlError());
    appState().quitRequested.exchange(true);
    return false;
  }
  return true;
}

void uiLoop() {
  AppState& app = appState();
  installX11Handlers();
  watchWindowDestruction();
  if (!TTF_Init()) printLine("kbgui: TTF_Init échec, utilisation d'une police bitmap");
  {
    GuiLock lock;
    wakeEvent = SDL_RegisterEvents(1);
    wakeTaken();  // a flag left by an earlier loop would silence every wake-up
    directEventHook = spawnNow;
    uiThreadId = std::this_thread::get_id();
    uiEnded = false;
    uiRunning = true;
  }

  bool shownOnce = false;
  std::int32_t pause = 0;
  frameClock = FrameClock{};
  try {
    for (;;) {
      if (app.quitRequested.load()) break;
      int realized = realizeAndDestroyWindows();
      if (realized == 0 && shownOnce) break;
      if (realized > 0) shownOnce = true;
      handleQueuedEvents(pause);
      pause = drawDirtyWindows();
    }
  } catch (...) {
    shutdownLoop();
    throw;
  }
  shutdownLoop();
}

bool runApplication() {
  appState().quitRequested.store(false);
  // SDL's video starts before the handlers' thread does: X11 reads the
  // input method's compose table with stdio, which takes a lock at each
  // character once the process has a second thread (a few milliseconds of
  // every launch).
  const bool video = startVideo();
  startDispatcher();
  if (!video) {
    stopDispatcher();  // after the handlers of events already queued
    return false;
  }
  try {
    uiLoop();
  } catch (...) {
    stopDispatcher();
    throw;
  }
  stopDispatcher();
  return true;
}

}  // namespace kbgui
