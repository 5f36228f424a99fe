#!/usr/bin/env python3
"""Independent decoder and encoder of the ggml block formats, in plain
python, for the unit tests: float32 arithmetic is emulated by rounding each
double result to float32 (exact for one +, -, * or / of two float32s).

  ref_blocks.py decode TYPE IN OUT   blocks of IN -> float32 values in OUT
  ref_blocks.py encode TYPE IN OUT   float32 values of IN -> blocks in OUT
  ref_blocks.py half IN OUT          float32 values -> binary16 patterns
"""
import math
import struct
import sys


def f32(x):
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def half(b, o):
    return struct.unpack_from('<e', b, o)[0]


def to_half(x):
    try:
        return struct.unpack('<H', struct.pack('<e', x))[0]
    except OverflowError:
        return 0xFC00 if x < 0 else 0x7C00


def mul(a, b):
    return f32(a * b)


def sub(a, b):
    return f32(a - b)


def add(a, b):
    return f32(a + b)


def div(a, b):
    return f32(a / b)


def i8(v):
    return v - 256 if v > 127 else v


def dec_q4_0(b):
    d = half(b, 0)
    y = [0.0] * 32
    for j in range(16):
        y[j] = mul((b[2 + j] & 15) - 8, d)
        y[j + 16] = mul((b[2 + j] >> 4) - 8, d)
    return y


def dec_q4_1(b):
    d, m = half(b, 0), half(b, 2)
    y = [0.0] * 32
    for j in range(16):
        y[j] = add(mul(b[4 + j] & 15, d), m)
        y[j + 16] = add(mul(b[4 + j] >> 4, d), m)
    return y


def dec_q5(b, with_min):
    d = half(b, 0)
    m = half(b, 2) if with_min else 0.0
    qh = struct.unpack_from('<I', b, 4 if with_min else 2)[0]
    qs = 8 if with_min else 6
    y = [0.0] * 32
    for j in range(16):
        x0 = (b[qs + j] & 15) | (((qh >> j) & 1) << 4)
        x1 = (b[qs + j] >> 4) | (((qh >> (j + 16)) & 1) << 4)
        if with_min:
            y[j], y[j + 16] = add(mul(x0, d), m), add(mul(x1, d), m)
        else:
            y[j], y[j + 16] = mul(x0 - 16, d), mul(x1 - 16, d)
    return y


def dec_q8(b, dsz, qoff, n):
    d = struct.unpack_from('<f', b, 0)[0] if dsz == 4 else half(b, 0)
    return [mul(i8(b[qoff + i]), d) for i in range(n)]


def dec_q2_k(b):
    d, dmin = half(b, 80), half(b, 82)
    y = [0.0] * 256
    for h in range(2):
        for k in range(4):
            for part in range(2):
                sc = b[8 * h + 2 * k + part]
                dl, ml = mul(d, sc & 15), mul(dmin, sc >> 4)
                for l in range(16):
                    q = (b[16 + 32 * h + 16 * part + l] >> (2 * k)) & 3
                    y[128 * h + 32 * k + 16 * part + l] = sub(mul(dl, q), ml)
    return y


