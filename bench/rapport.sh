#!/usr/bin/env bash
# Reports from programs, as whole processes, over ROUNDS rounds (default 5),
# medians:
#
#   bash bench/rapport.sh [ROUNDS]
#
# - a Varno+ program filling the default design "factures" with 50,000
#   rows of "ligne" and writing the PDF (about 1,500 pages): the whole
#   process at most 2 s, and its pages per second beside libharu's on the
#   PDF writer's page benchmark (1,000 pages of 60 rows, bench/pdf_pages);
# - layoutLines of a 1 MB paragraph and of a 1 MB word: at most 100 ms each
#   (bench/report_lines).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(cd "${KBVARNO_BUILD:-build}" && pwd)
rounds=${1:-5}
ninja -C "$BUILD" -j4 kbvarno kbvarnogen pdf_pages report_lines >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir "$out/projet"
cp tests/scripts/rapport/factures/etat_factures.prg "$out/projet/"
cat >"$out/projet/principal.prg" <<'PRG'
r = rapport.debut(systeme.env("SORTIE"), "factures")
pour i = 1 a 50000
  r:ajoute("ligne", {libelle = "Article " .. i, valeur = i})
finpour
r.fin()
? r.nombrepages()
PRG
"$BUILD/kbvarnogen" "$out/projet" -o "$out/prog" >/dev/null

for ((r = 0; r < rounds; r++)); do
  start=$(date +%s.%N)
  pages=$(SORTIE="$out/factures.pdf" KBGUI_PATH="$BUILD" "$out/prog")
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v p="$pages" 'BEGIN {printf "s %.3f pages %d pages/s %.0f\n", e - s, p, p / (e - s)}' \
    >>"$out/rapport"
  "$BUILD/bench/pdf_pages" libharu "$out/haru.pdf" >>"$out/libharu"
done
qpdf --check "$out/factures.pdf" >/dev/null

median() {
  awk -v k="$2" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' "$1" | sort -g |
    awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
s=$(median "$out/rapport" s)
echo "rapport 50 000 lignes : $(median "$out/rapport" pages) pages en $s s (objectif <= 2 s), $(median "$out/rapport" pages/s) pages/s"
echo "libharu (pdf_pages, 60 lignes par page) : $(median "$out/libharu" pages/s) pages/s"
# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
ours_line "$BUILD"
peer_line libharu "$(deb_version libhpdf-2.3.0)" "paquet Debian, HPDF_COMP_ALL (pages compressées comme les nôtres)" 1
"$BUILD/bench/report_lines"
