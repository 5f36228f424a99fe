#!/usr/bin/env bash
# Generation and prompt speed of the forward pass on a 1.1B llama-shaped
# model (random weights, written by our writer as Q4_0, Q8_0 and a Q4_K/Q6_K
# mix, kept in BUILD/llm-models), with each cell as a ratio to the
# reference engine and as a share of the memory roof (the machine's read
# bandwidth on the same thread count, by llm_read_bench / weight bytes per
# token). Each generation cell and its bandwidth run under the same taskset
# (the first THREADS processors the script may run on: see pin below),
# interleaved, and give medians; at 4 threads, Q4_0 and Q4_K also give the
# share with the read pass and the tokens in turn within one process.
#
#   bench/llm.sh [BUILD] [PART]  (BUILD defaults to build/; PART: tout, the
#                                default, vitesse, invite (the prompt cells
#                                of Q4_0, Q8_0 and Q4_K alone), conversation,
#                                lora or perplexite)
#
# The reference engine is measured live, in the same run on the same
# files, whenever its tools are built: KBVARNO_LLAMA_BENCH and
# KBVARNO_LLAMA_PERPLEXITY name them, else they are taken from
# KBVARNO_LLAMA_TOOLS (default BUILD/llama-tools, where
# `bash bench/llama_tools.sh BUILD/llama-tools` builds them). Without
# llama-bench the generation and prompt cells fall back to figures
# recorded on this machine, and every such line says so. Exits 2 when a cell is below 0.67× (0.33× for
# the 512-token prompt), or when Q4_0 or Q4_K generation at 4 threads reads
# below 90 % of the read bandwidth.
#
# conversation: the conversation layer on the Q4_0 file at 8 threads: the cost of
# sampling (128 tokens with the default settings over greedy ones; with
# KBVARNO_REF_SAMPLING_RATIO set to the reference engine's ratio at the same
# settings, ours must not fall more than 5 points below it; without it, node-llama-cpp
# measures it through bench/llm_peer.mjs when scripts/setup.sh --llama has
# put it in BUILD/peers/llama), the time spent in
# generate outside the forward pass (at most 5 % of a turn; also printed for
# a 151,936-token vocabulary), the time to the first streamed piece of turn
# 20 of a conversation over turn 2 (at most 1.2×; the reference engine's
# ratio on the same shape is printed beside it when node-llama-cpp is
# there), and tools/llm_chat giving the same reply twice with one seed.
# Exits 2 when a bar is missed.
#
# lora: generation with a rank-16 F32 adapter on the seven matrices of every
# block over generation without it, at 1 and 8 threads. The bar is the
# reference engine's same ratio minus 0.05, given as KBVARNO_LORA_REF="R1 R8"
# (node-llama-cpp 3.21.1 on the same two files, measured by
# bench/llm_peer.mjs when it is installed); without it, or when it refuses
# the adapter, 0.8.
# perplexite: seconds for the perplexity of a 2,000-token text, nCtx 512,
# 8 threads, on the Q4_0 and the Q8_0 file; with KBVARNO_LLAMA_PERPLEXITY
# naming a llama-perplexity binary built from the same source, at most
# twice its time (the two values differ by method and are only printed).
# The methods also differ in work: the reference evaluates three whole
# chunks of 512 (1,536 tokens) and scores the second half of each, ours
# evaluates windows over all 2,000 tokens (2,003 with their overlaps) and
# scores every position, so each line gives the tokens each evaluated and
# the ratio of the times per evaluated token beside the plain ratio.
#
# KBVARNO_LLM_THREADS replaces the 8 threads of these three parts and of the
# 512-token prompt (a smaller or shared machine); the figures then say which
# count they used. KBVARNO_LLM_ROUNDS (default 7) gives the rounds of the
# generation and prompt cells.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
part=${2:-tout}
ninja -C "$build" -j4 llm_forward_bench llm_read_bench >/dev/null
bin=$build/bench/llm_forward_bench
models=$build/llm-models
mkdir -p "$models"

declare -A ref=([q4_0,1]=28.7 [q4_0,2]=49.2 [q4_0,4]=78.2 [q4_0,8]=106.4 [q8_0,1]=19.7 [q8_0,2]=31.4
                [q8_0,8]=72.6 [q4_k,1]=31.9 [q4_k,2]=51.8 [q4_k,4]=77.7 [q4_k,8]=112.8)
