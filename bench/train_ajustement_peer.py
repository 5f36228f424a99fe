#!/usr/bin/python3
"""The peer of bench/train_ajustement.prg: y = 2x + 1 fitted on 32 points
by a linear layer, the mean squared error and SGD (lr 0.1, momentum 0.9,
as tenseur.sgd's defaults), 2,000 steps of zero_grad, backward and step,
on one thread. Prints "ajustement_us X", the time per step, and the
fitted w and b.
"""
import os
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
import torch  # noqa: E402

torch.set_num_threads(1)
xs = torch.tensor([[i / 16 - 1] for i in range(32)])
ys = 2 * xs + 1
w = torch.nn.Parameter(torch.randn(1, 1) * 0.1)
b = torch.nn.Parameter(torch.zeros(1))
opt = torch.optim.SGD([w, b], lr=0.1, momentum=0.9)
t0 = time.perf_counter()
for _ in range(2000):
    loss = torch.nn.functional.mse_loss(torch.nn.functional.linear(xs, w, b), ys)
    opt.zero_grad()
    loss.backward()
    opt.step()
t1 = time.perf_counter()
print("ajustement_us", (t1 - t0) * 1e6 / 2000)
print(float(w), float(b))
