#!/bin/bash
# Writes tests/train/fixtures/llama_tokens.txt: llama.cpp's ids of the
# corpus lines with the tokenizer trained by the test
# BpeTrain.LlamaCppEncodesAsTheEngine, which leaves its model file and
# lines here when KBVARNO_LLAMA_TOKENS_DIR names a folder. Needs
# scripts/setup.sh --llama.
#   bash tests/train/ref/llama_tokens_fixture.sh [BUILD]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
KBVARNO_LLAMA_TOKENS_DIR=$tmp "$build/tests/train_tests" --gtest_filter=BpeTrain.LlamaCppEncodesAsTheEngine >/dev/null || true
node "$here/llama_tokenize.mjs" "$build/peers/llama" "$tmp/model.gguf" "$tmp/lines.txt" > "$tmp/ids.txt"
if grep -q '^erreur' "$tmp/ids.txt"; then cat "$tmp/ids.txt" >&2; exit 1; fi
cp "$tmp/ids.txt" "$here/../fixtures/llama_tokens.txt"
echo "$(wc -l < "$here/../fixtures/llama_tokens.txt") lignes écrites"
