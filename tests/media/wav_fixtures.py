#!/usr/bin/python3
"""Writes hand-made WAV files into the folder given, for the reader's tests.

Each file shows one layout the reader must walk: odd chunks with their pad
byte, bodies cut short, a header without channels, "fmt " fields past the
end of the file, several "data" chunks, a body size near 4 GiB.
"""
import struct
import sys
import os


def chunk(cid, body):
    size = len(body)
    pad = b"\0" if len(body) % 2 else b""
    return cid + struct.pack("<I", size) + body + pad


def fmt(channels, rate, bits, code=1):
    frame = channels * bits // 8
    return chunk(b"fmt ", struct.pack("<HHIIHH", code, channels, rate, rate * frame, frame, bits))


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def pcm(*values):
    return struct.pack("<%dh" % len(values), *values)


out = sys.argv[1]
files = {
    # Frames (1000, -1000) mix down to silence.
    "stereo_opposite.wav": riff(fmt(2, 8000, 16), chunk(b"data", pcm(1000, -1000, 1000, -1000))),
    # An odd LIST chunk (3 bytes and its pad) before the data.
    "odd_list.wav": riff(fmt(1, 8000, 16), chunk(b"LIST", b"abc"), chunk(b"data", pcm(16384, -16384, 32767))),
    # The data chunk claims 1000 bytes; the file holds 3 samples and a half.
    "cut_body.wav": riff(fmt(1, 8000, 16)) + b"data" + struct.pack("<I", 1000) + pcm(100, 200, 300) + b"\x01",
    # No channels: no frames to read.
    "zero_channels.wav": riff(fmt(0, 8000, 16), chunk(b"data", pcm(1, 2, 3, 4))),
    # A fmt chunk that says 16 bytes but the file ends 6 bytes into its body.
    "fmt_past_end.wav": b"RIFF" + struct.pack("<I", 100) + b"WAVE" + chunk(b"LIST", b"x" * 14)
    + b"fmt " + struct.pack("<I", 16) + struct.pack("<HHH", 1, 2, 8000),
    # Two data chunks: both appended; the duration is the last one's.
    "two_data.wav": riff(fmt(1, 8000, 16), chunk(b"data", pcm(8192, 8192)), chunk(b"data", pcm(-8192))),
    # A chunk whose size is near 4 GiB: the walk goes past the end, no wrap.
    "huge_chunk.wav": riff(fmt(1, 8000, 16), b"junk" + struct.pack("<I", 0xFFFFFFFF) + b"\0" * 8,
                           chunk(b"data", pcm(1, 2))),
    # A header without any fmt chunk.
    "no_fmt.wav": riff(chunk(b"data", pcm(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16))),
    # A data chunk claiming 4 GiB in a 244-byte file of 100 samples.
    "claims_hours.wav": riff(fmt(1, 8000, 16)) + b"data" + struct.pack("<I", 0xFFFFFFFF) + pcm(*range(100)),
    # A fmt chunk of 14 bytes (no bits field), and a rate of 0.
    "fmt_short.wav": riff(chunk(b"fmt ", struct.pack("<HHIIH", 1, 1, 8000, 16000, 2)), chunk(b"data", pcm(1, 2))),
    "rate_zero.wav": riff(fmt(1, 0, 16), chunk(b"data", pcm(1, 2))),
    # Not a RIFF file, and a file too short to be one.
    "not_riff.wav": b"RIFX" + b"\0" * 60,
    "short.wav": riff(fmt(1, 8000, 16))[:40],
}
for name, data in files.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
