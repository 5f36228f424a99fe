#!/usr/bin/env bash
# The shared inflate engine and the reports' compressor against libdeflate
# (Debian's package, level 6 for compression, one thread, its own buffers
# sized by the caller as its users size them), each timing its own process
# on the thread's CPU time, interleaved over ROUNDS rounds (default 9),
# medians:
#
#   bash bench/zflate.sh [ROUNDS]
#
# Prints MB/s of input (compression) and of output (decompression of zlib
# -6 streams), the ratios ours / libdeflate with their target, and the
# start of the SHA-256 of our compressed bytes: it must read the same in
# every round and from one build to the next (the compressor's output is
# fixed). The corpus is bench/reports.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KBVARNO_BUILD:-build}
rounds=${1:-9}
ninja -C "$BUILD" -j4 zflate_peers >/dev/null

corpus=(/usr/share/common-licenses/GPL-3 /usr/include/zlib.h
        /usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm
        /usr/lib/x86_64-linux-gnu/libz.so.1.2.13
        /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
        /usr/share/doc/libtasn1-doc/libtasn1.pdf)
files=()
for f in "${corpus[@]}"; do [[ -f $f ]] && files+=("$f"); done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((r = 0; r < rounds; r++)); do
  for impl in ours libdeflate6; do
    "$BUILD/bench/zflate_peers" deflate $impl "${files[@]}" >>"$out/deflate-$impl"
  done
  for impl in ours libdeflate; do
    "$BUILD/bench/zflate_peers" inflate $impl "${files[@]}" >>"$out/inflate-$impl"
  done
done

# shellcheck source=bench/medians.sh
. bench/medians.sh

# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
machine_line
kernel_line zlib
ours_line "$BUILD"
peer_line libdeflate "$(deb_version libdeflate0)" "paquet Debian, niveau 6 en compression" 1
echo "corpus : ${#files[@]} fichiers + flux de pages + plans d'image, $(median "$out/deflate-ours" bytes) octets, $rounds tours"
digests=$(awk '{for (i = 1; i < NF; i++) if ($i == "sha256") print $(i + 1)}' "$out/deflate-ours" | sort -u | tr '\n' ' ')
echo "compression ours : $(median "$out/deflate-ours" MB/s) Mo/s, taille $(median "$out/deflate-ours" size) %, sha256 ${digests% }"
echo "compression libdeflate -6 : $(median "$out/deflate-libdeflate6" MB/s) Mo/s, taille $(median "$out/deflate-libdeflate6" size) %"
echo "compression ours / libdeflate : $(ratio "$(median "$out/deflate-ours" MB/s)" "$(median "$out/deflate-libdeflate6" MB/s)") (objectif >= 0.9)"
for impl in ours libdeflate; do
  echo "décompression $impl : $(median "$out/inflate-$impl" MB/s) Mo/s"
done
echo "décompression ours / libdeflate : $(ratio "$(median "$out/inflate-ours" MB/s)" "$(median "$out/inflate-libdeflate" MB/s)") (objectif >= 0.9)"
