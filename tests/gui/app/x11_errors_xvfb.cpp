// The toolkit's X error handler, on a real X server (run under
// xvfb_run.sh): a BadWindow answer to X_SendEvent (SDL's wake-up sent to a
// window that is gone) is ignored; any other error still reaches the
// handler that was there before. Without the handler, Xlib's default one
// would end this program at the first XSync. Prints "ok".
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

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

  // Any other error is not ours to ignore.
  XMapWindow(d, gone);
  XSync(d, False);
  if (earlierCalls != 1 || earlierRequest != 8 /* X_MapWindow */)
    return failed("une autre erreur n'a pas atteint le gestionnaire précédent");

  XCloseDisplay(d);
  std::puts("ok");
  return 0;
}
