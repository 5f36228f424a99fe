#!/usr/bin/python3
"""Asks an X window to close the way a window manager does: a WM_PROTOCOLS
client message carrying WM_DELETE_WINDOW.

    wm_close.py WINDOW-ID [SECONDS]

The message is sent with a round trip to the server before leaving. A
client that only flushes and exits can lose it: on a loaded machine the
server may meet the closed connection before it has read the request, and
the message then never reaches the window (about one in four, with eight
such senders on two cores).

With SECONDS, it also waits until the window is unmapped or destroyed, on
the server's own notice of it, and fails (status 1) when that does not
come within SECONDS.

The system interpreter runs it: python3-xlib comes from the archive."""
import select
import sys
import time

from Xlib import X, display, error, protocol


def wait_gone(d, w, seconds):
    """Whether w goes within seconds. Its notices were asked for before the
    message was sent, so none is missed."""
    deadline = time.monotonic() + seconds
    while True:
        while d.pending_events():
            ev = d.next_event()
            if ev.type in (X.UnmapNotify, X.DestroyNotify) and ev.window.id == w.id:
                return True
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        select.select([d.fileno()], [], [], left)


d = display.Display()
w = d.create_resource_object("window", int(sys.argv[1], 0))
wait = len(sys.argv) > 2
if wait:
    gone = error.CatchError(error.BadWindow)
    w.change_attributes(event_mask=X.StructureNotifyMask, onerror=gone)
    d.sync()
    try:
        if gone.get_error() or w.get_attributes().map_state == X.IsUnmapped:
            sys.exit(0)
    except error.BadWindow:
        sys.exit(0)
proto = d.intern_atom("WM_PROTOCOLS")
delete = d.intern_atom("WM_DELETE_WINDOW")
ev = protocol.event.ClientMessage(window=w, client_type=proto, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
w.send_event(ev, event_mask=X.NoEventMask)
d.sync()
if wait and not wait_gone(d, w, float(sys.argv[2])):
    sys.exit(1)
