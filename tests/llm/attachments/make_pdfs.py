"""PDF files for the PDF text tests, compressed by python3's zlib.

make_pdfs.py hand OUT: a file written by hand with Flate, plain, picture,
other-filter and far-dictionary streams.
make_pdfs.py bomb OUT COUNT: COUNT Flate streams of text followed by
2^28 - 129 blanks each (about COUNT x 256 MiB once inflated).
"""
import sys
import zlib


def obj(num, dictionary, content):
    return (b"%d 0 obj\n<< %s /Length %d >>\nstream\r\n" % (num, dictionary, len(content)) + content +
            b"\r\nendstream\nendobj\n")


def hand(out):
    flate = zlib.compress(
        b"BT /F1 12 Tf 72 700 Td (Bonjour) Tj 0 -14 Td (le monde) Tj ET\n"
        b"BT [(Bon) -250 (jour)] TJ T* [(coll) -150 (\\351)] TJ TD (caf\\351 \\(chaud\\)) Tj ET\n"
        b"BT (a \\(b) (c\\) d) Tj ET")
    parts = [b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"]
    parts.append(obj(1, b"/Filter /FlateDecode", flate))
    parts.append(obj(2, b"", b"BT (brut) Tj (ligne (imbriqu\\351e) fin) Tj ET"))
    parts.append(obj(3, b"/Type /XObject /Subtype /Image /Filter /FlateDecode",
                     zlib.compress(b"BT (image) Tj ET")))
    parts.append(obj(4, b"/Filter /LZWDecode", b"BT (lzw) Tj ET"))
    parts.append(obj(5, b"", b"(sans bloc de texte) Tj"))
    # The dictionary begins 2000 bytes or more before "stream": none, so
    # its Flate filter is not seen and the bytes are read as they are.
    parts.append(b"6 0 obj\n<< /Filter /FlateDecode >>" + b" " * 2000 +
                 b"stream\nBT (loin) Tj ET\nendstream\nendobj\n")
    parts.append(obj(7, b"/Filter /FlateDecode", b"\x78\x9c\xff\xff corrompu"))
    parts.append(b"trailer\n<< /Root 1 0 R >>\n%%EOF\n")
    open(out, "wb").write(b"".join(parts))


def blanks_deflate(matches):
    """A final fixed-Huffman block: one blank, then `matches` copies of
    258 bytes at distance 1, then the end code. Built as a bit string
    (first bit first) and packed in one conversion, so it costs little
    whatever its size."""
    header = "1" + "10"                  # BFINAL, then BTYPE 1 written low bit first
    blank = format(0x30 + 0x20, "08b")   # literal 32: 8-bit code 0x30 + 32
    match = format(0xC0 + 5, "08b") + "00000"  # symbol 285 (length 258), distance code 0
    bits = header + blank + match * matches + "0000000"  # end of block: symbol 256
    bits += "0" * (-len(bits) % 8)
    return int(bits[::-1], 2).to_bytes(len(bits) // 8, "little")


def bomb(out, count):
    tail = blanks_deflate(1040447)  # 1 + 258 x 1040447 = 2^28 - 129 bytes
    parts = [b"%PDF-1.4\n"]
    for i in range(count):
        head = b"BT (s%d) Tj ET " % (i + 1)
        # A zlib header, a stored block with the distinct head, then the
        # shared final block of blanks (it starts on a byte boundary).
        stored = b"\x00" + len(head).to_bytes(2, "little") + (len(head) ^ 0xFFFF).to_bytes(2, "little") + head
        parts.append(obj(i + 1, b"/Filter /FlateDecode", b"\x78\x9c" + stored + tail))
    parts.append(b"%%EOF\n")
    open(out, "wb").write(b"".join(parts))


if __name__ == "__main__":
    if sys.argv[1] == "hand":
        hand(sys.argv[2])
    else:
        bomb(sys.argv[2], int(sys.argv[3]))
