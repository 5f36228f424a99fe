#!/bin/bash
# Writes the attachment tests' small picture and sound files, each made by
# an independent tool, into fixtures/. Run again only to change them: the
# files are committed, so the tests do not need the tools.
set -euo pipefail
cd "$(dirname "$0")/fixtures"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 37 × 23: a size whose width and height cannot be swapped unnoticed.
convert -size 37x23 gradient:red-blue -depth 8 "$tmp/grad.ppm"
convert "$tmp/grad.ppm" -strip png:grad.png
convert "$tmp/grad.ppm" grad.gif
convert "$tmp/grad.ppm" -type truecolor bmp3:grad.bmp
cp "$tmp/grad.ppm" grad.ppm
cjpeg -quality 80 "$tmp/grad.ppm" > grad.jpg
cjpeg -quality 80 -progressive "$tmp/grad.ppm" > grad_progressive.jpg
# Lossy (VP8), lossless (VP8L), and with alpha (VP8X: extended header).
convert "$tmp/grad.ppm" "$tmp/grad_in.png"
cwebp -quiet -q 80 "$tmp/grad_in.png" -o grad_vp8.webp
cwebp -quiet -lossless "$tmp/grad_in.png" -o grad_vp8l.webp
convert -size 37x23 gradient:'rgba(255,0,0,0.2)'-blue "$tmp/alpha.png"
cwebp -quiet -q 80 -exact "$tmp/alpha.png" -o grad_vp8x.webp
# Stereo 16-bit at 44100 Hz, 0.2 s; and mono 8-bit at 8000 Hz, 1.25 s.
sox -n -r 44100 -c 2 -b 16 stereo.wav synth 0.2 sine 440
sox -n -r 8000 -c 1 -b 8 mono8.wav synth 1.25 sine 300
