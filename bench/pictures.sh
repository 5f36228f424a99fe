#!/usr/bin/env bash
# The picture decoders against libpng and libjpeg-turbo, decoding from
# memory, each timing its own process pinned to one core (PICTURES_CPU,
# default 2), interleaved over ROUNDS rounds (default 7), medians:
#
#   bash bench/pictures.sh [ROUNDS]
#
# The pictures: a 3840 x 2556 photograph-like plasma as an RGB PNG
# (ImageMagick's defaults); for JPEG, a 4000 x 3000 photograph-like plasma
# with noise as a q90 4:2:0 file and a 2939 x 2499 screenshot-like
# picture (windows, toolbars, lines of glyph-sized strokes, drawn by
# bench/screenshot_mvg.py) as a q90 file, both by cjpeg with its defaults
# otherwise. Bars: PNG within 1.5 times libpng's time, JPEG at least
# libjpeg-turbo's speed. The JPEG rows also give the speed with our
# scalar and AVX2 kernels ("ours" takes the widest the processor has, AVX-512
# where there is one). A last row gives, for each JPEG picture, the median
# ratio of decodes by ours and by the peer in turn within one process (41
# rounds), which the host's load moves less. libjpeg-turbo writes RGBX, four bytes a pixel as ours
# does (the callers take RGBA). The load of the machine is printed before
# and after, with the processor's vector instruction sets and the level of
# the kernels each side ran.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KBVARNO_BUILD:-build}
rounds=${1:-7}
cpu=${PICTURES_CPU:-2}
ninja -C "$BUILD" -j4 picture_peers >/dev/null
run() { taskset -c "$cpu" "$BUILD/bench/picture_peers" "$@"; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
convert -size 3840x2556 -seed 11 plasma:fractal -blur 0x1 "$out/src.ppm" 2>/dev/null
convert "$out/src.ppm" PNG24:"$out/big.png"
convert -size 4000x3000 -seed 11 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian "$out/photo.ppm" 2>/dev/null
cjpeg -quality 90 -sample 2x2 -outfile "$out/photo.jpg" "$out/photo.ppm"
python3 bench/screenshot_mvg.py 2939 2499 >"$out/shot.mvg"
convert -size 2939x2499 "mvg:$out/shot.mvg" "$out/shot.ppm"
cjpeg -quality 90 -outfile "$out/shot.jpg" "$out/shot.ppm"
echo "load before: $(uptime)"
for ((r = 0; r < rounds; r++)); do
  for impl in ours peer; do
    run png $impl "$out/big.png" >>"$out/png-$impl"
    for pic in photo shot; do run jpeg $impl "$out/$pic.jpg" >>"$out/$pic-$impl"; done
  done
  for pic in photo shot; do
    run jpeg scalar "$out/$pic.jpg" >>"$out/$pic-scalar"
    run jpeg avx2 "$out/$pic.jpg" >>"$out/$pic-avx2"
  done
done
for pic in photo shot; do run jpeg pair "$out/$pic.jpg" >"$out/$pic-pair"; done
echo "load after:  $(uptime)"
echo "noyaux JPEG : nous $(awk '{for (i = 1; i < NF; i++) if ($i == "kernels") print $(i + 1)}' "$out/photo-ours" | sort -u | tr '\n' ' ')(ligne « ours ») ; libjpeg-turbo : son SIMD choisi à l'exécution (AVX2 là où le processeur l'a)"

# shellcheck source=bench/medians.sh
. bench/medians.sh
# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
machine_line
kernel_line jpeg zlib
ours_line "$BUILD"
peer_line libpng "$(deb_version libpng16-16)" "paquet Debian" 1
peer_line libjpeg-turbo "$(deb_version libjpeg62-turbo)" "paquet Debian (transformée entière lente, sur-échantillonnage lissé, sortie RGBX ; SIMD de la bibliothèque), cœur $cpu" 1
o=$(median "$out/png-ours" mpix)
p=$(median "$out/png-peer" mpix)
d=$(median "$out/png-ours" maxdiff)
awk -v o="$o" -v p="$p" -v d="$d" 'BEGIN {
  printf "png   ours %7.1f Mpix/s  peer %7.1f Mpix/s  time ratio %.2f (bar 1.5)  max RGB difference %d\n", o, p, p / o, d
}'
for pic in photo shot; do
  o=$(median "$out/$pic-ours" mpix)
  p=$(median "$out/$pic-peer" mpix)
  s=$(median "$out/$pic-scalar" mpix)
  a=$(median "$out/$pic-avx2" mpix)
  d=$(median "$out/$pic-ours" maxdiff)
  awk -v k="$pic" -v o="$o" -v p="$p" -v s="$s" -v a="$a" -v d="$d" 'BEGIN {
    printf "jpeg %-5s ours %7.1f Mpix/s (scalar %6.1f, AVX2 %6.1f)  peer %7.1f Mpix/s  speed ratio %.2f (bar 1.0)  max RGB difference %d\n",
      k, o, s, a, p, o / p, d
  }'
done
for pic in photo shot; do
  awk -v k="$pic" '{ printf "jpeg %-5s in turn within one process (41 rounds, kernels %s): ours %.2f ms, peer %.2f ms, median speed ratio %.2f\n", k, $8, $4, $6, $2 }' "$out/$pic-pair"
done
