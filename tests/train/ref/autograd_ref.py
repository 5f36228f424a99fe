#!/usr/bin/python3
"""Recomputes the gradient cases of tests/train/reference_test.cpp.

Usage: autograd_ref.py MANIFEST.json
The manifest names a raw little-endian float32 file and, per case, the
offset and shape of each array in it: the inputs the C++ side drew, the
loss it computed ("out") and the gradient it left in each input
("grad_<name>"). For every case this script
  - recomputes the loss and the gradients with numpy in float32, from the
    derivative of each operation written out by hand (the loss is seeded
    with ones, so every gradient is that of the sum of the loss);
  - checks them against the C++ values: element-wise results must be
    identical, sums over broadcast rows agree within 1e-6;
  - checks the C++ gradients against central finite differences of the
    loss in float64, which shares no code with either.
Prints one line per failure and exits with 1 when there is any.
"""
import json
import sys

import numpy as np

f32 = np.float32


def colsum(m, cols):
    """Sum of the rows of m (any shape, read as rows of `cols` values)."""
    return m.reshape(-1, cols).sum(axis=0, dtype=f32)


# Each case: forward(x) -> loss (in the inputs' dtype, so float64 inputs
# give the finite-difference forward), and grads(x) -> {name: gradient} in
# float32 with the operations' own order; `summed` lists the gradients that
# are sums over broadcast rows.
def rows_of(a, b):
    return b.reshape(1, -1) if a.size != b.size else b.reshape(a.shape)


CASES = {
    "carre": dict(
        forward=lambda v: (v["x"] * v["x"]) * v["c"],
        # y = x*x, loss = y*c: y.grad = c*1, x gets x*g from the first
        # factor and g*x from the second.
        grads=lambda v: {"x": v["x"] * (v["c"] * f32(1)) + (v["c"] * f32(1)) * v["x"]},
        summed=[],
    ),
    "deux_usages": dict(
        forward=lambda v: v["x"] * v["w"] + (v["x"] - v["w"]),
        grads=lambda v: {"x": v["w"] * f32(1) + f32(1), "w": f32(1) * v["x"] - f32(1)},
        summed=[],
    ),
    "ajout_ligne": dict(
        forward=lambda v: (v["a"] + rows_of(v["a"], v["b"])).reshape(v["a"].shape) * v["c"],
        grads=lambda v: {"a": v["c"].copy(), "b": colsum(v["c"], v["b"].size).reshape(v["b"].shape)},
        summed=["b"],
    ),
    "ajout_ligne_1x3": dict(
        forward=lambda v: (v["a"] + rows_of(v["a"], v["b"])).reshape(v["a"].shape) * v["c"],
        grads=lambda v: {"a": v["c"].copy(), "b": colsum(v["c"], v["b"].size).reshape(v["b"].shape)},
        summed=["b"],
    ),
    "soustraction_ligne": dict(
        forward=lambda v: (v["a"] - rows_of(v["a"], v["b"])).reshape(v["a"].shape) * v["c"],
        grads=lambda v: {"a": v["c"].copy(), "b": colsum(-v["c"], v["b"].size).reshape(v["b"].shape)},
        summed=["b"],
    ),
    "produit_ligne": dict(
        forward=lambda v: (v["a"] * rows_of(v["a"], v["b"])).reshape(v["a"].shape) * v["c"],
        grads=lambda v: {
            "a": (rows_of(v["a"], v["b"]) * v["c"].reshape(-1, v["b"].size)).reshape(v["a"].shape),
            "b": colsum(v["c"] * v["a"], v["b"].size).reshape(v["b"].shape),
        },
        summed=["b"],
    ),
    "formes_differentes": dict(
        # [2, 3] with [3, 2]: same count, element by element.
        forward=lambda v: (v["a"] * v["b"].reshape(v["a"].shape)) * v["c"],
        grads=lambda v: {
            "a": v["b"].reshape(v["a"].shape) * v["c"],
            "b": (v["c"] * v["a"]).reshape(v["b"].shape),
        },
        summed=[],
    ),
    "remise_en_forme": dict(
        forward=lambda v: (v["x"] - v["w"]).reshape(3, 2) * v["c"],
        grads=lambda v: {"x": v["c"].reshape(2, 3).copy(), "w": -v["c"].reshape(2, 3)},
        summed=[],
    ),
    "echelle": dict(
        forward=lambda v: (v["x"] * 2.5) * v["c"],
        grads=lambda v: {"x": (v["c"] * f32(1)) * f32(2.5)},
        summed=[],
    ),
    "echelle_zero": dict(
        forward=lambda v: (v["x"] * 0.0) * v["c"],
        grads=lambda v: {"x": f32(0) + (v["c"] * f32(1)) * f32(0)},
        summed=[],
    ),
}


def main():
    manifest = json.load(open(sys.argv[1]))
    raw = np.fromfile(manifest["data"], dtype="<f4")
    failures = []

    def get(case, key):
        a = case["arrays"][key]
        return raw[a["offset"] : a["offset"] + int(np.prod(a["shape"], dtype=np.int64))].reshape(a["shape"])

    for case in manifest["cases"]:
        name = case["name"]
        spec = CASES[name]
        inputs = {k[len("in_") :]: get(case, k) for k in case["arrays"] if k.startswith("in_")}
        got_out = get(case, "out")
        want_out = spec["forward"](inputs).astype(f32)
        if not np.array_equal(got_out.reshape(-1), want_out.reshape(-1), equal_nan=True):
            failures.append(f"{name}: perte {got_out.tolist()} au lieu de {want_out.tolist()}")
        want = spec["grads"](inputs)
        for var, w in want.items():
            got = get(case, "grad_" + var)
            w = np.asarray(w, dtype=f32).reshape(got.shape)
            if var in spec["summed"]:
                ok = np.all(np.abs(got - w) <= 1e-6 * np.maximum(1.0, np.abs(w)))
            else:
                ok = np.array_equal(got, w)
            if not ok:
                failures.append(f"{name}: gradient de {var} {got.tolist()} au lieu de {w.tolist()}")
            # Central differences of sum(loss) in float64.
            x64 = {k: v.astype(np.float64) for k, v in inputs.items()}
            fd = np.zeros(got.size)
            eps = 1e-6
            for i in range(got.size):
                plus = {k: v.copy() for k, v in x64.items()}
                minus = {k: v.copy() for k, v in x64.items()}
                plus[var].reshape(-1)[i] += eps
                minus[var].reshape(-1)[i] -= eps
                fd[i] = (spec["forward"](plus).sum() - spec["forward"](minus).sum()) / (2 * eps)
            if not np.all(np.abs(got.reshape(-1) - fd) <= 1e-4 * (1.0 + np.abs(fd))):
                failures.append(f"{name}: gradient de {var} {got.tolist()} loin des différences finies {fd.tolist()}")
    for f in failures:
        print(f)
    print(f"{len(manifest['cases'])} cas, {len(failures)} écart(s)")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
