#!/usr/bin/python3
"""Writes the model table that tests/train/nn/model_torch_test.cpp reads:
for each case, a small llama-style model's weights, a batch, and the loss
and every weight's gradient as torch's autograd computes them, all float32.

The model is rebuilt here by hand, op by op, as the trainable transformer
computes it: RMS norm with a float64 mean square narrowed to float32 and
(x * factor) * w; rotary positions with float32 angles (adjacent pairs, or
the two halves with neox); grouped-query attention by repeat_interleave;
SiLU gate; logits through the embedding when tied; cross-entropy over the
rows whose target is not negative.

torch is a heavy peer (scripts/setup.sh --torch): the tests never start it,
they read what this script wrote. Run it again after changing a case:

    /usr/bin/python3 tests/train/ref/model_ref.py

Output: tests/train/fixtures/torch_model.bin (raw little-endian float32)
and torch_model.json (per case: configuration, batch, loss, and the offset
and shape of each weight and of its gradient).
"""
import json
import math
import os

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "fixtures", "torch_model")

CASES = [
    # name, vocab, dim, layers, heads, kv heads, hidden, tied, neox, B, T, ignored rows
    ("lie_gqa", 40, 32, 2, 4, 2, 48, True, False, 2, 6, [3]),
    ("separe_neox_mqa", 37, 24, 1, 3, 1, 40, False, True, 3, 5, []),
]
EPS = 1e-5
BASE = 10000.0


def rmsnorm(x, w):
    ms = (x.double() ** 2).mean(dim=-1, keepdim=True)
    factor = (1.0 / torch.sqrt(ms + EPS)).float()
    return (x * factor) * w


def rope(x, heads, hd, pos, inv_freq, neox):
    rows = x.shape[0]
    xh = x.reshape(rows, heads, hd)
    P = inv_freq.shape[0]
    theta = inv_freq[None, :] * pos.float()[:, None]  # float32 angles
    c, s = torch.cos(theta)[:, None, :], torch.sin(theta)[:, None, :]
    if neox:
        a, b = xh[..., :P], xh[..., P:2 * P]
        out = torch.cat([a * c - b * s, a * s + c * b, xh[..., 2 * P:]], dim=-1)
    else:
        a, b = xh[..., 0:2 * P:2], xh[..., 1:2 * P:2]
        turned = torch.stack([a * c - b * s, a * s + c * b], dim=-1).reshape(rows, heads, 2 * P)
        out = torch.cat([turned, xh[..., 2 * P:]], dim=-1)
    return out.reshape(rows, heads * hd)


def attention(q, k, v, B, T, H, KV, hd):
    scale = float(np.float32(1.0) / np.sqrt(np.float32(hd)))
    qh = q.reshape(B, T, H, hd).transpose(1, 2)
    kh = k.reshape(B, T, KV, hd).transpose(1, 2).repeat_interleave(H // KV, dim=1)
    vh = v.reshape(B, T, KV, hd).transpose(1, 2).repeat_interleave(H // KV, dim=1)
    s = (qh @ kh.transpose(-1, -2)) * scale
    mask = torch.triu(torch.ones(T, T, dtype=torch.bool), diagonal=1)
    p = torch.softmax(s.masked_fill(mask, float("-inf")), dim=-1)
    return (p @ vh).transpose(1, 2).reshape(B * T, H * hd)


def main():
    torch.set_num_threads(1)
    rng = np.random.default_rng(20261217)
    blob = []
    offset = 0
    manifest = {}

    def put(arr):
        nonlocal offset
        a = np.ascontiguousarray(arr, dtype=np.float32).ravel()
        blob.append(a)
        entry = {"offset": offset, "shape": list(np.shape(arr))}
        offset += a.size
        return entry

    for name, V, D, L, H, KV, F, tied, neox, B, T, ignored in CASES:
        hd = D // H
        shapes = [("token_embd.weight", (V, D), 0.3)]
        if not tied:
            shapes.append(("output.weight", (V, D), 0.3))
        shapes.append(("output_norm.weight", (D,), None))
        for i in range(L):
            p = f"blk.{i}."
            shapes += [(p + "attn_norm.weight", (D,), None), (p + "ffn_norm.weight", (D,), None),
                       (p + "attn_q.weight", (H * hd, D), 0.3), (p + "attn_k.weight", (KV * hd, D), 0.3),
                       (p + "attn_v.weight", (KV * hd, D), 0.3), (p + "attn_output.weight", (D, H * hd), 0.3),
                       (p + "ffn_gate.weight", (F, D), 0.3), (p + "ffn_up.weight", (F, D), 0.3),
                       (p + "ffn_down.weight", (D, F), 0.3)]
        w = {}
        for n, shape, std in shapes:
            vals = rng.normal(0, std, shape) if std else 1.0 + rng.normal(0, 0.1, shape)
            w[n] = torch.tensor(vals.astype(np.float32), requires_grad=True)
        ids = rng.integers(0, V, B * T)
        targets = rng.integers(0, V, B * T)
        for r in ignored:
            targets[r] = -1
        inv_freq = torch.tensor(np.array([BASE ** (-2.0 * i / hd) for i in range(hd // 2)], dtype=np.float32))
        pos = torch.tensor([i % T for i in range(B * T)])

        x = w["token_embd.weight"][torch.tensor(ids)]
        for i in range(L):
            p = f"blk.{i}."
            h = rmsnorm(x, w[p + "attn_norm.weight"])
            q = rope(h @ w[p + "attn_q.weight"].T, H, hd, pos, inv_freq, neox)
            k = rope(h @ w[p + "attn_k.weight"].T, KV, hd, pos, inv_freq, neox)
            v = h @ w[p + "attn_v.weight"].T
            x = x + attention(q, k, v, B, T, H, KV, hd) @ w[p + "attn_output.weight"].T
            h2 = rmsnorm(x, w[p + "ffn_norm.weight"])
            g = torch.nn.functional.silu(h2 @ w[p + "ffn_gate.weight"].T) * (h2 @ w[p + "ffn_up.weight"].T)
            x = x + g @ w[p + "ffn_down.weight"].T
        hN = rmsnorm(x, w["output_norm.weight"])
        logits = hN @ (w["token_embd.weight"] if tied else w["output.weight"]).T
        loss = torch.nn.functional.cross_entropy(logits, torch.tensor(targets), ignore_index=-1)
        loss.backward()

        manifest[name] = {
            "vocab": V, "dim": D, "layers": L, "heads": H, "kv_heads": KV, "hidden": F, "tied": tied,
            "neox": neox, "B": B, "T": T, "ids": [int(i) for i in ids], "targets": [int(t) for t in targets],
            "loss": float(loss.item()),
            "weights": {n: put(t.detach().numpy()) for n, t in w.items()},
            "grads": {n: put(t.grad.numpy()) for n, t in w.items()},
        }

    np.concatenate(blob).astype("<f4").tofile(OUT + ".bin")
    with open(OUT + ".json", "w") as f:
        json.dump(manifest, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
