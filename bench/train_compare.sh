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
# Every peer run gets its thread count through bench/peer_info.sh's
# peer_threads: OpenMP and torch.set_num_threads at N (torch left to its
# defaults spreads a "one thread" run over several cores), OpenBLAS at N
# for numpy but at one under torch (Debian's pthread OpenBLAS would start N
# threads under each of torch's N). The peer lines print the settings.
#
#   bash bench/train_compare.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${2:-7}
bench=$build/bench/train_bench
# shellcheck source=bench/peer_info.sh
. "$here/peer_info.sh"
machine_line
kernel_line train
ninja -C "$build" -j4 train_bench >/dev/null

ours_chain=() ours_addmul=() peer_chain=() peer_addmul=() peer=""
for ((r = 0; r < rounds; r++)); do
  out=$(OMP_NUM_THREADS=1 "$bench" --benchmark_format=csv --benchmark_min_time=2 \
          --benchmark_filter='BM_ScaleChain|BM_BroadcastAddMul' 2>/dev/null)
  ours_chain+=("$(awk -F, '/^"BM_ScaleChain/ {print $3}' <<<"$out")")    # ms
  ours_addmul+=("$(awk -F, '/^"BM_BroadcastAddMul"/ {print $3}' <<<"$out")")  # us
  pout=$(peer_threads 1 /usr/bin/python3 "$here/train_peer.py")
  peer=$(awk '/^peer/ {$1=""; print substr($0, 2)}' <<<"$pout")
  peer_chain+=("$(awk '/^scale_chain_ms/ {print $2}' <<<"$pout")")
  peer_addmul+=("$(awk '/^addmul_us/ {print $2}' <<<"$pout")")
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
oc=$(median "${ours_chain[@]}") oa=$(median "${ours_addmul[@]}")
pc=$(median "${peer_chain[@]}") pa=$(median "${peer_addmul[@]}")
echo "pair : $peer, 1 fil, $rounds tours alternés, médianes"
tensor_peer 1
awk -v oc="$oc" -v pc="$pc" -v oa="$oa" -v pa="$pa" 'BEGIN {
  printf "chaîne de 100000 scale [64]   : %9.1f ms  pair %9.1f ms  rapport %.3f (cible <= 0.1 face à torch ; %.2f us/op, cible <= 2)\n", oc, pc, oc / pc, oc / 100
  printf "(a + b) * a [512, 256] + [256] : %9.1f us  pair %9.1f us  rapport %.3f (cible <= 1.0 face à torch)\n", oa, pa, oa / pa
}'

# The dense products, cross-entropy and AdamW against numpy on OpenBLAS (or
# torch when importable) at the same thread count, interleaved, medians.
# Targets: products at least 0.35x the peer's speed at 1 and 2 threads
# (0.6x stretch); cross-entropy at most 2.0x and AdamW at most 1.0x the
# peer's time at 1 thread (targets set against torch).
declare -A ours peer_t
for ((r = 0; r < rounds; r++)); do
  out=$("$bench" --benchmark_format=csv --benchmark_min_time=0.5 \
          --benchmark_filter='BM_LinearForward|BM_Gemm|BM_CrossEntropy|BM_AdamW' 2>/dev/null)
  while IFS=, read -r name _ real _; do
    name=${name//\"/}
    case $name in BM_*) ours[$name]+="$real " ;; esac
  done <<<"$out"
  for t in 1 2; do
    while read -r what a b c; do
      case $what in
        fwd) peer_t["BM_LinearForward/$a/$b/$t"]+="$c " ;;
        gin) peer_t["BM_GemmInput/$a/$b/$t"]+="$c " ;;
        gw) peer_t["BM_GemmWeight/$a/$b/$t"]+="$c " ;;
        ce) [[ $t == 1 ]] && peer_t[BM_CrossEntropy]+="$(awk -v u="$a" 'BEGIN {print u / 1000}') " ;;
        adamw) [[ $t == 1 ]] && peer_t[BM_AdamW]+="$(awk -v u="$a" 'BEGIN {print u / 1000}') " ;;
      esac
    done < <(peer_threads "$t" /usr/bin/python3 "$here/train_dense_peer.py" "$t")
  done
done
echo "produits denses, entropie croisée, AdamW : $rounds tours alternés, médianes"
tensor_peer 1
tensor_peer 2
for name in $(printf '%s\n' "${!ours[@]}" | sort); do
  o=$(median ${ours[$name]}) p=$(median ${peer_t[$name]:-0})
  case $name in
    BM_CrossEntropy) awk -v n="$name" -v o="$o" -v p="$p" 'BEGIN {printf "%-32s %9.2f ms  pair %9.2f ms  rapport %.3f (cible <= 2.0)\n", n, o, p, o / p}' ;;
    BM_AdamW) awk -v n="$name" -v o="$o" -v p="$p" 'BEGIN {printf "%-32s %9.2f ms  pair %9.2f ms  rapport %.3f (cible <= 1.0)\n", n, o, p, o / p}' ;;
    *) awk -v n="$name" -v o="$o" -v p="$p" 'BEGIN {printf "%-32s %9.0f us  pair %9.0f us  vitesse %.3f x le pair (cible >= 0.35)\n", n, o, p, p / o}' ;;
  esac
done

# The trainable transformer against torch (bench/train_model_peer.py) at
# the same thread count, interleaved, medians. Targets: a training step of
# the default model at least 0.5x torch's tokens per second at 1 and 2
# threads (parity as stretch); causalAttention forward and backward at
# most 1.5x torch's time at 1 thread.
if /usr/bin/python3 -c 'import torch' 2>/dev/null; then
  declare -A model_ours model_peer
  for ((r = 0; r < rounds; r++)); do
    out=$("$bench" --benchmark_format=csv --benchmark_min_time=3 \
            --benchmark_filter='BM_TrainStep|BM_Attention' 2>/dev/null)
    while IFS=, read -r name _ real _; do
      name=${name//\"/}
      case $name in BM_*) model_ours[$name]+="$real " ;; esac
    done <<<"$out"
    for t in 1 2; do
      while read -r what ms; do
        case $what in
          step) model_peer["BM_TrainStep/$t"]+="$ms " ;;
          attention) model_peer[BM_Attention]+="$ms " ;;
        esac
      done < <(peer_threads "$t" /usr/bin/python3 "$here/train_model_peer.py" "$t")
    done
  done
  echo "transformeur face à torch : $rounds tours alternés, médianes"
  tensor_peer 1
  tensor_peer 2
  for name in BM_TrainStep/1 BM_TrainStep/2 BM_Attention; do
    o=$(median ${model_ours[$name]}) p=$(median ${model_peer[$name]:-0})
    case $name in
      BM_Attention) awk -v n="$name" -v o="$o" -v p="$p" 'BEGIN {printf "%-32s %9.1f ms  torch %9.1f ms  rapport %.3f (cible <= 1.5)\n", n, o, p, o / p}' ;;
      *) awk -v n="$name" -v o="$o" -v p="$p" 'BEGIN {printf "%-32s %9.1f ms  torch %9.1f ms  vitesse %.3f x torch (cible >= 0.5, parité visée)\n", n, o, p, p / o}' ;;
    esac
  done
else
  echo "transformeur : torch absent (scripts/setup.sh --torch), comparaison sautée"
fi

# The script packages' own loops (bench/train_paquets.sh).
bash "$here/train_paquets.sh" "$build" "$rounds"
