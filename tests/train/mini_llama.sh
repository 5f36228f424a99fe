#!/usr/bin/env bash
# The model a script trains and saves ("mini.gguf", q8_0) must load in
# llama.cpp and continue a prompt there as the llm package does.
#
#   mini_llama.sh BUILD            check
#   mini_llama.sh BUILD --ecrire   write the fixture again (needs the peer)
#
# llama.cpp comes as node-llama-cpp (scripts/setup.sh --llama, heavy), so
# its greedy ids for the road's model are committed in
# fixtures/mini_llama.txt: the llm package's ids must be these. When the
# peer is installed, llama.cpp also runs the freshly saved file and must
# give the same ids; without it that part is skipped.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mode=${2:-}
fixture=$here/fixtures/mini_llama.txt
peers=$build/peers/llama
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "ÉCHEC (mini_llama) : $*" >&2
  exit 1
}

mkdir "$scratch/src"
cp "$here/mini_llama.prg" "$scratch/src/principal.prg"
"$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
KBGUI_PATH=$build "$scratch/prog" "$scratch/mini.gguf" </dev/null >"$scratch/out" 2>"$scratch/err" ||
  fail "le programme a échoué : $(cat "$scratch/err")"
invite=$(awk '$1 == "invite" {$1 = ""; print substr($0, 2)}' "$scratch/out")
ours=$(awk '$1 == "glouton" {$1 = ""; print substr($0, 2)}' "$scratch/out")
[[ -n "$invite" && -n "$ours" ]] || fail "sortie inattendue : $(cat "$scratch/out")"
# A trained model continues with more than one repeated token.
(($(tr ' ' '\n' <<<"$ours" | sort -u | wc -l) >= 3)) || fail "suite dégénérée : $ours"

live=0
if [[ -d "$peers/node_modules/node-llama-cpp" ]] && node --version >/dev/null 2>&1; then live=1; fi
if ((live)); then
  # shellcheck disable=SC2086  # the ids are separate arguments
  theirs=$(node "$here/modelfile/llama_greedy.mjs" "$peers" "$scratch/mini.gguf" 12 $invite)
  [[ "$theirs" == "$ours" ]] || fail "llama.cpp « $theirs », llm « $ours »"
fi

if [[ "$mode" == --ecrire ]]; then
  ((live)) || fail "--ecrire demande llama.cpp (scripts/setup.sh --llama)"
  printf '%s\n' "$theirs" >"$fixture"
  echo "écrit : $fixture"
  exit 0
fi
want=$(head -n 1 "$fixture")
[[ "$ours" == "$want" ]] || fail "llm « $ours », llama.cpp (fixture) « $want »"
if ((live)); then
  echo "ok : llama.cpp et llm donnent $ours"
else
  echo "ok : llm donne les ids de llama.cpp ($ours) ; llama.cpp absent, comparaison en direct sautée"
fi
