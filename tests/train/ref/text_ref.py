#!/usr/bin/python3
"""Writes the text form of each float32 of a raw file, one a line.

Usage: text_ref.py VALUES.f32 OUT.txt
The digits come from numpy.format_float_scientific(x, unique=True) (the
shortest that reads back as the same float32, by numpy's own Dragon4); the
layout follows the tensor text rules: value = 0.d1..dk x 10^P, fixed
notation for -4 <= P <= 9, else d1[.d2..dk]e(+|-)|P-1|; "nan", "inf",
"-inf", "0.0", "-0.0".
"""
import sys

import numpy as np


def text(x):
    if np.isnan(x):
        return "nan"
    if np.isinf(x):
        return "-inf" if x < 0 else "inf"
    if x == 0:
        return "-0.0" if np.signbit(x) else "0.0"
    s = np.format_float_scientific(np.abs(x), unique=True)
    mant, exp = s.split("e")
    digits = mant.replace(".", "").rstrip("0") or "0"
    p = int(exp) + 1
    k = len(digits)
    sign = "-" if x < 0 else ""
    if -4 <= p <= 9:
        if p <= 0:
            return sign + "0." + "0" * -p + digits
        if p < k:
            return sign + digits[:p] + "." + digits[p:]
        return sign + digits + "0" * (p - k) + ".0"
    out = digits[0] + ("." + digits[1:] if k > 1 else "")
    return sign + out + "e" + ("-" if p <= 0 else "+") + str(abs(p - 1))


def main():
    values = np.fromfile(sys.argv[1], dtype="<f4")
    with open(sys.argv[2], "w") as f:
        for x in values:
            f.write(text(x) + "\n")


if __name__ == "__main__":
    main()
