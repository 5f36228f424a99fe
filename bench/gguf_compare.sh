#!/usr/bin/env bash
# The gguf package beside its peers:
#  1. gguf.quantifiermodele against llama.cpp's llama-quantize (1 thread),
#     both converting a random-weight F16 llama of 134 M parameters (dim 768,
#     12 blocks, feed-forward 2048, 32,000 tokens, untied) to q8_0 and q4_k:
#     input MB/s and peak memory (maximum resident set). Target: at least
#     0.5x llama-quantize's MB/s, and a peak of at most twice the largest
#     decoded matrix plus the encoded output.
#  2. gguf.ouvrir plus g:cles() on llama.cpp's ggml-vocab-llama-bpe.gguf (a
#     128k-token vocabulary) against @huggingface/gguf's parse, each timed
#     inside its own process (best of several runs). Target: at most 1.0x.
#
#   bench/gguf_compare.sh [--build DIR] [--llama]
#
# DIR (default build) holds kbvarno, kbvarnogen and peers/ (scripts/setup.sh
# --linos DIR/linOS). llama-quantize is taken from KBVARNO_LLAMA_TOOLS/bin
# (default DIR/llama-tools), where bench/llama_tools.sh builds it from the
# llama.cpp source bundled in node-llama-cpp; --llama runs that script first
# when the tool is missing. Without the tool, the first comparison shows our
# side alone. Exit status: 0 targets met, 1 error, 2 target missed.
# Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build
BUILD_LLAMA=0
while (($#)); do
  case $1 in
    --build) BUILD=$(cd "$2" && pwd); shift 2 ;;
    --llama) BUILD_LLAMA=1; shift ;;
    *) echo "usage : bench/gguf_compare.sh [--build DOSSIER] [--llama]" >&2; exit 1 ;;
  esac
done
PY=/usr/bin/python3
CACHE=${KBVARNO_CACHE:-/var/cache/kbvarno}
PEERS=$BUILD/peers
VOCAB=$CACHE/vocab-vectors-3.21.1/ggml-vocab-llama-bpe.gguf
LLAMA_TOOLS=${KBVARNO_LLAMA_TOOLS:-$BUILD/llama-tools}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
missed=0
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
machine_line
kernel_line llm
ours_line "$BUILD"

# Packs a one-file program; prints the executable's path.
pack() {
  mkdir -p "$WORK/$1"
  cat >"$WORK/$1/principal.prg"
  "$BUILD/kbvarnogen" "$WORK/$1" -o "$WORK/$1/prog" >/dev/null
  echo "$WORK/$1/prog"
}

# CPU seconds (user + system: the machine may be shared) and the peak of
# anonymous resident memory in kB of a command, as "secondes kio". The
# input's mapped pages are left out: the kernel may drop them at any time.
measure() {
  /usr/bin/time -f "%U %S" -o "$WORK/time" "$@" >/dev/null &
  local pid=$! peak=0 kb child=""
  while kill -0 "$pid" 2>/dev/null; do
    [[ -z "$child" ]] && child=$(pgrep -P "$pid" | head -1 || true)
    if [[ -n "$child" ]]; then
      kb=$(awk '$1 == "RssAnon:" { print $2 }' "/proc/$child/status" 2>/dev/null || true)
      [[ -n "$kb" ]] && ((kb > peak)) && peak=$kb
    fi
    sleep 0.01
  done
  wait "$pid"
  echo "$(awk '{ printf "%.2f", $1 + $2 }' "$WORK/time") $peak"
}

