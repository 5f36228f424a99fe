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
#
# Then the conversation layer on the Q4_0 file at 8 threads: the cost of
# sampling (128 tokens with the default settings over greedy ones; with
# KBVARNO_REF_SAMPLING_RATIO set to the reference engine's ratio at the same
# settings, ours must stay within 5 points of it), the time spent in
# generate outside the forward pass (at most 5 % of a turn; also printed for
# a 151,936-token vocabulary), the time to the first streamed piece of turn
# 20 of a conversation over turn 2 (at most 1.2×), and tools/llm_chat giving
# the same reply twice with one seed. Exits 2 when a bar is missed.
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
ninja -C "$build" -j4 llm_chat_bench llm_chat >/dev/null
cbin=$build/bench/llm_chat_bench
ct=8
[[ $(nproc) -lt 8 ]] && ct=$(nproc)
f=$models/llm1b_q4_0.gguf
read -r sampled greedy sratio < <("$cbin" sampling "$f" "$ct" | tail -1)
echo "échantillonnage par défaut : $sampled tok/s, glouton $greedy tok/s, rapport $sratio"
if [[ -n ${KBVARNO_REF_SAMPLING_RATIO:-} ]]; then
  python3 -c "import sys; d = 100 * abs($sratio - $KBVARNO_REF_SAMPLING_RATIO); print(f'écart à la référence : {d:.1f} points'); sys.exit(0 if d <= 5 else 1)" || status=2
fi
read -r share big < <("$cbin" overhead "$f" "$ct" | tail -1)
echo "generate hors passe avant : $share % d'un tour (32 000 tokens), $big % (151 936 tokens)"
python3 -c "import sys; sys.exit(0 if $share <= 5 else 1)" || status=2
read -r t2 t20 tratio < <("$cbin" turns "$f" "$ct" | tail -1)
echo "premier morceau : tour 2 $t2 ms, tour 20 $t20 ms, rapport $tratio"
python3 -c "import sys; sys.exit(0 if $tratio <= 1.2 else 1)" || status=2
chat=$build/tools/llm_chat
a=$(printf 'Bonjour\nEt ensuite ?\n' | "$chat" "$f" --seed 42 --max 16 --threads "$ct" 2>/dev/null)
b=$(printf 'Bonjour\nEt ensuite ?\n' | "$chat" "$f" --seed 42 --max 16 --threads "$ct" 2>/dev/null)
if [[ -n $a && $a == "$b" ]]; then echo "llm_chat : même réponse pour la même graine"; else echo "llm_chat : réponses différentes" >&2; status=2; fi
exit $status
