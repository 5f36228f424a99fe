#include "gui/app/x11_windows.h"

#include <dlfcn.h>

#include <cstdint>

#include "base/dynlib.h"

namespace kbgui {

namespace {

// Xlib's types as the calls below use them (the toolkit does not include
// Xlib's headers): an X window and a time are unsigned longs.
using XWindow = unsigned long;
using XGetInputFocusFn = int (*)(void* display, XWindow* focus, int* revertTo);
using XSetInputFocusFn = int (*)(void* display, XWindow focus, int revertTo, unsigned long time);
using XSetTransientForHintFn = int (*)(void* display, XWindow window, XWindow owner);
using XFlushFn = int (*)(void* display);
using XGetGeometryFn = int (*)(void* display, XWindow drawable, XWindow* root, int* x, int* y, unsigned int* width,
                               unsigned int* height, unsigned int* border, unsigned int* depth);

constexpr XWindow kNone = 0;
constexpr XWindow kPointerRoot = 1;
constexpr int kRevertToParent = 2;
constexpr unsigned long kCurrentTime = 0;

// The X display and window of an SDL window; a null display under another
// driver.
struct XTarget {
  void* display = nullptr;
  XWindow window = kNone;
};

XTarget xOf(SDL_Window* window) {
  const SDL_PropertiesID props = window ? SDL_GetWindowProperties(window) : 0;
  if (!props) return {};
  XTarget t;
  t.display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
  t.window = XWindow(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  if (t.window == kNone) t.display = nullptr;
  return t;
}

// Xlib while it is loaded (SDL loaded it for its X11 driver), never loaded
// here; the handle from RTLD_NOLOAD counts one more use, given back at the
// end.
class LoadedXlib {
 public:
  LoadedXlib() : handle_(varno::openFirst({"libX11.so.6"}, RTLD_LAZY | RTLD_NOLOAD)) {}
  ~LoadedXlib() {
    if (handle_) varno::closeLibrary(handle_);
  }
  LoadedXlib(const LoadedXlib&) = delete;
  LoadedXlib& operator=(const LoadedXlib&) = delete;
  template <typename F>
  F find(const char* name) const {
    return handle_ ? reinterpret_cast<F>(varno::findSymbol(handle_, name)) : nullptr;
  }

 private:
  void* handle_;
};

}  // namespace

void giveKeyboardBack(SDL_Window* window) {
  if (!window) return;
  SDL_RaiseWindow(window);
  const XTarget x = xOf(window);
  if (!x.display) return;
  LoadedXlib xlib;
  auto getFocus = xlib.find<XGetInputFocusFn>("XGetInputFocus");
  auto setFocus = xlib.find<XSetInputFocusFn>("XSetInputFocus");
  auto flush = xlib.find<XFlushFn>("XFlush");
  if (!getFocus || !setFocus || !flush) return;
  // A round trip: the server has already reverted the focus of the window
  // destroyed before it.
  XWindow focus = kNone;
  int revertTo = 0;
  getFocus(x.display, &focus, &revertTo);
  if (focus != kNone && focus != kPointerRoot) return;
  setFocus(x.display, x.window, kRevertToParent, kCurrentTime);
  flush(x.display);
}

void markTransientFor(SDL_Window* window, SDL_Window* owner) {
  const XTarget x = xOf(window);
  const XTarget o = xOf(owner);
  if (!x.display || !o.display) return;
  LoadedXlib xlib;
  auto setTransient = xlib.find<XSetTransientForHintFn>("XSetTransientForHint");
  auto flush = xlib.find<XFlushFn>("XFlush");
  if (!setTransient || !flush) return;
  setTransient(x.display, x.window, o.window);
  flush(x.display);
}

unsigned long xWindowNumber(SDL_Window* window) { return xOf(window).window; }

bool xWindowGone(SDL_Window* window) {
  const XTarget x = xOf(window);
  if (!x.display) return false;
  LoadedXlib xlib;
  auto getGeometry = xlib.find<XGetGeometryFn>("XGetGeometry");
  if (!getGeometry) return false;
  XWindow root = kNone;
  int left = 0, top = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  // A window that is gone fails the request (its error is one the error
  // handler lets pass) and the call returns 0.
  return getGeometry(x.display, x.window, &root, &left, &top, &width, &height, &border, &depth) == 0;
}

}  // namespace kbgui
