#!/usr/bin/env bash
# The script packages' loops against their peers, interleaved, medians:
#   - y = 2x + 1 fitted from a script (tenseur.lineaire, mse, zerograd,
#     retropropager, etape; 2,000 steps of SGD): at most 0.5x the time per
#     step of Python with torch at 1 thread;
#   - m:entrainer on the package's default model and settings: at most
#     1.05x the training loop called from C++ on the same data
#     (bench/train_loop_bench.cpp), pool at 1 thread.
# bench/train_compare.sh runs it last; it also runs alone.
#
#   bash bench/train_paquets.sh [BUILD_DIR] [ROUNDS] [STEPS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${2:-7}
steps=${3:-20}
corpus=$here/../tests/train/fixtures/english_corpus.txt
ninja -C "$build" -j4 kbvarno kbvarnogen train_loop_bench >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pack() {  # pack NAME FILE.prg: a one-file program
  mkdir -p "$scratch/$1"
  cp "$2" "$scratch/$1/principal.prg"
  "$build/kbvarnogen" "$scratch/$1" -o "$scratch/$1.prog" >/dev/null
}
pack ajustement "$here/train_ajustement.prg"
pack entrainer "$here/train_entrainer.prg"
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
field() { awk -v k="$1" '$1 == k {print $2}'; }

# shellcheck source=bench/peer_info.sh
. "$here/peer_info.sh"
have_torch=0
/usr/bin/python3 -c 'import torch' 2>/dev/null && have_torch=1
ours_fit=() peer_fit=() ours_loop=() cpp_loop=()
for ((r = 0; r < rounds; r++)); do
  ours_fit+=("$(KBGUI_PATH=$build "$scratch/ajustement.prog" </dev/null | field ajustement_us)")
  ((have_torch)) && peer_fit+=("$(peer_threads 1 /usr/bin/python3 "$here/train_ajustement_peer.py" | field ajustement_us)")
  ours_loop+=("$(KBGUI_PATH=$build "$scratch/entrainer.prog" "$corpus" "$steps" 1 </dev/null | field entrainer_s)")
  cpp_loop+=("$("$build/bench/train_loop_bench" "$corpus" "$steps" 1 | field train_s)")
done

echo "paquets tenseur et entrainement : $rounds tours alternés, médianes"
machine_line
kernel_line train
ours_line "$build"
((have_torch)) && tensor_peer 1
of=$(median "${ours_fit[@]}")
if ((have_torch)); then
  pf=$(median "${peer_fit[@]}")
  awk -v o="$of" -v p="$pf" 'BEGIN {printf "y = 2x + 1, 2000 pas (script)   : %9.1f us/pas  torch %9.1f us/pas  rapport %.3f (cible <= 0.5)\n", o, p, o / p}'
else
  awk -v o="$of" 'BEGIN {printf "y = 2x + 1, 2000 pas (script)   : %9.1f us/pas  (torch absent : scripts/setup.sh --torch)\n", o}'
fi
ol=$(median "${ours_loop[@]}") cl=$(median "${cpp_loop[@]}")
awk -v o="$ol" -v c="$cl" -v n="$steps" 'BEGIN {printf "m:entrainer, modèle par défaut  : %9.2f s (%d pas)  C++ %9.2f s  rapport %.3f (cible <= 1.05)\n", o, n, c, o / c}'
