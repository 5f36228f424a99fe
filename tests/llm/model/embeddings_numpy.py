#!/usr/bin/env python3
"""Embedding and perplexity of an all-F32 GGUF model from the numpy forward
pass of forward_numpy.py, in float64, for the engine's tests.

  embeddings_numpy.py embed MODEL TOKENS
      the L2-normalised sum of the final hidden states, one value a line
  embeddings_numpy.py perplexity MODEL TOKENS NCTX
      "starts S,S.. lengths L,L.. count N" then the perplexity

TOKENS is a comma-separated list of ids (possibly empty). The window is
NCTX positions, or the model's context length when that is shorter.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import forward_numpy  # noqa: E402


def ids(arg):
    return [int(s) for s in arg.split(',') if s]


def embed(meta, t, tokens):
    dim = len(t['output_norm.weight'])
    total = np.zeros(dim)
    if tokens:
        total = np.sum(forward_numpy.forward(meta, t, tokens, hidden=True), axis=0)
    norm = math.sqrt(float(total @ total))
    return total / max(norm, 1e-12)


def perplexity(meta, t, tokens, n_ctx):
    arch = meta.get('general.architecture', 'llama')
    window = min(n_ctx, meta.get(arch + '.context_length', 2048))
    starts, lengths, nll, count = [], [], 0.0, 0
    # Windows overlap by one token: every token from the second on is
    # predicted once, from at most window - 1 tokens before it.
    start = 0
    while start < len(tokens) - 1:
        win = tokens[start:start + window]
        starts.append(start)
        lengths.append(len(win))
        logits = forward_numpy.forward(meta, t, win)
        for i in range(len(win) - 1):
            row = np.asarray(logits[i])
            mx = row.max()
            lse = mx + math.log(np.sum(np.exp(row - mx)))
            nll += lse - row[win[i + 1]]
            count += 1
        start += window - 1
    return starts, lengths, count, math.exp(nll / max(count, 1))


def main():
    meta, t = forward_numpy.load(sys.argv[2])
    if sys.argv[1] == 'embed':
        for v in embed(meta, t, ids(sys.argv[3])):
            print(repr(float(v)))
    else:
        starts, lengths, count, ppl = perplexity(meta, t, ids(sys.argv[3]), int(sys.argv[4]))
        print('starts %s lengths %s count %d' % (','.join(map(str, starts)), ','.join(map(str, lengths)), count))
        print(repr(ppl))


if __name__ == '__main__':
    main()
