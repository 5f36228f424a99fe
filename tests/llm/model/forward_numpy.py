#!/usr/bin/env python3
"""An independent forward pass of a llama-family GGUF model whose tensors
are all F32, in float64 numpy, for the engine's tests.

  forward_numpy.py MODEL TOKENS OUT

TOKENS is a comma-separated list of ids; OUT receives one line per token
with its logits, separated by spaces. The GGUF file is parsed here with
struct alone.
"""
import struct
import sys

import numpy as np

SCALAR = {0: '<B', 1: '<b', 2: '<H', 3: '<h', 4: '<I', 5: '<i', 6: '<f', 7: '<B', 10: '<Q', 11: '<q', 12: '<d'}


class Reader:
    def __init__(self, data):
        self.d = data
        self.p = 0

    def take(self, fmt):
        v = struct.unpack_from(fmt, self.d, self.p)[0]
        self.p += struct.calcsize(fmt)
        return v

    def string(self):
        n = self.take('<Q')
        s = self.d[self.p:self.p + n].decode('utf-8', 'replace')
        self.p += n
        return s

    def value(self, kind):
        if kind == 8:
            return self.string()
        if kind == 9:
            ek = self.take('<I')
            n = self.take('<Q')
            return [self.value(ek) for _ in range(n)]
        return self.take(SCALAR[kind])


def load(path):
    data = open(path, 'rb').read()
    r = Reader(data)
    assert data[:4] == b'GGUF'
    r.p = 4
    r.take('<I')
    n_tensors = r.take('<Q')
    n_kv = r.take('<Q')
    meta = {}
    for _ in range(n_kv):
        k = r.string()
        meta[k] = r.value(r.take('<I'))
    infos = []
    for _ in range(n_tensors):
        name = r.string()
        dims = [r.take('<Q') for _ in range(r.take('<I'))]
        typ = r.take('<I')
        off = r.take('<Q')
        assert typ == 0, name + ' is not F32'
        infos.append((name, dims, off))
    align = meta.get('general.alignment', 32)
    base = (r.p + align - 1) // align * align
    tensors = {}
    for name, dims, off in infos:
        count = int(np.prod(dims))
        a = np.frombuffer(data, dtype='<f4', count=count, offset=base + off).astype(np.float64)
        tensors[name] = a.reshape(list(reversed(dims))) if len(dims) > 1 else a
    return meta, tensors


def rmsnorm(x, w, eps):
    return x / np.sqrt(eps + np.mean(x * x)) * w


def rope(x, n_heads, head_dim, rope_dim, pos, neox, freqs):
    x = x.reshape(n_heads, head_dim).copy()
    half = rope_dim // 2
    theta = freqs * pos
    c, s = np.cos(theta), np.sin(theta)
    if neox:
        ia, ib = np.arange(half), np.arange(half) + half
    else:
        ia, ib = 2 * np.arange(half), 2 * np.arange(half) + 1
    a, b = x[:, ia].copy(), x[:, ib].copy()
    x[:, ia] = a * c - b * s
    x[:, ib] = a * s + b * c
    return x.reshape(-1)


def forward(meta, t, tokens, hidden=False):
    """The logits of every token, or with hidden its final-normed state."""
    arch = meta.get('general.architecture', 'llama')
    g = lambda k, d=None: meta.get(arch + '.' + k, d)
    dim = g('embedding_length')
    n_layers = g('block_count')
    n_heads = g('attention.head_count')
    n_kv = g('attention.head_count_kv', n_heads)
    head_dim = g('attention.key_length', dim // n_heads)
    rope_dim = g('rope.dimension_count', head_dim)
    base = g('rope.freq_base', 10000.0)
    eps = g('attention.layer_norm_rms_epsilon', 1e-5)
    neox = arch in ('qwen2', 'qwen3')
    freqs = base ** (np.arange(rope_dim // 2) * -2.0 / rope_dim)
    emb = t['token_embd.weight']
    out_w = t.get('output.weight', emb)
    kc = [[] for _ in range(n_layers)]
    vc = [[] for _ in range(n_layers)]
    rows = []
    group = n_heads // n_kv
    for pos, tok in enumerate(tokens):
        x = emb[tok].copy()
        for L in range(n_layers):
            p = 'blk.%d.' % L
            xb = rmsnorm(x, t[p + 'attn_norm.weight'], eps)
            q = t[p + 'attn_q.weight'] @ xb + t.get(p + 'attn_q.bias', 0)
            k = t[p + 'attn_k.weight'] @ xb + t.get(p + 'attn_k.bias', 0)
            v = t[p + 'attn_v.weight'] @ xb + t.get(p + 'attn_v.bias', 0)
            if p + 'attn_q_norm.weight' in t:
                q = np.concatenate([rmsnorm(h, t[p + 'attn_q_norm.weight'], eps)
                                    for h in q.reshape(n_heads, head_dim)])
                k = np.concatenate([rmsnorm(h, t[p + 'attn_k_norm.weight'], eps)
                                    for h in k.reshape(n_kv, head_dim)])
            q = rope(q, n_heads, head_dim, rope_dim, pos, neox, freqs)
            k = rope(k, n_kv, head_dim, rope_dim, pos, neox, freqs)
            kc[L].append(k.reshape(n_kv, head_dim))
            vc[L].append(v.reshape(n_kv, head_dim))
            K = np.stack(kc[L])
            V = np.stack(vc[L])
            att = []
            for h in range(n_heads):
                kvh = h // group
                qh = q[h * head_dim:(h + 1) * head_dim]
                sc = K[:, kvh, :] @ qh / np.sqrt(head_dim)
                w = np.exp(sc - sc.max())
                w /= w.sum()
                att.append(w @ V[:, kvh, :])
            x = x + t[p + 'attn_output.weight'] @ np.concatenate(att)
            xb = rmsnorm(x, t[p + 'ffn_norm.weight'], eps)
            gate = t[p + 'ffn_gate.weight'] @ xb
            up = t[p + 'ffn_up.weight'] @ xb
            x = x + t[p + 'ffn_down.weight'] @ (gate / (1.0 + np.exp(-gate)) * up)
        h = rmsnorm(x, t['output_norm.weight'], eps)
        rows.append(h if hidden else out_w @ h)
    return rows


def main():
    meta, tensors = load(sys.argv[1])
    tokens = [int(s) for s in sys.argv[2].split(',')]
    with open(sys.argv[3], 'w') as f:
        for row in forward(meta, tensors, tokens):
            f.write(' '.join(repr(float(v)) for v in row) + '\n')


if __name__ == '__main__':
    main()
