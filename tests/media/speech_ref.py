#!/usr/bin/python3
"""Independent transcription of the formant synthesiser, for the tests.

Usage: speech_ref.py RATE PITCH SPEED QUESTION OUT < phonemes
Reads the phoneme symbols one a line, renders them as the synthesiser's
rules say (QUESTION 1: the text ends with "?"), and writes the samples to
OUT as little-endian float32. Written from the rules alone, in Python
floats (binary64), with numpy's float32 where the samples are 32-bit.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "base", "ref"))
from random_ref import seeded  # noqa: E402  the system's generator, transcribed

VOWEL, NASALV, NASAL, LIQUID, GLIDE, FRIC, PLOS, PAUSE = range(8)
ROWS = [
    ("a", VOWEL, 750, 1300, 2600, 1, 0, 0, 0.11, 1.0), ("e", VOWEL, 360, 2150, 2850, 1, 0, 0, 0.10, 1.0),
    ("E", VOWEL, 530, 1800, 2550, 1, 0, 0, 0.10, 1.0), ("i", VOWEL, 280, 2250, 3000, 1, 0, 0, 0.09, 1.0),
    ("o", VOWEL, 380, 780, 2450, 1, 0, 0, 0.10, 1.0), ("O", VOWEL, 520, 950, 2450, 1, 0, 0, 0.10, 1.0),
    ("u", VOWEL, 300, 760, 2250, 1, 0, 0, 0.10, 1.0), ("y", VOWEL, 280, 1800, 2250, 1, 0, 0, 0.09, 1.0),
    ("2", VOWEL, 380, 1500, 2350, 1, 0, 0, 0.10, 1.0), ("@", VOWEL, 480, 1450, 2450, 1, 0, 0, 0.07, 0.8),
    ("A~", NASALV, 650, 1050, 2550, 1, 0, 0, 0.13, 1.0), ("O~", NASALV, 430, 800, 2400, 1, 0, 0, 0.13, 1.0),
    ("E~", NASALV, 560, 1550, 2550, 1, 0, 0, 0.13, 1.0), ("m", NASAL, 260, 1000, 2300, 1, 0, 0, 0.07, 0.55),
    ("n", NASAL, 260, 1500, 2500, 1, 0, 0, 0.07, 0.55), ("J", NASAL, 260, 2000, 2800, 1, 0, 0, 0.08, 0.55),
    ("l", LIQUID, 360, 1300, 2600, 1, 0, 0, 0.06, 0.75), ("R", LIQUID, 500, 1250, 2300, 1, 1200, 1200, 0.06, 0.6),
    ("w", GLIDE, 300, 700, 2200, 1, 0, 0, 0.05, 0.8), ("j", GLIDE, 270, 2250, 3000, 1, 0, 0, 0.05, 0.8),
    ("f", FRIC, 300, 1500, 2500, 0, 5000, 4000, 0.09, 0.35), ("v", FRIC, 300, 1500, 2500, 1, 4500, 4000, 0.07, 0.4),
    ("s", FRIC, 300, 1700, 2600, 0, 6500, 2500, 0.10, 0.6), ("z", FRIC, 300, 1700, 2600, 1, 6000, 2500, 0.08, 0.5),
    ("S", FRIC, 300, 1700, 2500, 0, 3200, 1500, 0.10, 0.6), ("Z", FRIC, 300, 1700, 2500, 1, 3000, 1500, 0.08, 0.5),
    ("p", PLOS, 300, 900, 2300, 0, 900, 1500, 0.08, 0.6), ("b", PLOS, 300, 900, 2300, 1, 800, 1500, 0.07, 0.5),
    ("t", PLOS, 300, 1700, 2600, 0, 4000, 2500, 0.08, 0.6), ("d", PLOS, 300, 1700, 2600, 1, 3500, 2500, 0.07, 0.5),
    ("k", PLOS, 300, 1900, 2500, 0, 2200, 1500, 0.08, 0.6), ("g", PLOS, 300, 1900, 2500, 1, 2000, 1500, 0.07, 0.5),
    ("_", PAUSE, 500, 1500, 2500, 0, 0, 0, 0.25, 0.0), (",", PAUSE, 500, 1500, 2500, 0, 0, 0, 0.18, 0.0),
    ("|", PAUSE, 500, 1500, 2500, 0, 0, 0, 0.015, 0.0),
]
TABLE = {r[0]: r for r in ROWS}


class Res:
    def __init__(self):
        self.a = self.b = self.c = self.y1 = self.y2 = 0.0

    def set(self, f, bw, rate):
        T = 1.0 / rate
        self.c = -math.exp(-2 * math.pi * bw * T)
        self.b = 2 * math.exp(-math.pi * bw * T) * math.cos(2 * math.pi * f * T)
        self.a = 1 - self.b - self.c

    def run(self, x):
        y = self.a * x + self.b * self.y1 + self.c * self.y2
        self.y2, self.y1 = self.y1, y
        return y


def speak(L, rate, pitch, speed, question):
    total = sum(TABLE[s][8] / speed for s in L if s in TABLE)
    if not total >= 0.01:
        total = 0.01
    R1, R2, R3, R4, RN = Res(), Res(), Res(), Res(), Res()
    R4.set(3500, 250, rate)
    F = 0.012 * rate
    prev = TABLE["_"]
    t = phi = 0.0
    gen = seeded(1234)
    out = []
    for j, sym in enumerate(L):
        if sym not in TABLE:
            continue
        cur = TABLE[sym]
        _, kind, f1, f2, f3, voiced, nf, nbw, dur, amp = cur
        N = int(dur / speed * rate)
        rise = question and j + 1 < len(L) and L[j + 1] == "_"
        for k in range(N):
            p = k / N
            s = 1.0 if prev[1] == PAUSE else min(p / 0.35, 1.0)
            if k % 16 == 0:
                R1.set(prev[2] + (f1 - prev[2]) * s, 80, rate)
                R2.set(prev[3] + (f2 - prev[3]) * s, 100, rate)
                R3.set(prev[4] + (f3 - prev[4]) * s, 140, rate)
                if nf > 0:
                    RN.set(min(nf, 0.45 * rate), nbw, rate)
            f0 = pitch * (1.08 - 0.16 * t / total) * (1 + 0.01 * math.sin(10 * math.pi * t))
            if rise:
                f0 *= 1 + 0.4 * p
            phi += f0 / rate
            if phi >= 1:
                phi -= 1
            if phi < 0.6:
                g = 0.5 * (1 - math.cos(math.pi * phi / 0.6))
            elif phi < 0.75:
                g = math.cos(math.pi * (phi - 0.6) / 0.3)
            else:
                g = 0.0
            v = g - 0.5
            n = 2 * gen.uniform() - 1
            e = 1.0
            if k < F:
                e = k / F
            if N - k < F:
                e = min(e, (N - k) / F)
            if kind in (VOWEL, NASALV, NASAL, LIQUID, GLIDE):
                y = R4.run(R3.run(R2.run(R1.run(v))))
                if kind == NASALV:
                    y *= 0.85
                elif kind == NASAL:
                    y *= 0.6
                if nf > 0:
                    y += 0.15 * RN.run(n)
                x = e * amp * y
            elif kind == FRIC:
                y = 0.9 * RN.run(n)
                if voiced:
                    y = 0.6 * y + 0.4 * R2.run(R1.run(v))
                x = e * amp * y
            elif kind == PLOS:
                if p < 0.55:
                    x = 0.15 * R1.run(v) if voiced else 0.0
                elif p < 0.8:
                    x = 1.5 * amp * RN.run(n)
                else:
                    src = v if voiced else 0.3 * n
                    x = 0.6 * amp * R3.run(R2.run(R1.run(src)))
            else:
                x = 0.0
            out.append(float(np.float32(x)))
            t += 1.0 / rate
        if not (kind == PAUSE and sym != "_"):
            prev = cur
    y = 0.0
    smooth = np.empty(len(out), dtype=np.float32)
    for i, x in enumerate(out):
        y = 0.35 * y + 0.65 * x
        smooth[i] = y
    m = np.float32(0)
    for s in smooth:
        if not np.isnan(s):
            m = max(m, np.float32(abs(s)))
    if m > 0:
        smooth = smooth * (np.float32(0.85) / m)
    return smooth.astype("<f4")


def main():
    rate, pitch, speed, question, path = sys.argv[1:6]
    L = [line.rstrip("\n") for line in sys.stdin if line.rstrip("\n")]
    speak(L, int(rate), float(pitch), float(speed), question == "1").tofile(path)


if __name__ == "__main__":
    main()
