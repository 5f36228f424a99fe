#!/usr/bin/python3
"""Writes the gradient table that tests/train/torch_fixture_test.cpp reads:
each case's inputs, its loss and the gradient torch's autograd leaves in
every input that requires one, all float32.

torch is a heavy peer (scripts/setup.sh --torch): the tests never start it,
they read what this script wrote. Run it again after changing a case:

    /usr/bin/python3 tests/train/ref/torch_fixtures.py

Output: tests/train/fixtures/torch_autograd.bin (raw little-endian float32)
and torch_autograd.json (per case: the offset and shape of each array, and
which gradients are sums over broadcast rows, compared within a tolerance
since torch adds them in an order of its own).

Each loss is seeded with ones, as the tensor core seeds its loss: every
gradient is that of the sum of the loss. Where the tensor core reads an
operand of another shape with the same element count in the first one's
element order, torch is given that operand reshaped.
"""
import json
import os

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "fixtures", "torch_autograd")


def same_order(a, b):
    """b read in a's element order (same element count, other shape)."""
    return b.reshape(a.shape)


# name: (inputs [(name, shape, requires_grad)], loss(v), broadcast-summed grads)
CASES = [
    ("carre", [("x", [5], True), ("c", [5], False)], lambda v: (v["x"] * v["x"]) * v["c"], []),
    ("deux_usages", [("x", [2, 3], True), ("w", [2, 3], True)],
     lambda v: v["x"] * v["w"] + (v["x"] - v["w"]), []),
    ("ajout_ligne", [("a", [4, 3], True), ("b", [3], True), ("c", [4, 3], False)],
     lambda v: (v["a"] + v["b"]) * v["c"], ["b"]),
    ("ajout_ligne_1x3", [("a", [4, 3], True), ("b", [1, 3], True), ("c", [4, 3], False)],
     lambda v: (v["a"] + v["b"]) * v["c"], ["b"]),
    ("soustraction_ligne", [("a", [4, 3], True), ("b", [3], True), ("c", [4, 3], False)],
     lambda v: (v["a"] - v["b"]) * v["c"], ["b"]),
    ("produit_ligne", [("a", [64, 33], True), ("b", [33], True), ("c", [64, 33], False)],
     lambda v: (v["a"] * v["b"]) * v["c"], ["b"]),
    ("formes_differentes", [("a", [2, 3], True), ("b", [3, 2], True), ("c", [2, 3], False)],
     lambda v: (v["a"] * same_order(v["a"], v["b"])) * v["c"], []),
    ("remise_en_forme", [("x", [2, 3], True), ("w", [2, 3], True), ("c", [3, 2], False)],
     lambda v: (v["x"] - v["w"]).reshape(3, 2) * v["c"], []),
    ("echelle", [("x", [7], True), ("c", [7], False)], lambda v: (v["x"] * 2.5) * v["c"], []),
    ("echelle_zero", [("x", [7], True), ("c", [7], False)], lambda v: (v["x"] * 0.0) * v["c"], []),
]


def main():
    torch.set_num_threads(1)
    rng = np.random.default_rng(20261216)
    blob = []
    offset = 0
    manifest = {"torch": torch.__version__, "cases": []}

    def put(values):
        nonlocal offset
        flat = np.ascontiguousarray(values, dtype="<f4").reshape(-1)
        blob.append(flat.tobytes())
        at = offset
        offset += flat.size
        return at

    for name, inputs, loss, summed in CASES:
        v = {}
        arrays = {}
        for iname, shape, grad in inputs:
            data = rng.standard_normal(shape).astype(np.float32)
            v[iname] = torch.tensor(data, requires_grad=grad)
            arrays["in_" + iname] = {"offset": put(data), "shape": shape}
        out = loss(v)
        out.backward(torch.ones_like(out))
        arrays["out"] = {"offset": put(out.detach().numpy()), "shape": list(out.shape)}
        for iname, shape, grad in inputs:
            if grad:
                arrays["grad_" + iname] = {"offset": put(v[iname].grad.numpy()), "shape": shape}
        manifest["cases"].append({"name": name, "arrays": arrays, "summed": summed})

    with open(OUT + ".bin", "wb") as f:
        f.write(b"".join(blob))
    with open(OUT + ".json", "w") as f:
        json.dump(manifest, f, indent=1)
        f.write("\n")
    print(f"{len(CASES)} cas écrits dans {os.path.normpath(OUT)}.bin/.json (torch {torch.__version__})")


if __name__ == "__main__":
    main()
