#!/usr/bin/env bash
# The llm package against the engine it drives and against numpy:
#   - c:demander with a streaming procedure (greedy, 128 tokens, from the
#     first piece on) over the forward pass's own greedy loop
#     (llm_forward_bench gen) on the same file, a random-weight llama of
#     134 M parameters at Q8_0, at 1 and 2 threads: at least 0.97×;
#   - the cost of handing one piece to a script procedure: at most 5 µs;
#   - l:meilleurs(5) on 32,000 logits over numpy's softmax with
#     argpartition: at most 2×.
#
#   [RUNS=N] bench/llm_pkg.sh [BUILD]   (BUILD defaults to build/)
#
# Prints each figure and ratio; exits 2 when a bar is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ninja -C "$build" -j4 llm_pkg_bench llm_forward_bench kbvarno kbvarnogen >/dev/null
models=$build/llm-models
mkdir -p "$models"
f=$models/llm134m_q8_0.gguf
[[ -f $f ]] || "$build/bench/llm_pkg_bench" write "$f"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/kbvarnogen" bench/llm_pkg -o "$scratch/prog" >/dev/null
status=0
# The script side and the C++ loop are both ours (the same build); numpy
# is the peer of l:meilleurs, on one thread.
# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
machine_line
kernel_line llm
ours_line "$build"
peer_line numpy "$(/usr/bin/python3 -c 'import numpy; print(numpy.__version__)' 2>/dev/null || printf '?')" \
  "paquet Debian python3-numpy $(deb_version python3-numpy)" 1

# Each figure is the median of RUNS turns (default 7) in which the C++ loop
# and the script run one after the other, so a slow spell hits both alike.
runs=${RUNS:-7}
median() { python3 -c "import statistics, sys; print(statistics.median(float(x) for x in sys.argv[1:]))" "$@"; }
ms=""
for t in 1 2; do
  cpp=() scr=() mss=()
  for ((i = 0; i < runs; i++)); do
    cpp+=("$("$build/bench/llm_forward_bench" gen "$f" "$t" | tail -1)")
    read -r script one < <(KBGUI_PATH=$build "$scratch/prog" "$f" "$t" | tr '\n' ' '; echo)
    scr+=("$script") mss+=("$one")
  done
  ours=$(median "${cpp[@]}")
  script=$(median "${scr[@]}")
  ms=$(median "${mss[@]}")
  read -r ratio ok < <(python3 -c "print(f'{$script / $ours:.3f} {int($script / $ours >= 0.97)}')")
  echo "c:demander $t fil(s) : $script tok/s, generate C++ $ours tok/s, rapport $ratio (seuil 0.97, médianes de $runs)"
  [[ $ok == 1 ]] || status=2
done

piece=$("$build/bench/llm_pkg_bench" piece | tail -1)
ok=$(python3 -c "print(int($piece <= 5.0))")
echo "morceau passé à la procédure : $piece µs (seuil 5 µs)"
[[ $ok == 1 ]] || status=2

numpy=$(/usr/bin/python3 -c "
import time, numpy as np
z = np.random.default_rng(1).standard_normal(32000).astype(np.float32)
def best(z, n=5):
    p = np.exp(z - z.max()); p /= p.sum()
    i = np.argpartition(-p, n)[:n]
    return i[np.argsort(-p[i], kind='stable')], p
runs = []
for _ in range(7):
    t0 = time.perf_counter()
    for _ in range(2000): best(z)
    runs.append((time.perf_counter() - t0) / 2000 * 1000)
print(f'{sorted(runs)[3]:.4f}')")
read -r ratio ok < <(python3 -c "print(f'{$ms / $numpy:.2f} {int($ms / $numpy <= 2.0)}')")
echo "l:meilleurs(5) sur 32000 logits : $ms ms, numpy $numpy ms, rapport $ratio (seuil 2)"
[[ $ok == 1 ]] || status=2
exit $status
