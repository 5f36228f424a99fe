#!/usr/bin/env bash
# The worker pool when processors are scarce: generation of a tiny model
# (bench/llm_forward_bench's "tiny": 128 dims, 2 layers, every job short)
# on 2 processors (taskset -c 2,3), with the pool's default thread count
# (fils(0), one per allowed processor) over one thread, and at 2 threads
# (the same count for any build: the pool's own cost per job); then the 1-
# and 2-thread generation of the 1.1B Q4_0 model of bench/llm.sh.
#
#   bench/llm_pool.sh [BUILD] [OTHER_BENCH]
#
# OTHER_BENCH names another build of llm_forward_bench (say, one from before
# a change to the pool): every figure is then measured for both, runs
# interleaved, and the second column gives the other's. All figures are
# medians of ROUNDS runs (default 9 for the tiny model, 7 for the large one;
# KBVARNO_POOL_ROUNDS changes both). The machine may be shared: the figures
# are "loaded" ones, comparable only within one run.
#
# Target: fils(0) at least half as fast as one thread (ratio >= 0.5: a
# tiny model's jobs are too short to gain from a second thread on a shared
# machine, but must not lose more than that); exits 2 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
machine_line
kernel_line llm
other=${2:-}
ninja -C "$build" -j3 llm_forward_bench >/dev/null
bin=$build/bench/llm_forward_bench
models=$build/llm-models
mkdir -p "$models"
tiny=$models/tiny.gguf
large=$models/llm1b_q4_0.gguf
[[ -f $tiny ]] || "$bin" write "$tiny" tiny
[[ -f $large ]] || "$bin" write "$large" q4_0
cpus=${KBVARNO_POOL_CPUS:-2,3}
tiny_rounds=${KBVARNO_POOL_ROUNDS:-9}
large_rounds=${KBVARNO_POOL_ROUNDS:-7}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

binaries=("$bin")
[[ -n $other ]] && binaries+=("$other")

# gen MODEL THREADS TOKENS: tok/s of one greedy run (timed inside, loading
# excluded), each binary and thread count in turn within a round.
declare -A runs
measure() {
  local model=$1 tokens=$2 rounds=$3
  shift 3
  local r b t
  for ((r = 0; r < rounds; r++)); do
    for b in "${!binaries[@]}"; do
      for t in "$@"; do
        runs[$model,$b,$t]+="$(taskset -c "$cpus" "${binaries[$b]}" gen "$model" "$t" "$tokens" | tail -1) "
      done
    done
  done
}
med() { tr ' ' '\n' <<<"${runs[$1,$2,$3]}" | grep . | median; }

status=0
measure "$tiny" 200 "$tiny_rounds" 0 1 2
echo "petit modèle, taskset -c $cpus, tok/s (médianes de $tiny_rounds) :"
for b in "${!binaries[@]}"; do
  zero=$(med "$tiny" "$b" 0)
  one=$(med "$tiny" "$b" 1)
  ratio=$(awk -v a="$zero" -v b="$one" 'BEGIN {printf "%.2f", a / b}')
  echo "  ${binaries[$b]} : fils(0) $zero, 1 fil $one, rapport $ratio (cible >= 0,5); 2 fils $(med "$tiny" "$b" 2)"
  if [[ $b == 0 ]] && awk -v r="$ratio" 'BEGIN {exit !(r < 0.5)}'; then status=2; fi
done

measure "$large" 64 "$large_rounds" 1 2
echo "modèle 1,1 G Q4_0, taskset -c $cpus, tok/s (médianes de $large_rounds) :"
for b in "${!binaries[@]}"; do
  echo "  ${binaries[$b]} : 1 fil $(med "$large" "$b" 1), 2 fils $(med "$large" "$b" 2)"
done
exit $status
