#include "gui/app/x11_errors.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/dynlib.h"
#include "gui/core/registry.h"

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

using XErrorHandlerFn = int (*)(void* display, XErrorEventView* event);
using XSetErrorHandlerFn = XErrorHandlerFn (*)(XErrorHandlerFn);
using XIOErrorHandlerFn = int (*)(void* display);
using XSetIOErrorHandlerFn = XIOErrorHandlerFn (*)(XIOErrorHandlerFn);

constexpr unsigned char kBadWindow = 3;
constexpr unsigned char kBadDrawable = 9;
constexpr unsigned char kXSendEvent = 25;

// The first error code of X extensions (GLX's BadDrawable is one).
constexpr unsigned char kFirstExtensionError = 128;

// Windows perhaps gone, for the UI loop to check, and the X ids of our own
// windows. The handler runs on whichever thread made the request, under
// Xlib's lock: it only reads and notes ids here.
std::mutex goneLock;
std::vector<unsigned long> goneWindows;
std::vector<unsigned long> ownWindows;

bool isOwnWindow(unsigned long id) {
  for (unsigned long own : ownWindows)
    if (own == id) return true;
  return false;
}

std::atomic<XErrorHandlerFn> previousHandler{nullptr};
std::atomic<DisplayLostHandler> lostHandler{nullptr};
std::atomic<bool> lost{false};

int onXError(void* display, XErrorEventView* event) {
  if (event->error_code == kBadWindow && event->request_code == kXSendEvent) return 0;
  {
    // A window that is gone: the core errors name it, an extension's (GLX
    // drawing into it) may; only ours are then known for one.
    std::lock_guard<std::mutex> hold(goneLock);
    const bool core = event->error_code == kBadWindow || event->error_code == kBadDrawable;
    if (core || (event->error_code >= kFirstExtensionError && isOwnWindow(event->resourceid))) {
      // Bounded: a window whose every request fails between two passes of
      // the loop is noted many times over.
      if (goneWindows.size() < 256) goneWindows.push_back(event->resourceid);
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

void tolerateStaleWakeups() {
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

void setDisplayLostHandler(DisplayLostHandler handler) { lostHandler.store(handler); }

bool displayLost() { return lost.load(); }

void noteOwnWindow(unsigned long id, bool live) {
  if (id == 0) return;
  std::lock_guard<std::mutex> hold(goneLock);
  std::erase(ownWindows, id);
  if (live) ownWindows.push_back(id);
}

std::vector<unsigned long> takeGoneWindows() {
  std::lock_guard<std::mutex> hold(goneLock);
  return std::exchange(goneWindows, {});
}

}  // namespace kbgui
