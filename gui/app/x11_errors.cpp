#include "gui/app/x11_errors.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/dynlib.h"
#include "gui/core/registry.h"
#include "gui/sdl3.h"

namespace kbgui {
namespace {

// Xlib's error event, as the library lays it out (the toolkit does not
// include Xlib's headers; only these fields are read).
struct XErrorEventView {
  int type;
  void* display;
  unsigned long resourceid;
  unsigned long serial;
  unsigned char error_code;
  unsigned char request_code;
  unsigned char minor_code;
};

// The head every Xlib event starts with (XAnyEvent): for the core events
// the window is the one the event is about.
struct XAnyEventView {
  int type;
  unsigned long serial;
  int send_event;  // sent by a client (XSendEvent), not by the server
  void* display;
  unsigned long window;
};

// Xlib's DestroyNotify event (XDestroyWindowEvent): `window` is the one
// destroyed, `event` the one whose structure events were asked for.
struct XDestroyWindowEventView {
  XAnyEventView head;  // head.window is `event`
  unsigned long window;
};

constexpr int kDestroyNotify = 17;
// Extensions' events (XInput's): no window where the core events have it.
constexpr int kGenericEvent = 35;

using XErrorHandlerFn = int (*)(void* display, XErrorEventView* event);
using XSetErrorHandlerFn = XErrorHandlerFn (*)(XErrorHandlerFn);
using XIOErrorHandlerFn = int (*)(void* display);
using XSetIOErrorHandlerFn = XIOErrorHandlerFn (*)(XIOErrorHandlerFn);

constexpr unsigned char kBadWindow = 3;
constexpr unsigned char kBadMatch = 8;
constexpr unsigned char kBadDrawable = 9;
constexpr unsigned char kXSendEvent = 25;
constexpr unsigned char kXSetInputFocus = 42;

// The first error code of X extensions (GLX's BadDrawable is one).
constexpr unsigned char kFirstExtensionError = 128;

// Windows perhaps gone, for the UI loop to check, and the X ids of our own
// windows. The handler runs on whichever thread made the request, under
// Xlib's lock: it only reads and notes ids here.
std::mutex goneLock;
std::vector<unsigned long> goneWindows;
std::vector<unsigned long> ownWindows;
// Our windows the server said were destroyed, until the toolkit destroys
// them itself.
std::vector<unsigned long> destroyedWindows;

bool listed(const std::vector<unsigned long>& ids, unsigned long id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool isOwnWindow(unsigned long id) { return listed(ownWindows, id); }

// Notes a window perhaps gone; the caller holds goneLock. Bounded: a
// window whose every request fails between two passes of the loop is
// noted many times over.
void noteGone(unsigned long id) {
  if (goneWindows.size() < 256) goneWindows.push_back(id);
}

// SDL's X11 event hook, on the UI thread as SDL pumps events; false drops
// the event. The server's DestroyNotify of one of our windows notes it for
// the UI loop, and the events about that window that follow go no further
// (the deletions of its properties: see watchWindowDestruction). A
// DestroyNotify a client sent proves nothing and is left to SDL.
bool onXEvent(void*, void* xevent) {
  const auto* any = static_cast<const XAnyEventView*>(xevent);
  if (any->type == kGenericEvent) return true;
  std::lock_guard<std::mutex> hold(goneLock);
  if (any->type == kDestroyNotify && !any->send_event) {
    const unsigned long id = static_cast<const XDestroyWindowEventView*>(xevent)->window;
    if (isOwnWindow(id) && !listed(destroyedWindows, id)) {
      destroyedWindows.push_back(id);
      noteGone(id);
    }
    return true;
  }
  return !listed(destroyedWindows, any->window);
}

std::atomic<XErrorHandlerFn> previousHandler{nullptr};
std::atomic<DisplayLostHandler> lostHandler{nullptr};
std::atomic<bool> lost{false};

int onXError(void* display, XErrorEventView* event) {
  if (event->error_code == kBadWindow && event->request_code == kXSendEvent) return 0;
  // The focus given to a window that is no longer viewable (see the header).
  if (event->error_code == kBadMatch && event->request_code == kXSetInputFocus) return 0;
  {
    // A window that is gone: the core errors name it, an extension's (GLX
    // drawing into it) may; only ours are then known for one.
    std::lock_guard<std::mutex> hold(goneLock);
    const bool core = event->error_code == kBadWindow || event->error_code == kBadDrawable;
    if (core || (event->error_code >= kFirstExtensionError && isOwnWindow(event->resourceid))) {
      noteGone(event->resourceid);
      return 0;
    }
  }
  XErrorHandlerFn previous = previousHandler.load();
  return previous ? previous(display, event) : 0;
}

[[noreturn]] void endWithoutHandler() {
  std::fflush(stdout);
  _exit(1);
}

// Ends the program after the loss: the program's own handler first, bounded
// by a watchdog that ends the process whatever that handler waits for.
void endProgram() {
  std::thread([] {
    std::this_thread::sleep_for(kDisplayLostBound);
    _exit(1);
  }).detach();
  if (DisplayLostHandler handler = lostHandler.load()) handler();
  endWithoutHandler();
}

// Xlib's I/O error handler.
[[noreturn]] int onDisplayLost(void*) {
  if (!lost.exchange(true)) {
    // No wake-up goes to the dead server any more (another thread would
    // meet the loss there too), and modal waits on handler threads end.
    uiRunning.store(false);
    std::fputs("kbgui: connexion à l'affichage perdue, fin du programme\n", stderr);
    try {
      std::thread(endProgram).detach();
    } catch (...) {
      endWithoutHandler();
    }
  }
  // Xlib would exit the process if this returned: the thread waits here
  // until the program has ended.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void installX11Handlers() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  // Only an Xlib already in the process: SDL loads it for its X11 driver.
  void* xlib = varno::openFirst({"libX11.so.6"}, RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;
  auto setHandler = reinterpret_cast<XSetErrorHandlerFn>(varno::findSymbol(xlib, "XSetErrorHandler"));
  if (setHandler) previousHandler.store(setHandler(onXError));
  auto setIOHandler = reinterpret_cast<XSetIOErrorHandlerFn>(varno::findSymbol(xlib, "XSetIOErrorHandler"));
  if (setIOHandler) setIOHandler(onDisplayLost);
  varno::closeLibrary(xlib);  // the handle from RTLD_NOLOAD only counted one more use
}

void watchWindowDestruction() { SDL_SetX11EventHook(onXEvent, nullptr); }

void setDisplayLostHandler(DisplayLostHandler handler) { lostHandler.store(handler); }

bool displayLost() { return lost.load(); }

void noteOwnWindow(unsigned long id, bool live) {
  if (id == 0) return;
  std::lock_guard<std::mutex> hold(goneLock);
  std::erase(ownWindows, id);
  std::erase(destroyedWindows, id);
  if (live) ownWindows.push_back(id);
}

std::vector<unsigned long> takeGoneWindows() {
  std::lock_guard<std::mutex> hold(goneLock);
  return std::exchange(goneWindows, {});
}

}  // namespace kbgui
