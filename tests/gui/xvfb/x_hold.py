#!/usr/bin/python3
"""Runs a command with one more connection to the X server held open for
the command's whole life:  x_hold.py COMMAND [ARG...]

An X server resets when its last client leaves, and a client that connects
while it resets is turned away. The tests' own short-lived clients (xdotool,
import) come and go while a program starts, so under load a program could
now and then fail to open the display at all. This connects first (trying
again while the server resets), then becomes the command with the
connection's socket left open in it: no reset can happen until the command
has ended, and the server still resets between programs as it always did.
The command keeps this process's id, so it is signalled and waited for as
if it had been started directly."""
import os
import sys
import time

from Xlib import display, error

deadline = time.monotonic() + 60
while True:
    try:
        held = display.Display()
        held.sync()  # the server has answered: it is not resetting under us
        break
    except (error.DisplayError, error.ConnectionClosedError, OSError):
        if time.monotonic() > deadline:
            raise
        time.sleep(0.05)
os.set_inheritable(held.fileno(), True)
os.execvp(sys.argv[1], sys.argv[1:])