ref_prompt=568
status=0
tools=${KBVARNO_LLAMA_TOOLS:-$build/llama-tools}
if [[ -z ${KBVARNO_LLAMA_BENCH:-} && -f $tools/READY && -x $tools/bin/llama-bench ]]; then
  KBVARNO_LLAMA_BENCH=$tools/bin/llama-bench
fi
if [[ -z ${KBVARNO_LLAMA_PERPLEXITY:-} && -f $tools/READY && -x $tools/bin/llama-perplexity ]]; then
  KBVARNO_LLAMA_PERPLEXITY=$tools/bin/llama-perplexity
fi
# How a line names its reference figure: measured now, or recorded.
if [[ -n ${KBVARNO_LLAMA_BENCH:-} ]]; then
  ref_kind="mesurée"
else
  ref_kind="ENREGISTRÉE (non mesurée)"
fi
# The wide cells (the conversation layer, the adapter's second figure, the
# perplexity) run at 8 threads; KBVARNO_LLM_THREADS gives another count on
# a smaller or shared machine.
wide=${KBVARNO_LLM_THREADS:-8}
# The rounds of each generation and prompt cell (KBVARNO_LLM_ROUNDS, default 7).
rounds=${KBVARNO_LLM_ROUNDS:-7}
# node-llama-cpp (scripts/setup.sh --llama) measures the reference side of
# the sampling and adapter ratios when they are not given.
peer=""
[[ -d $build/peers/llama/node_modules/node-llama-cpp ]] && command -v node >/dev/null && peer=$build/peers/llama
threads=(1 2)
[[ $(nproc) -ge 4 ]] && threads+=(4)
[[ $(nproc) -ge 8 ]] && threads+=(8)
# The first N processors this script may run on (its own affinity: under
# `taskset -c 4-7 bench/llm.sh` they are 4, 5, ...), for the engine and the
# bandwidth alike. Naming processors 0..N-1 instead would move the runs off
# the processors the caller chose, onto ones another job may hold.
mapfile -t cpus < <(python3 -c "import os; print(*sorted(os.sched_getaffinity(0)), sep='\\n')")
pin() {
  local n=$1; shift
  if command -v taskset >/dev/null; then
    taskset -c "$(IFS=,; echo "${cpus[*]:0:n}")" "$@"
  else
    "$@"
  fi
}

# What each figure is measured against: our build, then the reference
# engine's tools and package, each line of figures naming its thread count.
# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
machine_line
kernel_line llm
ours_line "$build"
if [[ -n ${KBVARNO_LLAMA_BENCH:-} ]]; then
  llama_peer "$KBVARNO_LLAMA_BENCH" "ceux de chaque ligne (-t)"
else
  peer_line llama-bench "valeurs enregistrées dans bench/llm.sh (KBVARNO_LLAMA_BENCH pour les mesurer)" "?" \
    "ceux de chaque ligne ; invite : 8"
  echo "llama-bench n'est pas construit ($tools/bin/llama-bench) : les rapports de vitesse sont pris sur des valeurs" \
    "enregistrées, non mesurées dans ce passage (bash bench/llama_tools.sh $tools pour le construire)"
fi
[[ -n ${KBVARNO_LLAMA_PERPLEXITY:-} ]] && llama_peer "$KBVARNO_LLAMA_PERPLEXITY" "$wide"
[[ -n $peer ]] && npm_peer node-llama-cpp "$peer" "ceux de chaque ligne"