def dec_q3_k(b):
    d = half(b, 108)
    a0, a1, t = struct.unpack_from('<III', b, 96)
    w = [(a0 & 0x0F0F0F0F) | ((t & 0x03030303) << 4),
         (a1 & 0x0F0F0F0F) | (((t >> 2) & 0x03030303) << 4),
         ((a0 >> 4) & 0x0F0F0F0F) | (((t >> 4) & 0x03030303) << 4),
         ((a1 >> 4) & 0x0F0F0F0F) | (((t >> 6) & 0x03030303) << 4)]
    S = [(w[i // 4] >> (8 * (i % 4))) & 255 for i in range(16)]
    y = [0.0] * 256
    m = 1
    for h in range(2):
        for k in range(4):
            for part in range(2):
                dl = mul(d, S[8 * h + 2 * k + part] - 32)
                for l in range(16):
                    e = 16 * part + l
                    q = ((b[32 + 32 * h + e] >> (2 * k)) & 3) - (0 if b[e] & m else 4)
                    y[128 * h + 32 * k + e] = mul(dl, q)
            m <<= 1
    return y


def scale_min_k4(j, q):
    if j < 4:
        return q[j] & 63, q[j + 4] & 63
    return (q[j + 4] & 15) | ((q[j - 4] >> 6) << 4), (q[j + 4] >> 4) | ((q[j] >> 6) << 4)


def dec_q45_k(b, five):
    d, dmin = half(b, 0), half(b, 2)
    sc = b[4:16]
    qs = 48 if five else 16
    y = [0.0] * 256
    for k in range(4):
        for part in range(2):
            s, mn = scale_min_k4(2 * k + part, sc)
            dl, ml = mul(d, s), mul(dmin, mn)
            for l in range(32):
                q = b[qs + 32 * k + l]
                q = (q >> 4) if part else (q & 15)
                if five and b[16 + l] & ((1 + part) << (2 * k)):
                    q += 16
                y[64 * k + 32 * part + l] = sub(mul(dl, q), ml)
    return y


def dec_q6_k(b):
    d = half(b, 208)
    y = [0.0] * 256
    for h in range(2):
        ql, qh, sc = 64 * h, 128 + 32 * h, 192 + 8 * h
        for l in range(32):
            g = l // 16
            q = [((b[ql + l] & 15) | ((b[qh + l] & 3) << 4)) - 32,
                 ((b[ql + l + 32] & 15) | (((b[qh + l] >> 2) & 3) << 4)) - 32,
                 ((b[ql + l] >> 4) | (((b[qh + l] >> 4) & 3) << 4)) - 32,
                 ((b[ql + l + 32] >> 4) | (((b[qh + l] >> 6) & 3) << 4)) - 32]
            for i in range(4):
                y[128 * h + 32 * i + l] = mul(mul(d, i8(b[sc + g + 2 * i])), q[i])
    return y


DECODERS = {
    2: (18, dec_q4_0), 3: (20, dec_q4_1), 6: (22, lambda b: dec_q5(b, False)),
    7: (24, lambda b: dec_q5(b, True)), 8: (34, lambda b: dec_q8(b, 2, 2, 32)),
    9: (36, lambda b: dec_q8(b, 2, 4, 32)), 10: (84, dec_q2_k), 11: (110, dec_q3_k),
    12: (144, lambda b: dec_q45_k(b, False)), 13: (176, lambda b: dec_q45_k(b, True)),
    14: (210, dec_q6_k), 15: (292, lambda b: dec_q8(b, 4, 4, 256)),
}


def trunc(x):
    return int(x) if x == x else 0


def nearest(x):
    return int(math.copysign(math.floor(abs(x) + 0.5), x)) if x == x else 0


def inv(d):
    return div(1.0, d) if d != 0 else 0.0


def signed_max(x):
    amax = mx = 0.0
    for v in x:
        if abs(v) > amax:
            amax, mx = abs(v), v
    return amax, mx


def enc_q4_0(x):
    _, mx = signed_max(x)
    d = mul(mx, -0.125)
    i = inv(d)
    out = bytearray(struct.pack('<H', to_half(d)))
    for j in range(16):
        q0 = min(15, trunc(add(mul(x[j], i), 8.5)))
        q1 = min(15, trunc(add(mul(x[j + 16], i), 8.5)))
        out.append((q0 | (q1 << 4)) & 255)
    return bytes(out)


def enc_q8_0(x):
    amax, _ = signed_max(x)
    d = div(amax, 127.0)
    i = inv(d)
    out = bytearray(struct.pack('<H', to_half(d)))
    for v in x:
        out.append(max(-127, min(127, nearest(mul(v, i)))) & 255)
    return bytes(out)


def enc_q6_k(x):
    scale = [div(signed_max(x[16 * s:16 * s + 16])[0], 31.0) for s in range(16)]
    g = max([0.0] + scale)
    isc = d = 0.0
    if g > 0:
        isc = div(127.0, g)
        d = div(1.0, isc)
    d2 = struct.unpack('<e', struct.pack('<H', to_half(d)))[0]
    out = bytearray(210)
    struct.pack_into('<H', out, 208, to_half(d))
    L = [0] * 256
    for s in range(16):
        ls = max(-128, min(127, nearest(mul(scale[s], isc))))
        out[192 + s] = ls & 255
        ds = mul(ls, d2)
        for i in range(16):
            q = nearest(div(x[16 * s + i], ds)) if ds != 0 else 0
            L[16 * s + i] = max(-32, min(31, q)) + 32
    for h in range(2):
        for l in range(32):
            a, b2, c, e = (L[128 * h + l], L[128 * h + 32 + l], L[128 * h + 64 + l], L[128 * h + 96 + l])
            out[64 * h + l] = (a & 15) | ((c & 15) << 4)
            out[64 * h + 32 + l] = (b2 & 15) | ((e & 15) << 4)
            out[128 + 32 * h + l] = (a >> 4) | ((b2 >> 4) << 2) | ((c >> 4) << 4) | ((e >> 4) << 6)
    return bytes(out)


def enc_32(x, bits, with_min):
    qmax = (1 << bits) - 1
    if with_min:
        lo, hi = math.inf, -math.inf
        for v in x:
            lo, hi = min(lo, v), max(hi, v)
        d = div(sub(hi, lo), qmax)
        q = [min(qmax, trunc(add(mul(sub(v, lo), inv(d)), 0.5))) for v in x]
        out = bytearray(struct.pack('<HH', to_half(d), to_half(lo)))
    else:
        _, mx = signed_max(x)
        d = mul(mx, -0.125 if bits == 4 else -0.0625)
        bias = 8.5 if bits == 4 else 16.5
        q = [min(qmax, trunc(add(mul(v, inv(d)), bias))) for v in x]
        out = bytearray(struct.pack('<H', to_half(d)))
    if bits == 5:
        qh = 0
        for j in range(16):
            qh |= ((q[j] >> 4) & 1) << j
            qh |= ((q[j + 16] >> 4) & 1) << (j + 16)
        out += struct.pack('<I', qh)
    for j in range(16):
        out.append((q[j] & 15) | ((q[j + 16] & 15) << 4))
    return bytes(out)


ENCODERS = {2: (32, enc_q4_0), 3: (32, lambda x: enc_32(x, 4, True)), 6: (32, lambda x: enc_32(x, 5, False)),
            7: (32, lambda x: enc_32(x, 5, True)), 8: (32, enc_q8_0), 14: (256, enc_q6_k)}


def main():
    mode = sys.argv[1]
    if mode == 'half':
        data = open(sys.argv[2], 'rb').read()
        vals = struct.unpack('<%df' % (len(data) // 4), data)
        open(sys.argv[3], 'wb').write(struct.pack('<%dH' % len(vals), *[to_half(v) for v in vals]))
        return
    t = int(sys.argv[2])
    data = open(sys.argv[3], 'rb').read()
    out = bytearray()
    if mode == 'decode':
        size, fn = DECODERS[t]
        for o in range(0, len(data), size):
            vals = fn(data[o:o + size])
            out += struct.pack('<%df' % len(vals), *vals)
    else:
        n, fn = ENCODERS[t]
        for o in range(0, len(data), 4 * n):
            out += fn(list(struct.unpack_from('<%df' % n, data, o)))
    open(sys.argv[4], 'wb').write(bytes(out))


if __name__ == '__main__':
    main()