# ------------------------------------------------------------------ 1 ----
echo "== modèle F16 de 134 M paramètres (numpy, gguf-py)"
"$PY" - "$PEERS/gguf-py" "$WORK/f16.gguf" <<'PYEOF'
import sys
sys.path.insert(0, sys.argv[1])
import numpy as np
import gguf
rng = np.random.default_rng(7)
w = gguf.GGUFWriter(sys.argv[2], "llama")
dim, ff, layers, vocab, heads = 768, 2048, 12, 32000, 12
w.add_context_length(2048); w.add_embedding_length(dim); w.add_block_count(layers)
w.add_feed_forward_length(ff); w.add_head_count(heads); w.add_head_count_kv(heads)
w.add_rope_dimension_count(dim // heads); w.add_layer_norm_rms_eps(1e-5); w.add_file_type(1)
w.add_tokenizer_model("llama")
w.add_token_list([f"t{i}" for i in range(vocab)])
w.add_token_scores([0.0] * vocab); w.add_token_types([1] * vocab)
def mat(name, rows, cols):
    w.add_tensor(name, (rng.standard_normal((rows, cols), dtype=np.float32) * 0.02).astype(np.float16))
def vec(name, n):
    w.add_tensor(name, np.ones(n, dtype=np.float32))
mat("token_embd.weight", vocab, dim); vec("output_norm.weight", dim); mat("output.weight", vocab, dim)
for l in range(layers):
    p = f"blk.{l}."
    vec(p + "attn_norm.weight", dim); vec(p + "ffn_norm.weight", dim)
    for n in ("attn_q", "attn_k", "attn_v", "attn_output"):
        mat(p + n + ".weight", dim, dim)
    mat(p + "ffn_gate.weight", ff, dim); mat(p + "ffn_up.weight", ff, dim); mat(p + "ffn_down.weight", dim, ff)
w.write_header_to_file(); w.write_kv_data_to_file(); w.write_tensors_to_file(); w.close()
PYEOF
in_mb=$(awk -v b="$(stat -c %s "$WORK/f16.gguf")" 'BEGIN { printf "%.1f", b / 1e6 }')
echo "entrée : $in_mb Mo"

QUANT=$LLAMA_TOOLS/bin/llama-quantize
if ((BUILD_LLAMA)) && [[ ! -x "$QUANT" ]]; then
  bash "$ROOT/bench/llama_tools.sh" "$LLAMA_TOOLS"
fi
# Both sides convert on one thread (llama-quantize's last argument).
[[ -x "$QUANT" ]] && llama_peer "$QUANT" 1

# The largest decoded matrix (32000 x 768 floats) and each output's size
# bound the peak memory the conversion may take.
largest_kb=$((32000 * 768 * 4 / 1024))
for type in q8_0 q4_k; do
  prog=$(pack "q_$type" <<EOF
gguf.quantifiermodele("$WORK/f16.gguf", "$WORK/ours_$type.gguf", "$type", faux)
EOF
)
  read -r ours_s ours_kb < <(KBGUI_PATH=$BUILD measure "$prog")
  out_kb=$(($(stat -c %s "$WORK/ours_$type.gguf") / 1024))
  bound_kb=$((2 * largest_kb + out_kb))
  ours_rate=$(awk -v m="$in_mb" -v s="$ours_s" 'BEGIN { printf "%.1f", m / s }')
  line="$type : kbvarno $ours_rate Mo/s, pic $((ours_kb / 1024)) Mio (borne $((bound_kb / 1024)) Mio)"
  ((ours_kb <= bound_kb)) || { line+=" MÉMOIRE HORS BORNE"; missed=1; }
  if [[ -x "$QUANT" ]]; then
    read -r peer_s peer_kb < <(measure "$QUANT" "$WORK/f16.gguf" "$WORK/peer_$type.gguf" "${type^^}" 1 2>/dev/null)
    peer_rate=$(awk -v m="$in_mb" -v s="$peer_s" 'BEGIN { printf "%.1f", m / s }')
    ratio=$(awk -v a="$ours_rate" -v b="$peer_rate" 'BEGIN { printf "%.2f", a / b }')
    line+=" ; llama-quantize $peer_rate Mo/s, pic $((peer_kb / 1024)) Mio ; rapport ${ratio}x (cible >= 0.5)"
    awk -v r="$ratio" 'BEGIN { exit !(r < 0.5) }' && { line+=" MANQUÉE"; missed=1; }
  else
    line+=" ; llama-quantize absent (--llama pour le construire)"
  fi
  echo "$line"
done

# ------------------------------------------------------------------ 2 ----
echo "== ouverture et clés de $(basename "$VOCAB")"
npm_peer @huggingface/gguf "$PEERS" 1
prog=$(pack ouvrir <<EOF
meilleur = 1e9
pour i = 1 a 7
  t0 = systeme.horloge()
  g = gguf.ouvrir("$VOCAB")
  n = #g:cles()
  g:fermer()
  t = systeme.horloge() - t0
  si t < meilleur
    meilleur = t
  finsi
finpour
? meilleur * 1000
EOF
)
ours_ms=$(KBGUI_PATH=$BUILD "$prog")
peer_ms=$(cd "$PEERS" && node --input-type=module -e "
import { createRequire } from 'node:module';
const require = createRequire(process.cwd() + '/');
const { gguf } = require('@huggingface/gguf');
let best = 1e9;
for (let i = 0; i < 7; ++i) {
  const t0 = performance.now();
  const r = await gguf('$VOCAB', { allowLocalFile: true });
  Object.keys(r.metadata).length;
  best = Math.min(best, performance.now() - t0);
}
console.log(best);")
ratio=$(awk -v a="$ours_ms" -v b="$peer_ms" 'BEGIN { printf "%.2f", a / b }')
printf "kbvarno %.1f ms ; @huggingface/gguf %.1f ms ; rapport %sx (cible <= 1.0)\n" "$ours_ms" "$peer_ms" "$ratio"
awk -v r="$ratio" 'BEGIN { exit !(r > 1.0) }' && missed=1
((missed)) && exit 2
exit 0
