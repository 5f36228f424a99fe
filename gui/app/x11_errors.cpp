#include "gui/app/x11_errors.h"

#include <dlfcn.h>

#include <atomic>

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

constexpr unsigned char kBadWindow = 3;
constexpr unsigned char kXSendEvent = 25;

std::atomic<XErrorHandlerFn> previousHandler{nullptr};

int onXError(void* display, XErrorEventView* event) {
  if (event->error_code == kBadWindow && event->request_code == kXSendEvent) return 0;
  XErrorHandlerFn previous = previousHandler.load();
  return previous ? previous(display, event) : 0;
}

}  // namespace

void tolerateStaleWakeups() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  // Only an Xlib already in the process: SDL loads it for its X11 driver.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;
  auto setHandler = reinterpret_cast<XSetErrorHandlerFn>(dlsym(xlib, "XSetErrorHandler"));
  if (setHandler) previousHandler.store(setHandler(onXError));
  dlclose(xlib);  // the handle from RTLD_NOLOAD only counted one more use
}

}  // namespace kbgui
