#!/usr/bin/env bash
# Generation and prompt speed of the forward pass on a 1.1B llama-shaped
# model (random weights, written by our writer as Q4_0, Q8_0 and a Q4_K/Q6_K
# mix, kept in BUILD/bench-models), with each cell as a ratio to the
# reference engine and as a share of the memory roof (triad bandwidth on the
# same thread count / weight bytes per token).
#
#   bench/llm.sh [BUILD]        (BUILD defaults to build/)
#
# The reference figures are llama-bench's on this machine, measured on the
# same files; set KBVARNO_LLAMA_BENCH to a llama-bench binary to measure
# them again in the same run. Exits 2 when a cell is below 0.67× (0.33× for
# the 512-token prompt).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ninja -C "$build" -j4 llm_forward_bench >/dev/null
bin=$build/bench/llm_forward_bench
models=$build/bench-models
mkdir -p "$models"

declare -A ref=([q4_0,1]=28.7 [q4_0,2]=49.2 [q4_0,8]=106.4 [q8_0,1]=19.7 [q8_0,2]=31.4 [q8_0,8]=72.6
                [q4_k,1]=31.9 [q4_k,2]=51.8 [q4_k,8]=112.8)
ref_prompt=568
status=0
threads=(1 2)
[[ $(nproc) -ge 8 ]] && threads+=(8)

declare -A bw
for t in "${threads[@]}"; do bw[$t]=$("$bin" triad "$t"); echo "triade $t thread(s) : ${bw[$t]} Go/s"; done

for kind in q4_0 q8_0 q4_k; do
  f=$models/llm1b_$kind.gguf
  [[ -f $f ]] || "$bin" write "$f" "$kind"
  bytes=$("$bin" bytes "$f")
  for t in "${threads[@]}"; do
    ours=$("$bin" gen "$f" "$t")
    r=${ref[$kind,$t]}
    if [[ -n ${KBVARNO_LLAMA_BENCH:-} ]]; then
      r=$("$KBVARNO_LLAMA_BENCH" -m "$f" -p 0 -n 128 -r 5 -t "$t" -o csv | awk -F, 'END { gsub(/"/, "", $(NF-1)); print $(NF-1) }')
    fi
    read -r ratio roof ok < <(python3 -c "
o, r, bw, b = $ours, $r, ${bw[$t]}, $bytes
roof = bw * 1e9 / b
print(f'{o / r:.2f} {100 * o / roof:.0f} {int(o / r >= 0.67)}')")
    echo "$kind $t thread(s) : $ours tok/s, référence $r, rapport $ratio, $roof % du plafond mémoire"
    [[ $ok == 1 ]] || status=2
  done
done

if [[ $(nproc) -ge 8 ]]; then
  ours=$("$bin" prompt "$models/llm1b_q4_0.gguf" 8)
  ratio=$(python3 -c "print(f'{$ours / $ref_prompt:.2f}')")
  echo "q4_0 invite de 512 tokens, 8 threads : $ours tok/s, référence $ref_prompt, rapport $ratio"
  python3 -c "import sys; sys.exit(0 if $ours / $ref_prompt >= 0.33 else 1)" || status=2
fi
exit $status
