#!/usr/bin/python3
"""The torch peer of BM_TrainStep and BM_Attention (bench/train_bench.cpp):
the same model (vocabulary 2048, dim 256, 4 layers, 4 heads, hidden 704,
tied, 3.74 M parameters), batch (8 x 64) and AdamW step, and the same
attention (B 8, H 4, T 256, head 64) forward and backward, at the thread
count of the first argument (default 1).

Prints the median times in milliseconds:
  step ms
  attention ms      (only at 1 thread)
"""
import math
import os
import statistics
import sys
import time

# torch's pool at the count, set before torch loads (OpenMP reads its
# variable once), and OpenBLAS at one: Debian's pthread OpenBLAS would
# otherwise start THREADS threads under each of torch's THREADS.
THREADS = int(sys.argv[1]) if len(sys.argv) > 1 else 1
os.environ["OMP_NUM_THREADS"] = str(THREADS)
os.environ["OPENBLAS_NUM_THREADS"] = "1"

import torch  # noqa: E402
import torch.nn.functional as F  # noqa: E402

torch.set_num_threads(THREADS)
V, D, L, H, FF, B, T = 2048, 256, 4, 4, 704, 8, 64
HD = D // H


def median_ms(fn, rounds):
    fn()
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


def rmsnorm(x, w):
    return x * torch.rsqrt(x.pow(2).mean(-1, keepdim=True) + 1e-5) * w


def rope(x, heads, cos, sin):
    xh = x.view(B * T, heads, HD // 2, 2)
    a, b = xh[..., 0], xh[..., 1]
    return torch.stack([a * cos - b * sin, a * sin + cos * b], -1).view(B * T, heads * HD)


def attention(q, k, v):
    qh = q.view(B, T, H, HD).transpose(1, 2)
    kh = k.view(B, T, H, HD).transpose(1, 2)
    vh = v.view(B, T, H, HD).transpose(1, 2)
    s = (qh @ kh.transpose(-1, -2)) / math.sqrt(HD)
    mask = torch.triu(torch.ones(T, T, dtype=torch.bool), 1)
    return (torch.softmax(s.masked_fill(mask, float("-inf")), -1) @ vh).transpose(1, 2).reshape(B * T, D)


def main():
    g = torch.Generator().manual_seed(1)
    p = lambda *s: (torch.randn(*s, generator=g) * 0.02).requires_grad_(True)
    emb = p(V, D)
    onorm = torch.ones(D, requires_grad=True)
    layers = [dict(an=torch.ones(D, requires_grad=True), fn=torch.ones(D, requires_grad=True), q=p(D, D), k=p(D, D),
                   v=p(D, D), o=p(D, D), gate=p(FF, D), up=p(FF, D), down=p(D, FF)) for _ in range(L)]
    params = [emb, onorm] + [t for l in layers for t in l.values()]
    opt = torch.optim.AdamW(params, lr=1e-3, betas=(0.9, 0.95), eps=1e-8, weight_decay=0.1, foreach=True)
    ids = torch.randint(0, V, (B * T,), generator=g)
    targets = torch.randint(0, V, (B * T,), generator=g)
    inv = torch.tensor([10000.0 ** (-2.0 * i / HD) for i in range(HD // 2)])
    theta = torch.arange(T).repeat(B).float()[:, None] * inv[None, :]
    cos, sin = torch.cos(theta)[:, None, :], torch.sin(theta)[:, None, :]

    def step():
        opt.zero_grad()
        x = emb[ids]
        for l in layers:
            h = rmsnorm(x, l["an"])
            q, k, v = rope(h @ l["q"].T, H, cos, sin), rope(h @ l["k"].T, H, cos, sin), h @ l["v"].T
            x = x + attention(q, k, v) @ l["o"].T
            h2 = rmsnorm(x, l["fn"])
            x = x + (F.silu(h2 @ l["gate"].T) * (h2 @ l["up"].T)) @ l["down"].T
        F.cross_entropy(rmsnorm(x, onorm) @ emb.T, targets).backward()
        opt.step()

    print("step", median_ms(step, 15))
    if THREADS != 1:
        return
    Ta = 256
    q, k, v = (torch.randn(8, 4, Ta, 64, requires_grad=True) for _ in range(3))
    go = torch.randn(8, 4, Ta, 64)
    mask = torch.triu(torch.ones(Ta, Ta, dtype=torch.bool), 1)

    def att():
        for t in (q, k, v):
            t.grad = None
        s = (q @ k.transpose(-1, -2)) * (1.0 / 8.0)
        (torch.softmax(s.masked_fill(mask, float("-inf")), -1) @ v).backward(go)

    print("attention", median_ms(att, 15))


if __name__ == "__main__":
    main()
