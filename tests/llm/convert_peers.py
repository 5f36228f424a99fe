#!/usr/bin/env python3
"""Converted models read by gguf-py, the pure-Python GGUF reader of the
llama.cpp source (scripts/setup.sh puts it in build/peers/gguf-py): lists
every tensor of each file and compares its numpy dequantisation with the
values our engine decoded, bit for bit.

  convert_peers.py PEERS FILE...

For each FILE, FILE.<tensor>.f32 holds our decoded values (raw float32).
Prints one line per tensor: "ok <file> <name> <type>" or "diff ..." with
the first differing index; "absent" when gguf-py is not there.
"""
import os
import sys

sys.path.insert(0, os.path.join(sys.argv[1], 'gguf-py'))
try:
    import numpy as np
    from gguf import GGUFReader
    from gguf.quants import dequantize
except ImportError as err:
    print('absent', err)
    sys.exit(0)

for path in sys.argv[2:]:
    reader = GGUFReader(path)
    for t in reader.tensors:
        name = t.name
        theirs = np.asarray(dequantize(t.data, t.tensor_type), dtype=np.float32).reshape(-1)
        ours = np.fromfile(f'{path}.{name}.f32', dtype='<f4')
        tag = f'{os.path.basename(path)} {name} {t.tensor_type.name}'
        if theirs.shape != ours.shape:
            print('diff', tag, 'taille', theirs.size, ours.size)
            continue
        a, b = theirs.view(np.uint32), ours.view(np.uint32)
        bad = np.nonzero(a != b)[0]
        if bad.size:
            i = int(bad[0])
            print('diff', tag, i, float(theirs[i]), float(ours[i]))
        else:
            print('ok', tag)
