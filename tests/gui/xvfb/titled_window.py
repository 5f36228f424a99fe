#!/usr/bin/python3
"""A plain X window with the title given, named as SDL names its windows:
_NET_WM_NAME in UTF-8 and WM_NAME in compound text (Latin-1 bytes for the
titles here), shown until SECONDS have passed: the window harness_test.sh
looks for. Prints "pret" once it is mapped.

  titled_window.py TITLE [SECONDS]
"""
import sys, time
from Xlib import display, X, Xatom
d = display.Display()
s = d.screen()
w = s.root.create_window(10, 10, 200, 100, 0, s.root_depth, X.InputOutput, X.CopyFromParent,
                         background_pixel=s.white_pixel)
title = sys.argv[1]
w.change_property(Xatom.WM_NAME, d.intern_atom('COMPOUND_TEXT'), 8, title.encode('latin-1'))
w.change_property(d.intern_atom('_NET_WM_NAME'), d.intern_atom('UTF8_STRING'), 8, title.encode())
w.map()
d.sync()
print('pret', flush=True)
time.sleep(float(sys.argv[2]) if len(sys.argv) > 2 else 30)
