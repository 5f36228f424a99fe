"""Writes the JPEG corpus of the decoder's regression test.

Usage: jpeg_corpus.py FOLDER (default: the jpeg_corpus folder beside this
script). Each case is a picture drawn here (smooth shading with noise on
one side, flat panels, thin lines and text-like strokes on the other, as
photographs and screenshots mix them) encoded by cjpeg with the quality,
sampling and restart interval of its row. The files are kept in the test
tree, so the decoder is checked against fixed bytes whatever cjpeg is
installed later; the expected pixels are recorded in hashes.txt by the
test itself (KBVARNO_JPEG_RECORD=1).
"""
import math
import os
import random
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "jpeg_corpus")

# name, width, height, grey, cjpeg options
CASES = [
    ("q90_420", 61, 47, False, ["-quality", "90", "-sample", "2x2"]),
    ("q75_444", 61, 47, False, ["-quality", "75", "-sample", "1x1"]),
    ("q95_422", 77, 35, False, ["-quality", "95", "-sample", "2x1"]),
    ("q85_440", 50, 33, False, ["-quality", "85", "-sample", "1x2"]),
    ("q80_411", 67, 20, False, ["-quality", "80", "-sample", "4x1"]),
    ("q60_grey", 61, 47, True, ["-quality", "60", "-grayscale"]),
    ("q100_444", 40, 40, False, ["-quality", "100", "-sample", "1x1"]),
    ("q10_420", 64, 48, False, ["-quality", "10", "-sample", "2x2"]),
    ("q90_420_restart_row", 100, 60, False, ["-quality", "90", "-sample", "2x2", "-restart", "1"]),
    ("q70_444_restart_3", 45, 29, False, ["-quality", "70", "-sample", "1x1", "-restart", "3B"]),
    ("q85_420_optimized", 96, 72, False, ["-quality", "85", "-sample", "2x2", "-optimize"]),
    ("q90_chroma_wider", 37, 26, False, ["-quality", "90", "-sample", "1x1,2x2,1x1"]),
    ("q90_tiny", 7, 9, False, ["-quality", "90", "-sample", "2x2"]),
    ("q95_grey_restart", 33, 17, True, ["-quality", "95", "-grayscale", "-restart", "2B"]),
]


def picture(w, h, seed):
    rng = random.Random(seed)
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            if x < w // 2:
                # shading with noise
                r = 128 + 100 * math.sin(x / 9.0 + y / 13.0) + rng.uniform(-12, 12)
                g = 128 + 90 * math.cos(x / 7.0 - y / 11.0) + rng.uniform(-12, 12)
                b = 40 + 3 * y + rng.uniform(-8, 8)
            else:
                # flat panels, a frame and strokes
                r, g, b = (236, 236, 240) if (y // 12) % 2 else (40, 90, 200)
                if x % 11 == 3 or y % 9 == 4:
                    r, g, b = 0, 0, 0
                if (x * 7 + y * 3) % 23 == 0:
                    r, g, b = 255, 30, 30
            row += bytes(max(0, min(255, int(v))) for v in (r, g, b))
        rows.append(bytes(row))
    return rows


def main():
    os.makedirs(out, exist_ok=True)
    names = []
    for i, (name, w, h, grey, opts) in enumerate(CASES):
        rows = picture(w, h, i)
        if grey:
            data = b"".join(bytes((row[3 * x] * 3 + row[3 * x + 1] * 5 + row[3 * x + 2] * 2) // 10 for x in range(w))
                            for row in rows)
            src = b"P5\n%d %d\n255\n" % (w, h) + data
        else:
            src = b"P6\n%d %d\n255\n" % (w, h) + b"".join(rows)
        jpg = subprocess.run(["cjpeg"] + opts, input=src, stdout=subprocess.PIPE, check=True).stdout
        with open(os.path.join(out, name + ".jpg"), "wb") as f:
            f.write(jpg)
        names.append(name)
    with open(os.path.join(out, "cases.txt"), "w") as f:
        f.write("\n".join(names) + "\n")


main()
