#!/usr/bin/env bash
# Reports from programs, as whole processes, over ROUNDS rounds (default 7),
# interleaved, medians:
#
#   bash bench/rapport.sh [ROUNDS]
#
# - a Varno+ program filling the default design "factures" with 17,000
#   rows of "ligne" and writing the PDF (500 pages of 34 rows), beside
#   bench/rapport_peer, which writes the same 500 pages with libharu (the
#   same boxes, texts, rules and fonts, page for page): processor time of
#   each whole process (user and system), and libharu's over ours (bar 1.0);
# - the same program with 50,000 rows (about 1,500 pages): the whole
#   process at most 2 s;
# - layoutLines of a 1 MB paragraph and of a 1 MB word: at most 100 ms each
#   (bench/report_lines).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(cd "${KBVARNO_BUILD:-build}" && pwd)
rounds=${1:-7}
ninja -C "$BUILD" -j4 kbvarno kbvarnogen rapport_peer report_lines >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# One program per row count (the count is part of its source).
program() {
  mkdir "$out/projet$1"
  cp tests/scripts/rapport/factures/etat_factures.prg "$out/projet$1/"
  cat >"$out/projet$1/principal.prg" <<PRG
r = rapport.debut(systeme.env("SORTIE"), "factures")
pour i = 1 a $1
  r:ajoute("ligne", {libelle = "Article " .. i, valeur = i})
finpour
r.fin()
? r.nombrepages()
PRG
  "$BUILD/kbvarnogen" "$out/projet$1" -o "$out/prog$1" >/dev/null
}
program 17000
program 50000

# "cpu SECONDS pages N": user + system time of the whole process, as
# bench/whole_process.py times one, and the last word it printed.
cputime() {
  python3 - "$@" <<'PY'
import sys
sys.path.insert(0, "bench")
from whole_process import run
seconds, out = run("rapport", sys.argv[1:])
words = out.split()
print(f"cpu {seconds:.4f} pages {words[-1] if words else '?'}")
PY
}
for ((r = 0; r < rounds; r++)); do
  SORTIE="$out/ours.pdf" KBGUI_PATH="$BUILD" cputime "$out/prog17000" >>"$out/ours"
  cputime "$BUILD/bench/rapport_peer" "$out/haru.pdf" 17000 >>"$out/haru"
  start=$(date +%s.%N)
  pages=$(SORTIE="$out/factures.pdf" KBGUI_PATH="$BUILD" "$out/prog50000")
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v p="$pages" 'BEGIN {printf "s %.3f pages %d pages/s %.0f\n", e - s, p, p / (e - s)}' \
    >>"$out/rapport"
done
qpdf --check "$out/factures.pdf" >/dev/null
qpdf --check "$out/ours.pdf" >/dev/null

# shellcheck source=bench/medians.sh
. bench/medians.sh
o=$(median "$out/ours" cpu)
h=$(median "$out/haru" cpu)
awk -v o="$o" -v h="$h" -v po="$(median "$out/ours" pages)" -v ph="$(median "$out/haru" pages)" 'BEGIN {
  printf "rapport de %d pages (17 000 lignes, même mise en page) : nous %.4f s, libharu %.4f s (%d pages), rapport %.2f x (cible 1.0)\n",
    po, o, h, ph, h / o
}'
s=$(median "$out/rapport" s)
echo "rapport 50 000 lignes : $(median "$out/rapport" pages) pages en $s s (objectif <= 2 s), $(median "$out/rapport" pages/s) pages/s"
# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
machine_line
kernel_line zlib
ours_line "$BUILD"
peer_line libharu "$(deb_version libhpdf-2.3.0)" "paquet Debian, HPDF_COMP_ALL (pages compressées comme les nôtres), bench/rapport_peer" 1
"$BUILD/bench/report_lines"
