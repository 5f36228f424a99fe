#!/usr/bin/python3
"""Recomputes the cases of tests/train/ops_reference_test.cpp in float64.

Usage: dense_ref.py MANIFEST.json
Same manifest as autograd_ref.py: a raw float32 file and, per case, the
inputs ("in_<name>"), the loss ("out") and the gradients ("grad_<name>")
the C++ side left. Every loss is sum(op(inputs) * c) with c a constant
input, so the gradient of op's output is c. Each case's forward and
gradients are written out by hand in numpy float64; values must agree
within 1e-5 relative (against the largest magnitude of the array).
Prints one line per failure and "N cas, K écart(s)".
"""
import json
import math
import sys

import numpy as np

TARGETS = [2, -1, 0, 4, -1, 1]  # the cross-entropy case's targets


def lin(v):
    x, w = v["x"], v["w"]
    K = x.shape[-1]
    x2 = x.reshape(-1, K)
    y = x2 @ w.T
    if "b" in v:
        y = y + v["b"]
    c = v["c"].reshape(y.shape)
    g = {"x": (c @ w).reshape(x.shape), "w": c.T @ x2}
    if "b" in v:
        g["b"] = c.sum(axis=0)
    return (y * c).sum(), g


def mm(v):
    a, b, c = v["a"], v["b"], v["c"]
    return (a @ b * c).sum(), {"a": c @ b.T, "b": a.T @ c}


def unary(fn, dfn):
    def case(v):
        x, c = v["x"], v["c"]
        return (fn(x) * c).sum(), {"x": dfn(x) * c}
    return case


def sig(x):
    return 1 / (1 + np.exp(-x))


def gelu(x):
    return 0.5 * x * (1 + np.tanh(math.sqrt(2 / math.pi) * (x + 0.044715 * x ** 3)))


def dgelu(x):
    k = math.sqrt(2 / math.pi)
    t = np.tanh(k * (x + 0.044715 * x ** 3))
    return 0.5 * (1 + t) + 0.5 * x * (1 - t * t) * k * (1 + 3 * 0.044715 * x * x)


def softmax(v):
    x, c = v["x"], v["c"]
    e = np.exp(x - x.max(axis=-1, keepdims=True))
    y = e / e.sum(axis=-1, keepdims=True)
    s = (c * y).sum(axis=-1, keepdims=True)
    return (y * c).sum(), {"x": (c - s) * y}


def mse(v):
    p, t = v["p"], v["t"]
    d = p - t.reshape(1, -1) if t.size != p.size else p - t.reshape(p.shape)
    n = p.size
    g = {"p": 2 * d / n}
    if "t" in v["_grads"]:
        gt = -2 * d / n
        g["t"] = gt.reshape(-1, t.size).sum(axis=0).reshape(t.shape) if t.size != p.size else gt.reshape(t.shape)
    return (d * d).mean(), g


def ce(v):
    x = v["x"]
    rows = x.shape[0]
    t = TARGETS[:rows]
    m = x.max(axis=1, keepdims=True)
    lse = np.log(np.exp(x - m).sum(axis=1)) + m[:, 0]
    p = np.exp(x - lse[:, None])
    kept = [r for r in range(rows) if t[r] >= 0]
    loss = sum(lse[r] - x[r, t[r]] for r in kept) / max(len(kept), 1)
    g = np.zeros_like(x)
    G = 1 / len(kept) if len(kept) >= 2 else 1.0
    for r in kept:
        g[r] = p[r] * G
        g[r, t[r]] -= G
    return loss, {"x": g}


def concat(v):
    a, b, c = v["a"], v["b"], v["c"]
    ca = a.shape[1]
    y = np.concatenate([a, b[: a.shape[0]]], axis=1)
    g = {"a": c[:, :ca]}
    if "b" in v["_grads"]:
        g["b"] = c[:, ca:]
    return (y * c).sum(), g


def summed(v):
    return (v["x"].sum() * v["c"][0]), {"x": np.full(v["x"].shape, v["c"][0])}


def meaned(v):
    x = v["x"]
    return (x.mean() * v["c"][0]), {"x": np.full(x.shape, v["c"][0] / x.size)}


CASES = {
    "linear_biais": lin,
    "linear_sans_biais": lin,
    "linear_3d": lin,
    "linear_poids_seul": lin,
    "matmul": mm,
    "sum": summed,
    "mean": meaned,
    "relu": unary(lambda x: np.maximum(x, 0), lambda x: (x > 0).astype(float)),
    "silu": unary(lambda x: x * sig(x), lambda x: sig(x) * (1 + x * (1 - sig(x)))),
    "sigmoid": unary(sig, lambda x: sig(x) * (1 - sig(x))),
    "tanh": unary(np.tanh, lambda x: 1 - np.tanh(x) ** 2),
    "gelu": unary(gelu, dgelu),
    "softmax": softmax,
    "mse": mse,
    "mse_ligne": mse,
    "cross_entropy": ce,
    "concat": concat,
}


def main():
    man = json.load(open(sys.argv[1]))
    raw = np.fromfile(man["data"], dtype="<f4")
    bad = 0
    for case in man["cases"]:
        arrays = {}
        for key, a in case["arrays"].items():
            n = int(np.prod(a["shape"])) if a["shape"] else 1
            arrays[key] = raw[a["offset"]: a["offset"] + n].astype(np.float64).reshape(a["shape"])
        v = {k[3:]: a for k, a in arrays.items() if k.startswith("in_")}
        v["_grads"] = [k[5:] for k in arrays if k.startswith("grad_")]
        loss, grads = CASES[case["name"]](v)

        def check(what, got, want, floor=0.0):
            nonlocal bad
            want = np.asarray(want, dtype=np.float64).reshape(got.shape)
            tol = 1e-5 * (np.abs(want) + np.abs(want).max() + floor + 1e-30)
            if not np.all(np.abs(got - want) <= tol):
                bad += 1
                i = int(np.argmax(np.abs(got - want) - tol))
                print(f"{case['name']} {what} : {got.flat[i]!r} au lieu de {want.flat[i]!r} (élément {i})")

        # A loss summed over many terms of both signs cancels: its error is
        # relative to the terms, about 1 each.
        check("perte", arrays["out"], loss, floor=1.0)
        for name in v["_grads"]:
            check("gradient de " + name, arrays["grad_" + name], grads[name])
    print(f"{len(man['cases'])} cas, {bad} écart(s)")
    sys.exit(1 if bad else 0)


main()
