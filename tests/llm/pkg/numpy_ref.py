#!/usr/bin/python3
"""Checks the llm package's numbers against numpy.

usage: numpy_ref.py FILE.json
FILE.json: [ids, rows, perplexity, logits, best]: the token ids; the
logits after each id; m:perplexite of those ids; one more logit vector
(l:liste()) and its l:meilleurs as [[id, proba], ...].
Prints "ok", or one line per mismatch.
"""
import json
import sys

import numpy as np

with open(sys.argv[1], encoding="utf-8") as f:
    ids, rows, perplexite, liste, meilleurs = json.load(f)
bad = []

# Perplexity: exp of the mean negative log-likelihood of each next id.
rows = np.array(rows, dtype=np.float64)
nll = 0.0
for i in range(len(ids) - 1):
    z = rows[i]
    m = z.max()
    nll += (m + np.log(np.exp(z - m).sum())) - z[ids[i + 1]]
ppl = float(np.exp(nll / (len(ids) - 1)))
if abs(ppl - perplexite) > 1e-4 * ppl:
    bad.append(f"perplexite {perplexite} numpy {ppl}")

# Best tokens: softmax of the whole vector, most probable first, equal
# probabilities in increasing id order.
z = np.array(liste, dtype=np.float64)
p = np.exp(z - z.max())
p /= p.sum()
order = np.lexsort((np.arange(len(p)), -p))
for k, (tid, proba) in enumerate(meilleurs):
    if tid != int(order[k]) or abs(proba - p[order[k]]) > 1e-6:
        bad.append(f"meilleurs[{k}] ({tid}, {proba}) numpy ({int(order[k])}, {p[order[k]]})")

print("\n".join(bad) if bad else "ok")
