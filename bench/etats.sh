#!/usr/bin/env bash
# The design file's writer and reader against python3's json module on a
# design of 200 bands and 10,000 items, each timing its own process,
# interleaved over ROUNDS rounds (default 7), medians:
#
#   bash bench/etats.sh [ROUNDS]
#
# generateReportCode against json.dumps(indent=2) and parseReportCode
# against json.loads of the same JSON: each ratio (python time / ours)
# should be at least 1.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KBVARNO_BUILD:-build}
rounds=${1:-7}
ninja -C "$BUILD" -j4 etat_design >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$BUILD/bench/etat_design" make "$out/etat_grand.prg"
for ((r = 0; r < rounds; r++)); do
  for step in write read; do
    "$BUILD/bench/etat_design" $step "$out/etat_grand.prg" >>"$out/ours-$step"
    python3 bench/etat_design_peer.py $step "$out/etat_grand.prg" >>"$out/python-$step"
  done
done

median() {
  awk -v k="$2" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' "$1" | sort -g |
    awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "fichier : $(stat -c %s "$out/etat_grand.prg") octets, $(median "$out/ours-read" items) éléments"
for step in write read; do
  o=$(median "$out/ours-$step" ms)
  p=$(median "$out/python-$step" ms)
  echo "$step : nous $o ms, python3 $p ms, python3 / nous $(ratio "$p" "$o") (objectif >= 1)"
done
