#!/usr/bin/env bash
# The attachments against their peers, interleaved over ROUNDS rounds
# (default 7), medians:
#
#   bash bench/attachments.sh [ROUNDS]
#
# - PDF text of a 300-page file from our PDF writer, each a whole process:
#   attachment_peers pdf against pdftotext. Bar: at most 0.5 times
#   pdftotext's time (we do no layout).
# - attachData of a 3840 x 2556 RGB PNG (the pictures benchmark's plasma)
#   against libpng's decode of the same file (picture_peers png peer).
#   Bar: within 1.5 times libpng's time.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KBVARNO_BUILD:-build}
rounds=${1:-7}
ninja -C "$BUILD" -j4 attachment_peers picture_peers >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$BUILD/bench/attachment_peers" makepdf "$out/300.pdf"
convert -size 3840x2556 -seed 11 plasma:fractal -blur 0x1 "$out/src.ppm" 2>/dev/null
convert "$out/src.ppm" PNG24:"$out/big.png"

now() { date +%s.%N; }
for ((r = 0; r < rounds; r++)); do
  t0=$(now)
  "$BUILD/bench/attachment_peers" pdf "$out/300.pdf" >"$out/ours.txt"
  t1=$(now)
  pdftotext -enc UTF-8 "$out/300.pdf" "$out/peer.txt"
  t2=$(now)
  echo "$t0 $t1" | awk '{print $2 - $1}' >>"$out/pdf-ours"
  echo "$t1 $t2" | awk '{print $2 - $1}' >>"$out/pdf-peer"
  "$BUILD/bench/attachment_peers" png "$out/big.png" >>"$out/png-ours"
  "$BUILD/bench/picture_peers" png peer "$out/big.png" >>"$out/png-peer"
done
# The same words, whatever the layout.
if ! cmp -s <(tr -s ' \n\f' '\n\n\n' <"$out/ours.txt" | grep -v '^$') \
            <(tr -s ' \n\f' '\n\n\n' <"$out/peer.txt" | grep -v '^$'); then
  echo "pdf: words differ from pdftotext's" >&2
  exit 1
fi

median() { sort -g "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
mpix() { awk '{for (i = 1; i < NF; i++) if ($i == "mpix") print $(i + 1)}' "$1" >"$1.v"; median "$1.v"; }
# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
machine_line
kernel_line zlib
ours_line "$BUILD"
peer_line pdftotext "$(deb_version poppler-utils)" "paquet Debian" 1
peer_line libpng "$(deb_version libpng16-16)" "paquet Debian" 1
o=$(median "$out/pdf-ours")
p=$(median "$out/pdf-peer")
awk -v o="$o" -v p="$p" 'BEGIN { printf "pdf  ours %.3f s  pdftotext %.3f s  time ratio %.2f (bar 0.5)\n", o, p, o / p }'
o=$(mpix "$out/png-ours")
p=$(mpix "$out/png-peer")
awk -v o="$o" -v p="$p" 'BEGIN { printf "png  attachData %.1f Mpix/s  libpng %.1f Mpix/s  time ratio %.2f (bar 1.5)\n", o, p, p / o }'
