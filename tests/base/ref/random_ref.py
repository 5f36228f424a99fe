#!/usr/bin/python3
"""Independent transcription of the generator's rules in Python integers.

Usage: random_ref.py SEED STEPS MAX
Prints, for the state seeded with SEED: the two state words, then STEPS
lines "output uniform" drawn from one copy of the state, then STEPS integer
draws in 0..MAX from another copy, one a line (all in decimal; uniforms
with repr, which round-trips).
"""
import struct
import sys

M = (1 << 64) - 1


def rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & M


class Gen:
    def __init__(self, s0, s1):
        self.s0, self.s1 = s0, s1

    def next(self):
        s0, s1 = self.s0, self.s1
        out = (s0 + s1) & M
        t = s1 ^ s0
        self.s0 = rotl(s0, 55) ^ t ^ ((t << 14) & M)
        self.s1 = rotl(t, 36)
        return out

    def uniform(self):
        bits = (self.next() >> 12) | 0x3FF0000000000000
        return struct.unpack("<d", struct.pack("<Q", bits))[0] - 1.0

    def jump(self):
        a0 = a1 = 0
        for word in (0xBEAC0467EBA5FACB, 0xD86B048B86AA9922):
            for b in range(64):
                if word >> b & 1:
                    a0 ^= self.s0
                    a1 ^= self.s1
                self.next()
        self.s0, self.s1 = a0, a1

    def int_up_to(self, mx):
        if mx == 0:
            return 0
        r = M % mx
        x = self.next()
        tries = 0
        while x > M - r and tries < 21:
            x = self.next()
            tries += 1
        return x % (mx + 1)


def seeded(seed):
    if seed == 0:
        seed = 2147483647
    g = Gen((seed >> 16) & M, seed & 0xFFFF)  # Python's >> is arithmetic
    g.jump()
    g.next()
    return g


def main():
    seed, steps, mx = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    g = seeded(seed)
    print(g.s0, g.s1)
    a = Gen(g.s0, g.s1)
    for _ in range(steps):
        b = Gen(a.s0, a.s1)
        print(a.next(), repr(b.uniform()))
    c = Gen(g.s0, g.s1)
    for _ in range(steps):
        print(c.int_up_to(mx))


if __name__ == "__main__":
    main()
