#!/usr/bin/python3
"""Asks an X window to close the way a window manager does: a WM_PROTOCOLS
client message carrying WM_DELETE_WINDOW.   wm_close.py WINDOW-ID

The message is sent with a round trip to the server before leaving. A
client that only flushes and exits can lose it: on a loaded machine the
server may meet the closed connection before it has read the request, and
the message then never reaches the window (about one in four, with eight
such senders on two cores).

The system interpreter runs it: python3-xlib comes from the archive."""
import sys

from Xlib import X, display, protocol

d = display.Display()
w = d.create_resource_object("window", int(sys.argv[1], 0))
proto = d.intern_atom("WM_PROTOCOLS")
delete = d.intern_atom("WM_DELETE_WINDOW")
ev = protocol.event.ClientMessage(window=w, client_type=proto, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
w.send_event(ev, event_mask=X.NoEventMask)
d.sync()
