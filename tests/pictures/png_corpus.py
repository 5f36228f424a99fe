"""Writes a PNG corpus and the RGBA pixels each file must decode to.

Usage: png_corpus.py FOLDER. For every case NAME it writes NAME.png and
NAME.rgba (width, height as two big-endian 32-bit numbers, then the
pixels), and lists the names in FOLDER/cases.txt. The files are encoded
here (filters applied by the encoder, CRCs right unless a case breaks
them) and the pixels follow the decoder's rules from the raw samples, so
the decoder's unfiltering and sample reading are checked against an
encoder written apart.
"""
import random
import struct
import sys
import zlib

out = sys.argv[1]
rng = random.Random(7)
names = []


def chunk(kind, data, good_crc=True):
    crc = zlib.crc32(kind + data) if good_crc else 0x12345678
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp_bits, filters):
    d = 1 if bpp_bits < 16 else bpp_bits // 8
    res = b""
    prev = bytes(len(rows[0]))
    for y, row in enumerate(rows):
        f = filters[y]
        enc = bytearray()
        for i, v in enumerate(row):
            left = row[i - d] if i >= d else 0
            up = prev[i]
            ul = prev[i - d] if i >= d else 0
            pred = [0, left, up, (left + up) // 2, paeth(left, up, ul)][f] if f < 5 else 0
            enc.append((v - pred) & 255)
        res += bytes([f]) + bytes(enc)
        prev = row
    return res


def pack(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    per = 8 // depth
    outb = bytearray()
    for i in range(0, len(samples), per):
        byte = 0
        for k in range(per):
            v = samples[i + k] if i + k < len(samples) else 0
            byte |= v << (8 - depth * (k + 1))
        outb.append(byte)
    return bytes(outb)


def write(name, w, h, depth, ct, rows_samples, extra=b"", filters=None, good_crc=True, tail=b"", expected=None):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ct]
    rows = [pack(r, depth) for r in rows_samples]
    filters = filters or [y % 5 for y in range(h)]
    raw = filter_rows(rows, channels * depth, filters)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ct, 0, 0, 0), good_crc)
    png += extra + chunk(b"IDAT", zlib.compress(raw)[:len(zlib.compress(raw)) // 2], good_crc)
    png += chunk(b"IDAT", zlib.compress(raw)[len(zlib.compress(raw)) // 2:], good_crc)
    png += tail + chunk(b"IEND", b"", good_crc)
    open(f"{out}/{name}.png", "wb").write(png)
    open(f"{out}/{name}.rgba", "wb").write(struct.pack(">II", w, h) + bytes(expected))
    names.append(name)


def scale(v, depth, ct):
    if depth == 16:
        return v >> 8
    if depth == 8 or ct == 3:
        return v
    return v * 255 // ((1 << depth) - 1)


def case(name, w, h, depth, ct, plte=None, trns=None, **kw):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ct]
    top = (1 << depth) - 1
    rows = [[rng.randint(0, top) for _ in range(w * channels)] for _ in range(h)]
    extra = b""
    if plte is not None:
        extra += chunk(b"PLTE", plte)
    if trns is not None:
        extra += chunk(b"tRNS", trns)
    if ct == 0 and trns is not None and len(trns) >= 2:
        # make sure some pixels hold the key's raw value
        raw_key = (trns[0] << 8 | trns[1]) if depth != 16 else None
        for r in rows:
            if depth == 16:
                r[0] = trns[0] << 8 | rng.randint(0, 255)
            elif raw_key is not None and raw_key <= top:
                r[0] = raw_key
    exp = []
    for r in rows:
        for x in range(w):
            s = [scale(v, depth, ct) for v in r[x * channels:(x + 1) * channels]]
            if ct == 0:
                key = -1
                if trns is not None and len(trns) >= 2:
                    v16 = trns[0] << 8 | trns[1]
                    key = trns[0] if depth == 16 else v16 if depth == 8 else v16 * (255 // top)
                exp += [s[0]] * 3 + [0 if s[0] == key else 255]
            elif ct == 2:
                exp += s + [255]
            elif ct == 3:
                i = s[0]
                rgb = list(plte[3 * i:3 * i + 3]) if plte and 3 * i + 2 < len(plte) else [255, 255, 255]
                exp += rgb + [trns[i] if trns and i < len(trns) else 255]
            elif ct == 4:
                exp += [s[0]] * 3 + [s[1]]
            else:
                exp += s
    write(name, w, h, depth, ct, rows, extra=extra, expected=exp, **kw)


for ct, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (4, (8, 16)), (6, (8, 16))):
    for d in depths:
        case(f"type{ct}_depth{d}", 13, 11, d, ct)
for d in (1, 2, 4, 8):
    n = (1 << d) - 1 if d < 8 else 200  # short palette: some indexes past it
    plte = bytes(rng.randint(0, 255) for _ in range(3 * max(n, 1)))
    case(f"palette_depth{d}", 13, 11, d, 3, plte=plte, trns=bytes([0, 128]))
for d in (1, 2, 4, 8, 16):
    top = (1 << d) - 1
    case(f"grey_key_depth{d}", 9, 6, d, 0, trns=struct.pack(">H", min(1, top) if d < 16 else 0x4100))
case("grey8_key_above_255", 9, 6, 8, 0, trns=struct.pack(">H", 0x0120))
case("rgb_with_trns_opaque", 9, 6, 8, 2, trns=bytes(6))
case("filter_byte_7", 9, 6, 8, 2, filters=[0, 7, 1, 9, 4, 255])
case("wrong_crcs", 9, 6, 8, 6, good_crc=False)
case("chunk_cut_at_end", 9, 6, 8, 2)
# the last case gets a chunk whose length runs past the end, after IEND is
# dropped: the chunks before it still count
path = f"{out}/chunk_cut_at_end.png"
data = open(path, "rb").read()[:-12] + struct.pack(">I", 1000) + b"tEXt" + b"abc"
open(path, "wb").write(data)

open(f"{out}/cases.txt", "w").write("\n".join(names) + "\n")
