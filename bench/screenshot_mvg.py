"""Prints an ImageMagick drawing (MVG) of a screenshot-like picture of
WIDTH x HEIGHT: windows with title bars and toolbars on a flat desktop,
lines of glyph-sized dark strokes for text, buttons and rules.

Usage: screenshot_mvg.py WIDTH HEIGHT > shot.mvg
"""
import random
import sys

w, h = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(5)
print("viewbox 0 0 %d %d" % (w, h))
print("fill '#3a6ea5' rectangle 0,0 %d,%d" % (w, h))
for _ in range(6):
    x0, y0 = rng.randrange(0, w // 2), rng.randrange(0, h // 2)
    x1, y1 = min(w - 1, x0 + rng.randrange(w // 3, w // 2 + w // 4)), min(h - 1, y0 + rng.randrange(h // 3, h // 2 + h // 4))
    print("fill '#f3f3f3' stroke '#808080' rectangle %d,%d %d,%d" % (x0, y0, x1, y1))
    print("stroke none fill '#1f4e8c' rectangle %d,%d %d,%d" % (x0, y0, x1, y0 + 24))
    print("fill '#dcdcdc' rectangle %d,%d %d,%d" % (x0, y0 + 25, x1, y0 + 56))
    for bx in range(x0 + 6, x1 - 40, 36):
        print("fill '#%02x%02x%02x' rectangle %d,%d %d,%d" % (rng.randrange(60, 200), rng.randrange(60, 200),
                                                              rng.randrange(60, 200), bx, y0 + 30, bx + 28, y0 + 52))
    y = y0 + 70
    while y < y1 - 14:
        x = x0 + 10
        end = x1 - rng.randrange(10, max(11, (x1 - x0) // 3))
        colour = "'#000000'" if rng.random() < 0.85 else "'#c00000'"
        parts = []
        while x < end:
            gw = rng.randrange(3, 8)
            parts.append("rectangle %d,%d %d,%d" % (x, y + rng.randrange(0, 4), x + gw, y + 10))
            x += gw + rng.choice((2, 2, 3, 9))
        print("fill %s %s" % (colour, " ".join(parts)))
        y += rng.choice((16, 16, 18, 30))
