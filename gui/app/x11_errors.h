// X errors that must not end the program.
//
// Xlib's default error handler prints the error and calls exit(). SDL sends
// its wake-up message (the event loop is woken when another thread posts an
// event) through a second X connection, to a window the UI thread may have
// destroyed or re-made an instant before: the server then answers BadWindow
// to that X_SendEvent, and the whole program ends. The message only woke a
// loop that is awake anyway, so that one error is ignored; every other error
// goes to the handler that was there before.
#pragma once

namespace kbgui {

// Installs the handler when the process has Xlib loaded (SDL's X11 driver);
// does nothing otherwise. Call after SDL's video is up; once is enough.
void tolerateStaleWakeups();

}  // namespace kbgui
