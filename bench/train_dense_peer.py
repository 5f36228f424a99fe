#!/usr/bin/python3
"""The peer of the dense benchmarks of bench/train_bench.cpp: numpy on
OpenBLAS, or torch when python3 can import it, at the thread count of the
first argument (default: OMP_NUM_THREADS, else 1). The caller sets the
pools before the libraries load (bench/peer_info.sh's peer_threads:
OpenMP at the count, and OpenBLAS at the count for numpy but at one under
torch, whose threads would each start OpenBLAS's own); torch's pool is set
here.

Prints one line per workload, the median time in microseconds:
  fwd K N us        x [512, K] @ w[N, K].T
  gin K N us        g [512, N] @ w [N, K]          (x.grad of linear)
  gw K N us         g.T @ x                         (w.grad of linear)
  ce us             cross-entropy forward and backward on [512, 2048]
  adamw us          one AdamW step over 3.74 M parameters (7 x [512, 1044])
"""
import os
import statistics
import sys
import time

THREADS = int(sys.argv[1]) if len(sys.argv) > 1 else int(os.environ.get("OMP_NUM_THREADS", "1"))
try:
    import torch

    torch.set_num_threads(THREADS)
except ImportError:
    torch = None
import numpy as np

SHAPES = [(256, 2048), (256, 704), (704, 256)]


def median_us(fn, rounds=30):
    fn()
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e6


def main():
    rng = np.random.default_rng(1)
    f32 = np.float32
    for K, N in SHAPES:
        x = rng.standard_normal((512, K)).astype(f32)
        w = rng.standard_normal((N, K)).astype(f32)
        g = rng.standard_normal((512, N)).astype(f32)
        print("fwd", K, N, median_us(lambda: x @ w.T))
        print("gin", K, N, median_us(lambda: g @ w))
        print("gw", K, N, median_us(lambda: g.T @ x))
    logits = rng.standard_normal((512, 2048)).astype(f32)
    t = rng.integers(0, 2048, 512)
    if torch is not None:
        import torch.nn.functional as F

        lt = torch.from_numpy(logits).requires_grad_(True)
        tt = torch.from_numpy(t)

        def ce():
            lt.grad = None
            F.cross_entropy(lt, tt).backward()

        params = [torch.randn(512, 1044, requires_grad=True) for _ in range(7)]
        for p in params:
            p.grad = torch.randn_like(p)
        opt = torch.optim.AdamW(params, lr=1e-3, betas=(0.9, 0.95), eps=1e-8, weight_decay=0.1, foreach=True)
        print("ce", median_us(ce))
        print("adamw", median_us(opt.step))
        return

    def ce():
        m = logits.max(axis=1, keepdims=True)
        e = np.exp(logits - m)
        s = e.sum(axis=1, keepdims=True)
        loss = (np.log(s[:, 0]) - (logits[np.arange(512), t] - m[:, 0])).mean()
        grad = e / s
        grad[np.arange(512), t] -= 1
        grad *= f32(1 / 512)
        return loss, grad

    ps = [rng.standard_normal((512, 1044)).astype(f32) for _ in range(7)]
    gs = [rng.standard_normal((512, 1044)).astype(f32) for _ in range(7)]
    ms = [np.zeros_like(p) for p in ps]
    vs = [np.zeros_like(p) for p in ps]

    def adamw():
        for p, g, m, v in zip(ps, gs, ms, vs):
            p *= f32(1 - 1e-4)
            m *= f32(0.9)
            m += f32(0.1) * g
            v *= f32(0.95)
            v += f32(0.05) * g * g
            p -= f32(1e-3) * m / (np.sqrt(v) + f32(1e-8))

    print("ce", median_us(ce))
    print("adamw", median_us(adamw))


if __name__ == "__main__":
    main()
