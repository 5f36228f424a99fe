#!/usr/bin/env bash
# The reports' zlib codec and PDF writer against their peers, each timing
# its own process, interleaved over ROUNDS rounds (default 7), medians:
#
#   bash bench/reports.sh [ROUNDS]
#
# - compression: ours against zlib -6 (the bar) and zlib -1 (the stretch),
#   with the compressed sizes (ours are fixed by the format the writer
#   promises: one greedy fixed-Huffman block);
# - inflate of zlib -6 streams: ours against zlib (the bar) and libdeflate
#   (the stretch);
# - 1,000 A4 pages of 60 rows: ours against libharu, pages per second and
#   bytes per page;
# - a report design file of 200 bands and 10,000 items: generateReportCode
#   against python3's json.dumps(indent=2) and parseReportCode against
#   json.loads of the same JSON.
# The corpus: text and binary files every Debian system of the build has,
# plus report content streams and picture planes that zflate_peers makes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KBVARNO_BUILD:-build}
rounds=${1:-7}
ninja -C "$BUILD" -j4 zflate_peers pdf_pages etat_design >/dev/null

corpus=(/usr/share/common-licenses/GPL-3 /usr/include/zlib.h
        /usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm
        /usr/lib/x86_64-linux-gnu/libz.so.1.2.13
        /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
        /usr/share/doc/libtasn1-doc/libtasn1.pdf)
files=()
for f in "${corpus[@]}"; do [[ -f $f ]] && files+=("$f"); done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$BUILD/bench/etat_design" make "$out/etat_grand.prg"
for ((r = 0; r < rounds; r++)); do
  for impl in ours zlib6 zlib1 libdeflate6; do
    "$BUILD/bench/zflate_peers" deflate $impl "${files[@]}" >>"$out/deflate-$impl"
  done
  for impl in ours zlib libdeflate; do
    "$BUILD/bench/zflate_peers" inflate $impl "${files[@]}" >>"$out/inflate-$impl"
  done
  for impl in ours libharu; do
    "$BUILD/bench/pdf_pages" $impl "$out/pages.pdf" >>"$out/pages-$impl"
  done
  for step in write read; do
    "$BUILD/bench/etat_design" $step "$out/etat_grand.prg" >>"$out/etat-ours-$step"
    python3 bench/etat_design_peer.py $step "$out/etat_grand.prg" >>"$out/etat-python-$step"
  done
done

# shellcheck source=bench/medians.sh
. bench/medians.sh

# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
machine_line
kernel_line zlib
ours_line "$BUILD"
peer_line zlib "$(deb_version zlib1g)" "paquet Debian, niveaux -6 et -1" 1
peer_line libdeflate "$(deb_version libdeflate0)" "paquet Debian, niveau 6" 1
peer_line libharu "$(deb_version libhpdf-2.3.0)" "paquet Debian, HPDF_COMP_ALL (pages compressées comme les nôtres)" 1
python_peer
bytes=$(median "$out/deflate-ours" bytes)
echo "corpus : ${#files[@]} fichiers + flux de pages + plans d'image, $bytes octets"
for impl in ours zlib6 zlib1 libdeflate6; do
  echo "compression $impl : $(median "$out/deflate-$impl" MB/s) Mo/s, taille $(median "$out/deflate-$impl" size) %"
done
d=$(median "$out/deflate-ours" MB/s)
echo "compression ours / zlib -6 : $(ratio "$d" "$(median "$out/deflate-zlib6" MB/s)") (objectif >= 1)"
echo "compression ours / zlib -1 : $(ratio "$d" "$(median "$out/deflate-zlib1" MB/s)") (visée >= 1)"
for impl in ours zlib libdeflate; do
  echo "décompression $impl : $(median "$out/inflate-$impl" MB/s) Mo/s"
done
i=$(median "$out/inflate-ours" MB/s)
echo "décompression ours / zlib : $(ratio "$i" "$(median "$out/inflate-zlib" MB/s)") (objectif >= 1)"
echo "décompression ours / libdeflate : $(ratio "$i" "$(median "$out/inflate-libdeflate" MB/s)") (visée >= 1)"
for impl in ours libharu; do
  echo "pages $impl : $(median "$out/pages-$impl" pages/s) pages/s, $(median "$out/pages-$impl" bytes/page) octets/page"
done
echo "pages ours / libharu : $(ratio "$(median "$out/pages-ours" pages/s)" "$(median "$out/pages-libharu" pages/s)") (objectif >= 1)"
echo "dessin d'état : $(stat -c %s "$out/etat_grand.prg") octets, $(median "$out/etat-ours-read" items) éléments"
for step in write read; do
  o=$(median "$out/etat-ours-$step" ms)
  p=$(median "$out/etat-python-$step" ms)
  echo "dessin d'état $step : nous $o ms, python3 $p ms, python3 / nous $(ratio "$p" "$o") (objectif >= 1)"
done
