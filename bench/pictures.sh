#!/usr/bin/env bash
# The picture decoders against libpng and libjpeg-turbo, decoding from
# memory, each timing its own process, interleaved over ROUNDS rounds
# (default 5), medians:
#
#   bash bench/pictures.sh [ROUNDS]
#
# The pictures: a 3840 x 2556 photograph-like plasma as an RGB PNG (ImageMagick's
# defaults) and as a q90 4:2:0 JPEG (cjpeg). Bars: PNG within 1.5 times
# libpng's time, JPEG within 10 times libjpeg-turbo's.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KBVARNO_BUILD:-build}
rounds=${1:-5}
ninja -C "$BUILD" -j4 picture_peers >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
convert -size 3840x2556 -seed 11 plasma:fractal -blur 0x1 "$out/src.ppm" 2>/dev/null
convert "$out/src.ppm" PNG24:"$out/big.png"
cjpeg -quality 90 -sample 2x2 -outfile "$out/big.jpg" "$out/src.ppm"
for ((r = 0; r < rounds; r++)); do
  for impl in ours peer; do
    "$BUILD/bench/picture_peers" png $impl "$out/big.png" >>"$out/png-$impl"
    "$BUILD/bench/picture_peers" jpeg $impl "$out/big.jpg" >>"$out/jpeg-$impl"
  done
done

median() {
  awk -v k="$2" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' "$1" | sort -g |
    awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
ours_line "$BUILD"
peer_line libpng "$(deb_version libpng16-16)" "paquet Debian" 1
peer_line libjpeg-turbo "$(deb_version libjpeg62-turbo)" "paquet Debian (SIMD de la bibliothèque)" 1
for kind in png jpeg; do
  o=$(median "$out/$kind-ours" mpix)
  p=$(median "$out/$kind-peer" mpix)
  d=$(median "$out/$kind-ours" maxdiff)
  awk -v k="$kind" -v o="$o" -v p="$p" -v d="$d" 'BEGIN {
    bar = (k == "png") ? 1.5 : 10
    printf "%-4s ours %7.1f Mpix/s  peer %7.1f Mpix/s  time ratio %.2f (bar %.1f)  max RGB difference %d\n", k, o, p, p / o, bar, d
  }'
done
