#!/usr/bin/env python3
"""Independent oracle of the editor's find and replace, on bytes.

Reads cases (one a line: find, replacement, matchCase, wholeWord,
backwards, anchor line/col, cursor line/col, then the document's lines; texts
in hex, "-" for empty) and prints for each: found, anchor line/col, cursor
line/col after the search, the number of replacements of a replace-all and
the text after it (hex, "-" for empty).
"""
import sys


def is_word(b):
    return 48 <= b <= 57 or 65 <= b <= 90 or 97 <= b <= 122 or b == 95 or b >= 128


def unhex(s):
    return b"" if s == "-" else bytes.fromhex(s)


def find_in(line, needle, mc, ww, start, back):
    if not needle:
        return -1
    h = line if mc else line.lower()  # bytes.lower folds ASCII letters only
    n = needle if mc else needle.lower()
    L, m = len(h), len(n)
    if L < m:
        return -1
    start = max(0, min(start, L))

    def ok(p):
        if ww:
            if p > 0 and is_word(h[p - 1]):
                return False
            if p + m < L and is_word(h[p + m]):
                return False
        return True

    if not back:
        p = h.find(n, start)
        while p != -1:
            if ok(p):
                return p
            p = h.find(n, p + 1)
        return -1
    p = h.rfind(n, 0, start - 1 + m)
    while p != -1:
        if ok(p):
            return p
        p = h.rfind(n, 0, p - 1 + m)
    return -1


def find_next(lines, f, mc, ww, back, a, c):
    s, e = min(a, c), max(a, c)
    n = len(lines)
    if back:
        for i in range(n + 1):
            L = (s[0] - i) % n
            start = s[1] if i == 0 else len(lines[L]) + 1
            p = find_in(lines[L], f, mc, ww, start, True)
            if p >= 0:
                return True, (L, p), (L, p + len(f))
        return False, a, c
    p = find_in(lines[e[0]], f, mc, ww, e[1], False)
    if p >= 0:
        return True, (e[0], p), (e[0], p + len(f))
    for i in range(1, n + 1):
        L = (e[0] + i) % n
        p = find_in(lines[L], f, mc, ww, 0, False)
        if p >= 0 and (i < n or p < e[1]):
            return True, (L, p), (L, p + len(f))
    return False, a, c


def replace_all(lines, f, r, mc, ww):
    out, count = [], 0
    for line in lines:
        p = 0
        while True:
            q = find_in(line, f, mc, ww, p, False)
            if q < 0:
                break
            line = line[:q] + r + line[q + len(f):]
            count += 1
            p = q + len(r)
        out.append(line)
    return count, b"\n".join(out)


def main():
    res = []
    for raw in open(sys.argv[1]):
        t = raw.split()
        f, r = unhex(t[0]), unhex(t[1])
        mc, ww, back = t[2] == "1", t[3] == "1", t[4] == "1"
        a, c = (int(t[5]), int(t[6])), (int(t[7]), int(t[8]))
        lines = [unhex(x) for x in t[10:10 + int(t[9])]]
        found, na, nc = find_next(lines, f, mc, ww, back, a, c)
        count, text = replace_all(lines, f, r, mc, ww)
        res.append("%d %d %d %d %d %d %s" % (found, na[0], na[1], nc[0], nc[1], count, text.hex() or "-"))
    sys.stdout.write("\n".join(res) + "\n")


main()
