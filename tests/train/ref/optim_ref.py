#!/usr/bin/python3
"""References for tests/train/optim_test.cpp.

  optim_ref.py adamw|sgd MANIFEST.json
      The manifest names a raw float32 file holding, per parameter, its
      initial values, then for each step every parameter's gradient; and
      the shapes, step count and hyper-parameters. Replays the steps with
      the update rules of torch.optim.AdamW (decay by multiplying the
      weight by 1 - lr*wd first; only rank >= 2 parameters are in the
      decaying group) and torch.optim.SGD (momentum buffer started from
      the first step's direction, no dampening), in float64, and prints
      the final values, one per line, parameters in order.
  optim_ref.py cosine W T PEAK MIN STEPS
      Prints the schedule for steps 0 .. STEPS-1, one repr per line.
"""
import json
import math
import sys

import numpy as np


def replay(kind, man):
    raw = np.fromfile(man["data"], dtype="<f4").astype(np.float64)
    shapes = man["shapes"]
    sizes = [int(np.prod(s)) for s in shapes]
    off = 0
    params = []
    for n in sizes:
        params.append(raw[off: off + n].copy())
        off += n
    lr, wd = man["lr"], man["wd"]
    m = [np.zeros(n) for n in sizes]
    v = [np.zeros(n) for n in sizes]
    for step in range(1, man["steps"] + 1):
        for i, n in enumerate(sizes):
            g = raw[off: off + n]
            off += n
            p = params[i]
            if kind == "adamw":
                b1, b2, eps = man["beta1"], man["beta2"], man["eps"]
                if len(shapes[i]) >= 2:
                    p *= 1 - lr * wd
                m[i] += (g - m[i]) * (1 - b1)
                v[i] = v[i] * b2 + (1 - b2) * g * g
                bc1 = 1 - b1 ** step
                bc2 = 1 - b2 ** step
                denom = np.sqrt(v[i]) / math.sqrt(bc2) + eps
                p -= (lr / bc1) * m[i] / denom
            else:
                d = g + wd * p
                m[i] = d.copy() if step == 1 else man["momentum"] * m[i] + d
                p -= lr * m[i]
    for p in params:
        for x in p:
            print(repr(float(x)))


def cosine(W, T, peak, lo, steps):
    for s in range(steps):
        if s < W:
            r = peak * (s + 1) / W
        elif s < T:
            p = (s - W) / max(T - W, 1)
            r = lo + (math.cos(p * 3.141592653589793) + 1) * ((peak - lo) * 0.5)
        else:
            r = lo
        print(repr(r))


if sys.argv[1] == "cosine":
    a = sys.argv[2:]
    cosine(int(a[0]), int(a[1]), float(a[2]), float(a[3]), int(a[4]))
else:
    replay(sys.argv[1], json.load(open(sys.argv[2])))
