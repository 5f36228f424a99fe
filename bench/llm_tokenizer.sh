#!/usr/bin/env bash
# Tokenizer speed against the reference engine's (node-llama-cpp 3.21.1,
# one tokenize or detokenize call, vocabulary-only load), on the same GGUF
# vocabulary files (scripts/setup.sh puts them in the cache): encode of a
# 2,000-line mixed corpus and of 1 MB of French text, decode of their ids.
# Whole processes, interleaved, median of 5 rounds of the call's own time;
# the ratio is ours over the reference's (targets: encode <= 1.5, decode <= 1.0).
#
#   bench/llm_tokenizer.sh [BUILD]      (BUILD defaults to build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cache=${KBVARNO_CACHE:-/var/cache/kbvarno}
vectors=$cache/vocab-vectors-3.21.1
peer=$cache/bench-node-llama-cpp-3.21.1
[[ -d $vectors ]] || { echo "vecteurs absents : lancer scripts/setup.sh"; exit 1; }
ninja -C "$build" -j4 llm_tokenizer_bench >/dev/null
if [[ ! -f $peer/.complete ]]; then
  mkdir -p "$peer"
  (cd "$peer" && echo '{"name":"peer","private":true,"type":"module"}' >package.json &&
    npm install --silent --ignore-scripts --no-audit --no-fund node-llama-cpp@3.21.1 && touch .complete)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp bench/llm_tokenizer_peer.mjs "$peer/"
python3 - "$work" <<'PY'
import random, sys
d = sys.argv[1]
rng = random.Random(58)
parts = ["function f(x) { return x * 2; }", "    int main(void)", "Le café est très chaud.",
         "L'été à Paris, où l'on flâne.", "東京は日本の首都です。", "😀👍🏽", "1234567", "   ", "\t",
         "</s>", "<|im_end|>", "I'M", "don't", "x²", "١٢٣", "«\u00a0guillemets\u00a0»", "Hello world"]
with open(f"{d}/corpus.txt", "w", encoding="utf-8") as f:
    for _ in range(2000):
        f.write(" ".join(rng.choice(parts) for _ in range(rng.randint(1, 6))) + "\n")
words = ("le la les un une des et est dans pour avec sur pas plus tout faire comme elle il nous vous "
         "été très où déjà français élève château forêt garçon noël œuvre naïve ça qu'il l'été "
         "aujourd'hui mère père hôpital fenêtre théâtre rivière économie société").split()
out, size = [], 0
while size < 1_000_000:
    s = " ".join(rng.choice(words) for _ in range(rng.randint(5, 18))).capitalize() + rng.choice([".", " ?", " !", ","])
    out.append(s)
    size += len(s.encode()) + 1
with open(f"{d}/french.txt", "w", encoding="utf-8") as f:
    f.write("\n".join(out))
PY
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
machine_line
kernel_line aucun
ours_line "$build"
peer_line node-llama-cpp 3.21.1 "paquet npm (binaires précompilés), node $(node --version)" 1
printf "%-10s %-8s %-7s %10s %10s %7s\n" vocab texte op "ms nous" "ms réf" ratio
for kind in llama-spm llama-bpe qwen2; do
  vocab=$vectors/ggml-vocab-$kind.gguf
  for text in corpus french; do
    for op in encode decode; do
      : >"$work/ours" && : >"$work/ref"
      for _ in 1 2 3 4 5; do
        "$build/bench/llm_tokenizer_bench" $op "$vocab" "$work/$text.txt" | cut -d' ' -f1 >>"$work/ours"
        (cd "$peer" && node llm_tokenizer_peer.mjs $op "$vocab" "$work/$text.txt" 2>/dev/null) | cut -d' ' -f1 >>"$work/ref"
      done
      a=$(median <"$work/ours") b=$(median <"$work/ref")
      printf "%-10s %-8s %-7s %10.2f %10.2f %7.2f\n" $kind $text $op "$a" "$b" "$(echo "$a / $b" | bc -l)"
    done
  done
done
