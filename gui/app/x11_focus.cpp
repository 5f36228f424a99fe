#include "gui/app/x11_focus.h"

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
using XFlushFn = int (*)(void* display);

constexpr XWindow kNone = 0;
constexpr XWindow kPointerRoot = 1;
constexpr int kRevertToParent = 2;
constexpr unsigned long kCurrentTime = 0;

}  // namespace

void giveKeyboardBack(SDL_Window* window) {
  if (!window) return;
  SDL_RaiseWindow(window);
  const SDL_PropertiesID props = SDL_GetWindowProperties(window);
  void* display = props ? SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr) : nullptr;
  const auto xwindow = XWindow(props ? SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0) : 0);
  if (!display || xwindow == kNone) return;  // not the X11 driver
  // Only an Xlib already in the process: SDL loaded it for its X11 driver.
  void* xlib = varno::openFirst({"libX11.so.6"}, RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;
  auto getFocus = reinterpret_cast<XGetInputFocusFn>(varno::findSymbol(xlib, "XGetInputFocus"));
  auto setFocus = reinterpret_cast<XSetInputFocusFn>(varno::findSymbol(xlib, "XSetInputFocus"));
  auto flush = reinterpret_cast<XFlushFn>(varno::findSymbol(xlib, "XFlush"));
  if (getFocus && setFocus && flush) {
    // A round trip: the server has already reverted the focus of the
    // window destroyed before it.
    XWindow focus = kNone;
    int revertTo = 0;
    getFocus(display, &focus, &revertTo);
    if (focus == kNone || focus == kPointerRoot) {
      setFocus(display, xwindow, kRevertToParent, kCurrentTime);
      flush(display);
    }
  }
  varno::closeLibrary(xlib);  // the handle from RTLD_NOLOAD only counted one more use
}

}  // namespace kbgui
