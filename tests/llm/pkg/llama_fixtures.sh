#!/usr/bin/env bash
# Writes the llm package's llama.cpp fixtures (committed; the tests read
# them): llama.cpp's next-token log-probabilities on the test model after a
# 16-token prompt (llama_logits.txt), and the expected output of the script
# test llm_llama_glouton: llama.cpp's greedy answer on the small model that
# test trains and saves (the program keeps it where its argument says).
#
#   bash tests/llm/pkg/llama_fixtures.sh BUILD
#
# Needs `scripts/setup.sh --llama` (node-llama-cpp 3.21.1 in BUILD/peers/llama)
# and BUILD's llm_fixture_models, kbvarno and kbvarnogen.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
peers=$build/peers/llama
[[ -d $peers/node_modules/node-llama-cpp ]] || { echo "node-llama-cpp absent : scripts/setup.sh --llama" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/tests/llm_fixture_models" "$scratch/chatml.gguf"
# The prompt: "<|im_start|>user\nhello world!" and its byte ids, 16 in all.
prompt="260 117 115 101 114 10 258 32 119 111 114 108 100 33 10 259"
out=$(node "$here/llama_logits.mjs" "$peers" "$scratch/chatml.gguf" 261 $prompt)
[[ $out == erreur* ]] && { echo "llama.cpp : $out" >&2; exit 1; }
{
  echo "# llama.cpp (node-llama-cpp 3.21.1) log-probabilities after the prompt below, ids 0..260"
  echo "$prompt"
  echo "$out"
} >"$here/llama_logits.txt"
echo "écrit : $here/llama_logits.txt"

case=$here/../../scripts/llm/llm_llama_glouton
mkdir "$scratch/glouton"
cp "$case.prg" "$scratch/glouton/principal.prg"
"$build/kbvarnogen" "$scratch/glouton" -o "$scratch/prog" >/dev/null
ours=$(KBGUI_PATH=$build "$scratch/prog" "$scratch/appris.gguf")
ids=$(sed -n 3p <<<"$ours")
mapfile -t theirs < <(node "$here/llama_greedy_text.mjs" "$peers" "$scratch/appris.gguf" 32 $ids)
[[ ${theirs[0]} == erreur* ]] && { echo "llama.cpp : ${theirs[0]}" >&2; exit 1; }
arret="fin de texte"
[[ ${theirs[0]} == 32 ]] && arret="limite de tokens"
printf '%s %s\n%s\n%s\n' "${theirs[0]}" "$arret" "${theirs[1]}" "$ids" >"$case.out"
echo "écrit : $case.out"
if [[ $ours != "$(cat "$case.out")" ]]; then
  echo "x:generer diffère de llama.cpp :" >&2
  diff <(echo "$ours") "$case.out" >&2 || true
fi
