#!/usr/bin/env bash
# Times the tensor core against its peer on one thread, interleaved, and
# prints the medians and the ratios with their targets:
#   - 100,000 scalings of a [64] vector, forward and backward: at most 0.1x
#     torch (whose time is mostly Python), i.e. at most 2 us per operation;
#   - (a + b) * a with a [512, 256] and b [256], forward and backward: at
#     most 1.0x torch.
# The peer is torch when python3 can import it, else numpy with the
# backward written by hand (bench/train_peer.py says which). Both sides
# are timed warm: after a first chain that touches fresh memory.
#
#   bash bench/train_compare.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-7}
bench=$build/bench/train_bench
[[ -x $bench ]] || { echo "introuvable : $bench (ninja -C $build train_bench)" >&2; exit 1; }

ours_chain=() ours_addmul=() peer_chain=() peer_addmul=() peer=""
for ((r = 0; r < rounds; r++)); do
  out=$(OMP_NUM_THREADS=1 "$bench" --benchmark_format=csv --benchmark_min_time=2 2>/dev/null)
  ours_chain+=("$(awk -F, '/^"BM_ScaleChain/ {print $3}' <<<"$out")")    # ms
  ours_addmul+=("$(awk -F, '/^"BM_BroadcastAddMul"/ {print $3}' <<<"$out")")  # us
  pout=$(/usr/bin/python3 "$here/train_peer.py")
  peer=$(awk '/^peer/ {$1=""; print substr($0, 2)}' <<<"$pout")
  peer_chain+=("$(awk '/^scale_chain_ms/ {print $2}' <<<"$pout")")
  peer_addmul+=("$(awk '/^addmul_us/ {print $2}' <<<"$pout")")
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
oc=$(median "${ours_chain[@]}") oa=$(median "${ours_addmul[@]}")
pc=$(median "${peer_chain[@]}") pa=$(median "${peer_addmul[@]}")
echo "pair : $peer, 1 fil, $rounds tours alternés, médianes"
awk -v oc="$oc" -v pc="$pc" -v oa="$oa" -v pa="$pa" 'BEGIN {
  printf "chaîne de 100000 scale [64]   : %9.1f ms  pair %9.1f ms  rapport %.3f (cible <= 0.1 face à torch ; %.2f us/op, cible <= 2)\n", oc, pc, oc / pc, oc / 100
  printf "(a + b) * a [512, 256] + [256] : %9.1f us  pair %9.1f us  rapport %.3f (cible <= 1.0 face à torch)\n", oa, pa, oa / pa
}'
