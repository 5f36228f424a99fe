// The toolkit's X error handler, on a real X server (run under
// xvfb_run.sh): a BadWindow answer to X_SendEvent (SDL's wake-up sent to a
// window that is gone) is ignored; so is every error about a window that
// is gone, the window noted for the UI loop; any other error still reaches
// the handler that was there before. Without the handler, Xlib's default one
// would end this program at the first XSync. Prints "ok".
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "gui/app/x11_errors.h"

namespace {

int earlierCalls = 0;
unsigned char earlierRequest = 0;

int earlierHandler(Display*, XErrorEvent* e) {
  ++earlierCalls;
  earlierRequest = e->request_code;
  return 0;
}

int failed(const char* what) {
  std::printf("ÉCHEC : %s (appels du gestionnaire précédent : %d)\n", what, earlierCalls);
  return 1;
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return failed("pas de serveur X");
  XSetErrorHandler(earlierHandler);
  kbgui::tolerateStaleWakeups();

  // A window of this client that no longer exists, as SDL's wake-up meets it.
  Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(d, gone);
  XClientMessageEvent wake;
  std::memset(&wake, 0, sizeof wake);
  wake.type = ClientMessage;
  wake.format = 8;
  XSendEvent(d, gone, False, NoEventMask, reinterpret_cast<XEvent*>(&wake));
  XSync(d, False);
  if (earlierCalls != 0) return failed("l'envoi à une fenêtre disparue est allé au gestionnaire précédent");

  // Every other request about a window that is gone (BadWindow, and
  // BadDrawable when it draws) is ignored too, and the window noted.
  kbgui::takeGoneWindows();
  XMapWindow(d, gone);
  XClearArea(d, gone, 0, 0, 1, 1, False);
  GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
  XDrawPoint(d, gone, gc, 0, 0);
  XSync(d, False);
  if (earlierCalls != 0) return failed("une erreur sur une fenêtre disparue est allée au gestionnaire précédent");
  const std::vector<unsigned long> noted = kbgui::takeGoneWindows();
  if (noted.size() != 3 || noted[0] != gone || noted[2] != gone) return failed("la fenêtre disparue n'est pas notée");

  // An error of another kind is not ours to ignore.
  XFreePixmap(d, XAllocID(d));  // BadPixmap
  XSync(d, False);
  if (earlierCalls != 1 || earlierRequest != 54 /* X_FreePixmap */)
    return failed("une autre erreur n'a pas atteint le gestionnaire précédent");
  XFreeGC(d, gc);

  XCloseDisplay(d);
  std::puts("ok");
  return 0;
}