if [[ $part == tout || $part == vitesse ]]; then
for kind in q4_0 q8_0 q4_k; do
  f=$models/llm1b_$kind.gguf
  [[ -f $f ]] || "$bin" write "$f" "$kind"
  bytes=$("$bin" bytes "$f")
  for t in "${threads[@]}"; do
    # Seven generations, each followed by a measure of the bandwidth on the
    # same processors: the machine's load moves both alike.
    runs=() bws=()
    for _ in $(seq "$rounds"); do
      runs+=("$(pin "$t" "$bin" gen "$f" "$t" 128)")
      bws+=("$(pin "$t" "$build/bench/llm_read_bench" "$t" | tail -1)")
    done
    read -r ours tbw < <(python3 -c "
import statistics as s
print(f'{s.median([${runs[*]/%/,}]):.2f} {s.median([${bws[*]/%/,}]):.2f}')")
    r=${ref[$kind,$t]:-}
    if [[ -n ${KBVARNO_LLAMA_BENCH:-} ]]; then
      r=$(pin "$t" "$KBVARNO_LLAMA_BENCH" -m "$f" -p 0 -n 128 -r "$rounds" -t "$t" -o csv | awk -F, 'END { gsub(/"/, "", $(NF-1)); print $(NF-1) }')
    fi
    read -r ratio roof ok < <(python3 -c "
o, r, bw, b, t, kind = $ours, '$r', $tbw, $bytes, $t, '$kind'
share = 100 * o * b / (bw * 1e9)
ok = (not r or o / float(r) >= 0.67) and (t != 4 or kind == 'q8_0' or share >= 90)
print(f'{o / float(r):.2f}' if r else '-', f'{share:.0f} {int(ok)}')")
    # The same share with the read pass and the tokens in turn in one
    # process (llm_forward_bench share): the host's load falls on both.
    inproc=""
    if [[ $t == 4 && $kind != q8_0 ]]; then
      inproc=", $(pin "$t" "$bin" share "$f" "$t" | tail -1) % en alternance dans un processus"
    fi
    echo "$kind $t thread(s) : $ours tok/s, référence llama-bench $t thread(s) ${r:+$r ($ref_kind)}${r:-non mesurée}, rapport $ratio, $roof % de la lecture mémoire ($tbw Go/s)$inproc"
    [[ $ok == 1 ]] || status=2
  done
done

fi

if [[ ($part == tout || $part == vitesse || $part == invite) && $(nproc) -ge $wide ]]; then
  # The 512-token prompt, on KBVARNO_LLM_THREADS threads when given; with
  # KBVARNO_LLAMA_BENCH, the reference is measured in the same run on the
  # same file and thread count. Q8_0 takes the decoded rows and the float
  # tiles, Q4_0 and Q4_K (with its Q6_K rows) the int8 tiles; only Q4_0 has
  # a recorded figure. First the level each side's kernels run at (the
  # machine's instruction sets are on the machine line above; the reference
  # is built for this machine; the layouts it repacks its weights into name
  # its kernels).
  echo "niveau de nos noyaux : $("$bin" level)"
  if [[ -n ${KBVARNO_LLAMA_BENCH:-} ]]; then
    f=$models/llm1b_q4_0.gguf
    [[ -f $f ]] || "$bin" write "$f" q4_0
    repack=$("$KBVARNO_LLAMA_BENCH" -m "$f" -p 8 -n 0 -r 1 -t 1 -v 2>&1 | grep -o 'repack tensor [^ ]* with [a-z0-9_]*' |
      awk '{print $NF}' | sort -u | tr '\n' ' ')
    echo "référence : -march=native (GGML_NATIVE), poids réarrangés en ${repack:-aucun format}"
  fi
  for kind in q4_0 q8_0 q4_k; do
    f=$models/llm1b_$kind.gguf
    [[ -f $f ]] || "$bin" write "$f" "$kind"
    # The recorded figure was measured at 8 threads. With llama-bench, both
    # sides run in turns over the rounds (each side's figure in a round the
    # median of its three prompts), so that the host's load falls on both
    # alike; the ratio is the median of the rounds' ratios, with their range.
    r="" rt=8
    [[ $kind == q4_0 ]] && r=$ref_prompt
    ours_runs=() ref_runs=()
    for _ in $(seq "$rounds"); do
      ours_runs+=("$("$bin" prompt "$f" "$wide")")
      if [[ -n ${KBVARNO_LLAMA_BENCH:-} ]]; then
        ref_runs+=("$("$KBVARNO_LLAMA_BENCH" -m "$f" -p 512 -n 0 -r 3 -t "$wide" -o csv |
          awk -F, 'END { gsub(/"/, "", $(NF-1)); print $(NF-1) }')")
        rt=$wide
      else
        ref_runs+=("$r")
      fi
    done
    if [[ -z $r && -z ${KBVARNO_LLAMA_BENCH:-} ]]; then
      ours=$(printf '%s\n' "${ours_runs[@]}" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
      echo "$kind invite de 512 tokens, $wide threads : $ours tok/s (médiane de $rounds), référence non mesurée (KBVARNO_LLAMA_BENCH)"
      continue
    fi
    read -r ours r ratio low high < <(python3 -c "
import statistics as s
o, p = [${ours_runs[*]/%/,}], [${ref_runs[*]/%/,}]
q = [a / b for a, b in zip(o, p)]
print(f'{s.median(o):.2f} {s.median(p):.2f} {s.median(q):.2f} {min(q):.2f} {max(q):.2f}')")
    echo "$kind invite de 512 tokens, $wide threads : $ours tok/s, référence llama-bench $rt threads $r ($ref_kind)," \
      "médianes de $rounds tours alternés, rapport $ratio (tours : $low à $high), charge $(cut -d' ' -f1 /proc/loadavg)"
    echo "  tours, nous / référence (tok/s) : $(paste -d/ <(printf '%s\n' "${ours_runs[@]}") <(printf '%s\n' "${ref_runs[@]}") | tr '\n' ' ')"
    python3 -c "import sys; sys.exit(0 if $ratio >= 0.33 else 1)" || status=2
  done
fi

f=$models/llm1b_q4_0.gguf
if [[ $part == tout || $part == lora || $part == perplexite ]]; then
  [[ -f $f ]] || "$bin" write "$f" q4_0
fi

if [[ $part == tout || $part == lora ]]; then
  a=$models/llm1b_q4_0_r16.lora.gguf
  [[ -f $a ]] || "$bin" lora "$f" "$a"
  read -r -a lora_ref <<<"${KBVARNO_LORA_REF:-}"
  i=0
  for t in $(printf '%s\n' 1 "$wide" | sort -nu); do
    [[ $t -le $(nproc) ]] || continue
    plain=$("$bin" gen "$f" "$t")
    with=$("$bin" genlora "$f" "$t" "$a")
    r=${lora_ref[$i]:-}
    i=$((i + 1))
    if [[ -z $r && -n $peer ]]; then
      read -r peer_line < <(node bench/llm_peer.mjs "$peer" lora "$f" "$t" "$a" 2>/dev/null | tail -1) || true
      if [[ $peer_line == refus* ]]; then
        echo "node-llama-cpp refuse l'adaptateur (${peer_line#refus }) : seuil 0.8"
      elif [[ -n $peer_line ]]; then
        read -r peer_plain peer_with r <<<"$peer_line"
        echo "node-llama-cpp, $t thread(s) : $peer_with tok/s avec l'adaptateur contre $peer_plain sans"
      fi
    fi
    read -r ratio bar ok < <(python3 -c "
r = '$r'
ratio = $with / $plain
bar = float(r) - 0.05 if r else 0.8
print(f'{ratio:.2f} {bar:.2f} {int(ratio >= bar)}')")
    echo "adaptateur LoRA rang 16, $t thread(s) : $with tok/s contre $plain sans, rapport $ratio (seuil $bar${r:+, référence $r})"
    [[ $ok == 1 ]] || status=2
  done
fi

if [[ ($part == tout || $part == perplexite) && $(nproc) -ge $wide ]]; then
  # 2,000 tokens of the model's own vocabulary, which the reference engine
  # encodes alike (the Q4_0 and Q8_0 files share the vocabulary).
  text=$models/perplexite_2000.txt
  [[ -f $text ]] || "$bin" text "$f" 2000 "$text"
  for kind in q4_0 q8_0; do
    fk=$models/llm1b_$kind.gguf
    [[ -f $fk ]] || "$bin" write "$fk" "$kind"
    read -r secs value evaluated < <("$bin" perplexity "$fk" "$wide" "$text")
    if [[ -n ${KBVARNO_LLAMA_PERPLEXITY:-} ]]; then
      t0=$(date +%s.%N)
      ref_out=$("$KBVARNO_LLAMA_PERPLEXITY" -m "$fk" -f "$text" -c 512 -b 512 -t "$wide" 2>&1)
      ref_secs=$(python3 -c "import time; print(f'{time.time() - $t0:.3f}')")
      ref_value=$(sed -n 's/.*Final estimate: PPL = \([0-9.]*\).*/\1/p' <<<"$ref_out")
      # The tokens the reference evaluated: its whole chunks of 512 (see
      # the head of this file).
      chunks=$(sed -n 's/.*perplexity over \([0-9]*\) chunks.*/\1/p' <<<"$ref_out" | head -1)
      ref_evaluated=$((${chunks:-0} * 512))
      read -r ratio per_token ok < <(python3 -c "
s, r, e, re = $secs, $ref_secs, $evaluated, $ref_evaluated
per = f'{(s / e) / (r / re):.2f}' if e and re else '?'
print(f'{s / r:.2f} {per} {int(s <= 2 * r)}')")
      echo "$kind perplexité de 2000 tokens, nCtx 512, $wide threads : $secs s (valeur $value, $evaluated tokens évalués), llama-perplexity $ref_secs s (valeur ${ref_value:-?}, $ref_evaluated tokens évalués), rapport $ratio (au plus 2), par token évalué $per_token"
      [[ $ok == 1 ]] || status=2
    else
      echo "$kind perplexité de 2000 tokens, nCtx 512, $wide threads : $secs s (valeur $value, $evaluated tokens évalués) ; KBVARNO_LLAMA_PERPLEXITY non défini, référence non mesurée"
    fi
  done
fi

if [[ $part == tout || $part == conversation ]]; then
ninja -C "$build" -j4 llm_chat_bench llm_chat >/dev/null
cbin=$build/bench/llm_chat_bench
ct=$wide
[[ $(nproc) -lt $ct ]] && ct=$(nproc)
f=$models/llm1b_q4_0.gguf
[[ -f $f ]] || "$bin" write "$f" q4_0
read -r sampled greedy sratio < <("$cbin" sampling "$f" "$ct" | tail -1)
echo "échantillonnage par défaut : $sampled tok/s, glouton $greedy tok/s, rapport $sratio"
if [[ -z ${KBVARNO_REF_SAMPLING_RATIO:-} && -n $peer ]]; then
  read -r ref_sampled ref_greedy KBVARNO_REF_SAMPLING_RATIO < <(node bench/llm_peer.mjs "$peer" sampling "$f" "$ct" | tail -1)
  echo "node-llama-cpp : échantillonnage par défaut $ref_sampled tok/s, glouton $ref_greedy tok/s, rapport $KBVARNO_REF_SAMPLING_RATIO"
fi
if [[ -n ${KBVARNO_REF_SAMPLING_RATIO:-} ]]; then
  # Only a costlier sampling misses the bar: a ratio above the reference's
  # means our sampling takes less of a token's time than its does.
  python3 -c "import sys; d = 100 * ($KBVARNO_REF_SAMPLING_RATIO - $sratio); print(f'écart à la référence : {d:+.1f} points (positif : plus coûteux)'); sys.exit(0 if d <= 5 else 1)" || status=2
fi
read -r share big < <("$cbin" overhead "$f" "$ct" | tail -1)
echo "generate hors passe avant : $share % d'un tour (32 000 tokens), $big % (151 936 tokens)"
python3 -c "import sys; sys.exit(0 if $share <= 5 else 1)" || status=2
read -r t2 t20 tratio < <("$cbin" turns "$f" "$ct" | tail -1)
echo "premier morceau : tour 2 $t2 ms, tour 20 $t20 ms, rapport $tratio"
if [[ -n $peer ]]; then
  # The same shape in the reference engine, for comparison: its ratio is
  # printed, not held to the bar.
  read -r rt2 rt20 rratio < <(node bench/llm_peer.mjs "$peer" turns "$f" "$ct" | tail -1)
  echo "node-llama-cpp, premier token : tour 2 $rt2 ms, tour 20 $rt20 ms, rapport $rratio"
fi
python3 -c "import sys; sys.exit(0 if $tratio <= 1.2 else 1)" || status=2
chat=$build/tools/llm_chat
a=$(printf 'Bonjour\nEt ensuite ?\n' | "$chat" "$f" --seed 42 --max 16 --threads "$ct" 2>/dev/null)
b=$(printf 'Bonjour\nEt ensuite ?\n' | "$chat" "$f" --seed 42 --max 16 --threads "$ct" 2>/dev/null)
if [[ -n $a && $a == "$b" ]]; then echo "llm_chat : même réponse pour la même graine"; else echo "llm_chat : réponses différentes" >&2; status=2; fi
fi
exit $status
