#!/usr/bin/python3
"""The peer of bench/train_bench.cpp: the same two workloads, forward and
backward, on one thread. With torch importable the peer is torch
(autograd); otherwise numpy with the backward written out by hand, which
does no graph bookkeeping at all and so is a stricter peer for the chain.

Prints "peer NAME", "scale_chain_ms X" (a chain of 100,000 scalings of a
[64] vector, timed after one untimed chain, as Google Benchmark times ours
after its first runs: the first touch of fresh memory is not what is
compared) and "addmul_us Y" (median of (a + b) * a with a [512, 256] and
b [256]).
"""
import os
import statistics
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

try:
    import torch

    torch.set_num_threads(1)
    PEER = "torch " + torch.__version__
except ImportError:
    torch = None
    import numpy as np

    PEER = "numpy " + np.__version__

N_CHAIN = 100_000


def chain_torch():
    x = torch.randn(64, requires_grad=True)
    t0 = time.perf_counter()
    t = x
    for _ in range(N_CHAIN):
        t = t * 1.0001
    t.backward(torch.ones(64))
    return time.perf_counter() - t0


def addmul_torch():
    a = torch.randn(512, 256, requires_grad=True)
    b = torch.randn(256, requires_grad=True)
    times = []
    for _ in range(200):
        t0 = time.perf_counter()
        loss = (a + b) * a
        loss.backward(torch.ones_like(loss))
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def chain_numpy():
    rng = np.random.default_rng(1)
    x = rng.standard_normal(64).astype(np.float32)
    s = np.float32(1.0001)
    t0 = time.perf_counter()
    outs = []
    t = x
    for _ in range(N_CHAIN):
        t = t * s
        outs.append(t)
    g = np.ones(64, dtype=np.float32)
    for _ in reversed(outs):
        g = g * s
    gx = g
    del outs
    _ = gx
    return time.perf_counter() - t0


def addmul_numpy():
    rng = np.random.default_rng(2)
    a = rng.standard_normal((512, 256)).astype(np.float32)
    b = rng.standard_normal(256).astype(np.float32)
    ga = np.zeros_like(a)
    gb = np.zeros_like(b)
    times = []
    for _ in range(200):
        t0 = time.perf_counter()
        t = a + b
        out = t * a
        g = np.ones_like(out)
        gt = g * a
        ga += g * t
        ga += gt
        gb += gt.sum(axis=0)
        times.append(time.perf_counter() - t0)
        _ = out
    return statistics.median(times)


def main():
    print("peer", PEER)
    if torch is not None:
        chain_torch()
        print("scale_chain_ms", chain_torch() * 1e3)
        print("addmul_us", addmul_torch() * 1e6)
    else:
        chain_numpy()
        print("scale_chain_ms", chain_numpy() * 1e3)
        print("addmul_us", addmul_numpy() * 1e6)


if __name__ == "__main__":
    main()
