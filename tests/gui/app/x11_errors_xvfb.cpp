// The toolkit's X error handler, on a real X server (run under
// xvfb_run.sh): a BadWindow answer to X_SendEvent (SDL's wake-up sent to a
// window that is gone) is ignored; so are every error about a window that
// is gone, the window noted for the UI loop, and the BadMatch that refuses
// the focus to a window that is not viewable; any other error still reaches
// the handler that was there before. Without the handler, Xlib's default one
// would end this program at the first XSync. The toolkit's hook on the X
// events SDL reads meets a window another client destroys: its
// DestroyNotify notes it, the notices the server sends about it afterwards
// go no further, and a DestroyNotify a client sent notes nothing. Prints
// "ok".
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "gui/app/x11_errors.h"
#include "gui/sdl3.h"

namespace {

int earlierCalls = 0;
unsigned char earlierRequest = 0;

int earlierHandler(Display*, XErrorEvent* e) {
  ++earlierCalls;
  earlierRequest = e->request_code;
  return 0;
}

// The hook the toolkit gives SDL, caught here: SDL is not loaded, so its
// slot is this program's own.
kbgui::SDL_X11EventHook eventHook = nullptr;

// Hands every event queued for the display to the hook, after a round
// trip. Counts those about `about` that the hook let through and dropped,
// after its DestroyNotify (dropped) or before it (passed).
struct HookCounts {
  int passedBefore = 0, droppedBefore = 0, passedAfter = 0, droppedAfter = 0;
  bool destroyNoticed = false;
};
HookCounts feedHook(Display* d, Window about) {
  HookCounts counts;
  XSync(d, False);
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    const bool passed = eventHook(nullptr, &ev);
    if (ev.xany.window != about) continue;
    if (ev.type == DestroyNotify) {
      counts.destroyNoticed = true;
      if (!passed) ++counts.droppedAfter;
      continue;
    }
    (counts.destroyNoticed ? (passed ? counts.passedAfter : counts.droppedAfter)
                           : (passed ? counts.passedBefore : counts.droppedBefore))++;
  }
  return counts;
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
  kbgui::installX11Handlers();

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

  // The focus given to a window that is not viewable (a window manager
  // unmapped it an instant before, to frame it) is refused, and that is no
  // reason to end: the window is not gone either.
  Window unmapped = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XSetInputFocus(d, unmapped, RevertToNone, CurrentTime);
  XSync(d, False);
  if (earlierCalls != 0) return failed("le focus refusé est allé au gestionnaire précédent");
  if (!kbgui::takeGoneWindows().empty()) return failed("le focus refusé a noté la fenêtre");
  XDestroyWindow(d, unmapped);

  // An error of another kind is not ours to ignore.
  XFreePixmap(d, XAllocID(d));  // BadPixmap
  XSync(d, False);
  if (earlierCalls != 1 || earlierRequest != 54 /* X_FreePixmap */)
    return failed("une autre erreur n'a pas atteint le gestionnaire précédent");
  XFreeGC(d, gc);

  // A shown window of ours, with the state a window manager sets on it, that
  // another client destroys.
  kbgui::SDL_SetX11EventHook = [](kbgui::SDL_X11EventHook hook, void*) { eventHook = hook; };
  kbgui::watchWindowDestruction();
  if (!eventHook) return failed("aucun crochet sur les évènements X");
  Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XSelectInput(d, own, StructureNotifyMask | PropertyChangeMask);
  kbgui::noteOwnWindow(own, true);
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
  XChangeProperty(d, own, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&hidden), 1);
  XMapWindow(d, own);
  HookCounts shown = feedHook(d, own);
  if (shown.passedBefore < 2 || shown.droppedBefore != 0) return failed("un évènement d'une fenêtre vivante arrêté");
  kbgui::takeGoneWindows();
  Display* other = XOpenDisplay(nullptr);
  if (!other) return failed("pas de second client X");
  XDestroyWindow(other, own);
  XSync(other, False);
  HookCounts destroyed = feedHook(d, own);
  if (!destroyed.destroyNoticed || destroyed.passedBefore < 1) return failed("pas d'avis de destruction");
  // The server tells of the deletion of the window's property after it.
  if (destroyed.droppedAfter < 1 || destroyed.passedAfter != 0)
    return failed("un évènement d'une fenêtre détruite a passé");
  const std::vector<unsigned long> destroyedNoted = kbgui::takeGoneWindows();
  if (destroyedNoted.size() != 1 || destroyedNoted[0] != own) return failed("la fenêtre détruite n'est pas notée");

  // A DestroyNotify a client sends about a live window of ours notes
  // nothing, and the window's events still pass.
  Window live = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XSelectInput(d, live, StructureNotifyMask | PropertyChangeMask);
  kbgui::noteOwnWindow(live, true);
  XSync(d, False);  // the events are asked for before the other client sends
  XEvent fake;
  std::memset(&fake, 0, sizeof fake);
  fake.xdestroywindow.type = DestroyNotify;
  fake.xdestroywindow.event = live;
  fake.xdestroywindow.window = live;
  XSendEvent(other, live, False, StructureNotifyMask, &fake);
  XSync(other, False);
  XChangeProperty(d, live, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&hidden), 1);
  HookCounts sent = feedHook(d, live);
  if (!sent.destroyNoticed || sent.passedAfter != 1)
    return failed("un avis envoyé par un client a arrêté les évènements");
  if (!kbgui::takeGoneWindows().empty()) return failed("un avis envoyé par un client a noté la fenêtre");

  // Once the toolkit has let the destroyed window go, its id is nobody's.
  kbgui::noteOwnWindow(own, false);
  XEvent late;
  std::memset(&late, 0, sizeof late);
  late.xproperty.type = PropertyNotify;
  late.xproperty.window = own;
  if (!eventHook(nullptr, &late)) return failed("la fenêtre oubliée arrête encore ses évènements");
  XCloseDisplay(other);

  XCloseDisplay(d);
  std::puts("ok");
  return 0;
}
