#!/usr/bin/env python3
"""GGUF files written and read with python's struct alone, independently of
the engine, for the unit tests.

  gguf_py.py fixtures DIR   writes the reader's fixture files into DIR
  gguf_py.py dump FILE      prints every key and tensor of FILE, one a line
"""
import struct
import sys

U8, I8, U16, I16, U32, I32, F32, BOOL, STR, ARR, U64, I64, F64 = range(13)
FMT = {U8: '<B', I8: '<b', U16: '<H', I16: '<h', U32: '<I', I32: '<i', F32: '<f', BOOL: '<B',
       U64: '<Q', I64: '<q', F64: '<d'}


def s(text):
    b = text.encode() if isinstance(text, str) else text
    return struct.pack('<Q', len(b)) + b


def payload(kind, v):
    if kind == STR:
        return s(v)
    if kind == ARR:
        ek, items = v
        return struct.pack('<IQ', ek, len(items)) + b''.join(payload(ek, x) for x in items)
    return struct.pack(FMT[kind], v)


def kv(key, kind, v):
    return s(key) + struct.pack('<I', kind) + payload(kind, v)


def tinfo(name, dims, typ, off):
    return s(name) + struct.pack('<I', len(dims)) + b''.join(struct.pack('<q', d) for d in dims) + \
        struct.pack('<Iq', typ, off)


def gguf(version, kvs, infos, data=b'', align=32, pad=True):
    head = b'GGUF' + struct.pack('<IQQ', version, len(infos), len(kvs)) + b''.join(kvs) + b''.join(infos)
    if pad:
        head += b'\0' * (-len(head) % align)
    return head + data


def fixtures(d):
    floats = struct.pack('<12f', *range(12))
    for v in (2, 3, 4):
        open(f'{d}/v{v}.gguf', 'wb').write(gguf(v, [kv('general.architecture', STR, 'llama'),
                                                     kv('n', U32, 7)],
                                                [tinfo('t', [4, 3], 0, 0)], floats))
    open(f'{d}/v1.gguf', 'wb').write(gguf(1, [], []))
    open(f'{d}/pasgguf.gguf', 'wb').write(b'GGUX' + struct.pack('<I', 0))
    open(f'{d}/trois.gguf', 'wb').write(b'GGU')
    # Alignment 64 as gvU32: the data section and the second tensor at 64.
    q8 = struct.pack('<e', 0.5) + bytes(range(32))
    data = q8 + b'\0' * (64 - len(q8)) + struct.pack('<3e', 1.0, -2.0, 0.25)
    open(f'{d}/align64.gguf', 'wb').write(gguf(3, [kv('general.alignment', U32, 64)],
                                                [tinfo('q', [32], 8, 0), tinfo('h', [3], 1, 64)], data, 64))
    # Repeated keys and tensor names: first place, last value.
    open(f'{d}/repete.gguf', 'wb').write(gguf(3, [kv('a', I32, 1), kv('b', STR, 'x'), kv('a', U8, 2)],
                                               [tinfo('w', [1], 0, 0), tinfo('v', [1], 0, 32),
                                                tinfo('w', [2], 0, 64)],
                                               struct.pack('<f', 1) + b'\0' * 28 + struct.pack('<f', 2) +
                                               b'\0' * 28 + struct.pack('<2f', 3, 4)))
    # Values of every sort, arrays of arrays included.
    open(f'{d}/valeurs.gguf', 'wb').write(gguf(3, [
        kv('nested', ARR, (ARR, [(I32, [1, -2]), (STR, ['x', 'yz', '']), (ARR, [(F32, [0.5])])])),
        kv('bool2', BOOL, 2), kv('u64max', U64, 2**64 - 1), kv('f29', F32, 2.9), kv('fm29', F32, -2.9),
        kv('vrai', BOOL, 1), kv('entier', I32, 42), kv('i8', I8, -5), kv('u16', U16, 65535),
        kv('i16', I16, -300), kv('i64', I64, -2**40), kv('f64', F64, 0.1), kv('texte', STR, 'é'),
        kv('floats', ARR, (F32, [1.5, -2.0])), kv('ints', ARR, (U16, [3, 4])),
        kv('mots', ARR, (STR, ['un', 'deux']))], []))
    # A tensor without bytes whose info ends the file: no padding follows.
    open(f'{d}/vide_fin.gguf', 'wb').write(gguf(3, [], [tinfo('vide', [0, 0], 0, 0)], pad=False))


def dump(path):
    b = open(path, 'rb').read()
    pos = [0]

    def rd(fmt):
        v = struct.unpack_from(fmt, b, pos[0])
        pos[0] += struct.calcsize(fmt)
        return v[0]

    def rstr():
        n = rd('<Q')
        v = b[pos[0]:pos[0] + n]
        pos[0] += n
        return v.decode('utf-8', 'backslashreplace')

    def value(kind):
        if kind == STR:
            return repr(rstr())
        if kind == ARR:
            ek, n = rd('<I'), rd('<Q')
            return '[' + ', '.join(value(ek) for _ in range(n)) + ']'
        v = rd(FMT[kind])
        return repr(bool(v)) if kind == BOOL else repr(v)

    assert b[:4] == b'GGUF'
    pos[0] = 4
    version, nt, nkv = rd('<I'), rd('<Q'), rd('<Q')
    print('version', version)
    align = 32
    for _ in range(nkv):
        key = rstr()
        kind = rd('<I')
        text = value(kind)
        if key == 'general.alignment':
            align = int(text)
        print('kv', key, kind, text)
    infos = []
    for _ in range(nt):
        name = rstr()
        nd = rd('<I')
        dims = [rd('<q') for _ in range(nd)]
        infos.append((name, dims, rd('<I'), rd('<q')))
    start = (pos[0] + align - 1) // align * align
    ends = [start + off for (_, _, _, off) in infos[1:]] + [len(b)]
    for (name, dims, typ, off), end in zip(infos, ends):
        print('tensor', name, dims, typ, off, b[start + off:end].rstrip(b'\0').hex())
    print('size', len(b))


if __name__ == '__main__':
    if sys.argv[1] == 'fixtures':
        fixtures(sys.argv[2])
    else:
        dump(sys.argv[2])
