#!/usr/bin/env python3
"""Merges LoRA adapters into an all-F32 GGUF model offline, with numpy, for
the engine's tests: every adapted matrix W becomes W + alpha / r * B @ A,
written as F32 in place of W in a copy of the model.

  lora_merge.py MODEL OUT ADAPTER...

Adapters apply in order; a later file replaces the correction of the
matrices it covers. A and B may be F32 or F16. Only the seven matrices of
each block and output.weight (when the model has it) take a correction.
Prints the merged tensor names, one a line.
"""
import re
import struct
import sys

import numpy as np

SCALAR = {0: '<B', 1: '<b', 2: '<H', 3: '<h', 4: '<I', 5: '<i', 6: '<f', 7: '<B', 10: '<Q', 11: '<q', 12: '<d'}
DTYPE = {0: '<f4', 1: '<f2'}
TARGET = re.compile(r'^(blk\.\d+\.(attn_q|attn_k|attn_v|attn_output|ffn_gate|ffn_up|ffn_down)|output)\.weight$')


def parse(data):
    p = [4]

    def take(fmt):
        v = struct.unpack_from(fmt, data, p[0])[0]
        p[0] += struct.calcsize(fmt)
        return v

    def string():
        n = take('<Q')
        s = data[p[0]:p[0] + n].decode('utf-8', 'replace')
        p[0] += n
        return s

    def value(kind):
        if kind == 8:
            return string()
        if kind == 9:
            ek = take('<I')
            return [value(ek) for _ in range(take('<Q'))]
        return take(SCALAR[kind])

    assert data[:4] == b'GGUF'
    take('<I')
    n_tensors, n_kv = take('<Q'), take('<Q')
    meta = {}
    for _ in range(n_kv):
        k = string()
        meta[k] = value(take('<I'))
    infos = []
    for _ in range(n_tensors):
        name = string()
        dims = [take('<Q') for _ in range(take('<I'))]
        infos.append((name, dims, take('<I'), take('<Q')))
    align = meta.get('general.alignment', 32)
    base = (p[0] + align - 1) // align * align
    return meta, {name: (dims, typ, base + off) for name, dims, typ, off in infos}


def array(data, info):
    dims, typ, at = info
    count = int(np.prod(dims))
    a = np.frombuffer(data, dtype=DTYPE[typ], count=count, offset=at).astype(np.float64)
    return a.reshape(list(reversed(dims)))


def main():
    model = bytearray(open(sys.argv[1], 'rb').read())
    _, tensors = parse(bytes(model))
    delta = {}
    for path in sys.argv[3:]:
        data = open(path, 'rb').read()
        meta, at = parse(data)
        alpha = float(meta.get('adapter.lora.alpha', 16.0))
        for name in tensors:
            a, b = at.get(name + '.lora_a'), at.get(name + '.lora_b')
            if not TARGET.match(name) or a is None or b is None:
                continue
            A, B = array(data, a), array(data, b)
            delta[name] = alpha / A.shape[0] * (B @ A)
    for name, d in delta.items():
        dims, typ, off = tensors[name]
        assert typ == 0
        w = array(bytes(model), tensors[name]) + d
        model[off:off + 4 * w.size] = w.astype('<f4').tobytes()
        print(name)
    open(sys.argv[2], 'wb').write(model)


if __name__ == '__main__':
    main()
