// X errors that must not end the program, the display going away, and the
// hook that notes our windows destroyed by another client.
//
// Xlib's default error handler prints the error and calls exit(). SDL sends
// its wake-up message (the event loop is woken when another thread posts an
// event) through a second X connection, to a window the UI thread may have
// destroyed or re-made an instant before: the server then answers BadWindow
// to that X_SendEvent, and the whole program ends. The message only woke a
// loop that is awake anyway, so that one error is ignored. So is the BadMatch
// that answers X_SetInputFocus to a window that is not viewable: with no
// window manager running when its video started, SDL gives the focus itself
// to each window it shows, and a manager that comes up in between unmaps the
// window to put it in a frame; the window only misses a focus the manager
// gives it once it shows it. Every other error goes to the handler that was
// there before.
//
// Another client may destroy one of our windows (xdotool windowclose, a
// window manager's kill): every later request about it then fails with
// BadWindow, BadDrawable, or an extension's error when it draws (GLX).
// Such an error ends nothing: its window is noted, and the UI loop, once it
// has checked that the window is indeed gone, treats it as closed by its
// user. A request that fails is not enough to notice it, though: under a
// window manager, SDL meets the window's destruction first, in the events
// it reads, and stops there for ever (watchWindowDestruction says how),
// before any request of ours can fail. So the server's own notice
// (DestroyNotify: SDL asks for the structure events of its windows) is
// noted the same way, and SDL sees nothing more of that window.
//
// When the connection itself is lost (the X server ended, a remote session
// dropped), Xlib calls its I/O error handler on whichever thread made the
// failing call, and exits the process if that handler returns: from the UI
// thread, under threads still running handlers, so static destructors meet
// live threads and the program aborts without running its closers. The
// handler installed here never returns: the thread that meets the loss
// waits there, and a thread of its own ends the program (the handler set
// with setDisplayLostHandler, else standard output flushed and exit status
// 1), within kDisplayLostBound whatever the handler does.
#pragma once

#include <chrono>
#include <vector>

namespace kbgui {

// Installs Xlib's error and I/O error handlers described above when the
// process has Xlib loaded (SDL's X11 driver); does nothing otherwise. Call
// after SDL's video is up; once is enough.
void installX11Handlers();

// Notes our windows that the server says are destroyed, from the X events
// SDL reads (its X11 event hook), for takeGoneWindows, and keeps the
// events about them that follow from SDL: destroying a window deletes its
// properties, the server tells of each deletion, and SDL reads that of
// _NET_WM_STATE (which a window manager sets) as the window shown again,
// maps it anew and waits for a MapNotify that never comes. Call before the
// UI loop pumps events; does nothing under another driver. UI thread.
void watchWindowDestruction();

// Ends the program once the display is gone; runs on a thread of its own,
// once, and is not expected to return. Whatever it leaves undone, the
// process ends kDisplayLostBound after the loss, with status 1.
using DisplayLostHandler = void (*)();
void setDisplayLostHandler(DisplayLostHandler handler);

// Whether the X connection was lost (then the UI loop never runs again).
bool displayLost();

// The X windows that requests found gone, or perhaps gone, or that the
// server said were destroyed, since the last call (X ids, in the order
// met; the same one may come twice). UI thread.
std::vector<unsigned long> takeGoneWindows();

// Our own windows' X ids, from when they are made (live) until they are
// destroyed: an extension's error about one of them may mean it is gone.
void noteOwnWindow(unsigned long id, bool live);

constexpr std::chrono::seconds kDisplayLostBound{10};

}  // namespace kbgui
