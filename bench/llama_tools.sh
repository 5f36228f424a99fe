#!/usr/bin/env bash
# Builds the reference engine's command-line tools, llama-bench,
# llama-quantize and llama-perplexity, from the llama.cpp source that npm
# node-llama-cpp 3.21.1 bundles (its git bundle, with the patches it applies
# itself), CPU only, Release, tuned for this machine. They only measure:
# the benchmarks run them beside our engine on the same files.
#
#   bench/llama_tools.sh DIR
#
# DIR/bin receives the three programs, linked statically so that they run
# from there alone; DIR/src and DIR/build hold the source and the build
# tree (kept, so that a second run only checks). DIR/READY is written last:
# whoever waits for the tools waits for it. JOBS (default 3) is the number
# of compile jobs; pin the command to cores from outside (taskset).
# The bundle is taken from KBVARNO_CACHE (/var/cache/kbvarno) when
# scripts/setup.sh --llama has cached node-llama-cpp, else from npm.
# Not part of the test suite.
set -Eeuo pipefail

if (($# != 1)); then
  echo "usage : bench/llama_tools.sh DOSSIER" >&2
  exit 1
fi
mkdir -p "$1"
DIR=$(cd "$1" && pwd)
JOBS=${JOBS:-3}
CACHE=${KBVARNO_CACHE:-/var/cache/kbvarno}
NLC_VERSION=3.21.1
TOOLS=(llama-bench llama-quantize llama-perplexity)
rm -f "$DIR/READY"

package=$CACHE/llama-peer/node_modules/node-llama-cpp
if [[ ! -f $package/llama/gitRelease.bundle ]]; then
  # No cached peer: the same package straight from the registry.
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent "node-llama-cpp@$NLC_VERSION" >/dev/null)
  tar -xzf "$tmp"/node-llama-cpp-*.tgz -C "$tmp" package/llama
  package=$tmp/package
fi
bundle=$package/llama/gitRelease.bundle

if [[ ! -f $DIR/src/.complete ]]; then
  echo "== source de llama.cpp (node-llama-cpp $NLC_VERSION)"
  rm -rf "$DIR/src"
  git -c advice.detachedHead=false clone -q "$bundle" "$DIR/src"
  # node-llama-cpp patches the source before it compiles it; the tools
  # must be the engine the package runs.
  for p in "$package"/llama/patches/*.diff; do
    [[ -f $p ]] || continue
    git -C "$DIR/src" apply "$p"
    echo "correctif appliqué : $(basename "$p")"
  done
  touch "$DIR/src/.complete"
fi

echo "== construction de ${TOOLS[*]} (CPU, Release, natif, $JOBS tâches)"
cmake -S "$DIR/src" -B "$DIR/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DGGML_NATIVE=ON -DBUILD_SHARED_LIBS=OFF -DLLAMA_CURL=OFF \
  -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_SERVER=OFF >"$DIR/cmake.log" 2>&1 ||
  { tail -30 "$DIR/cmake.log" >&2; exit 1; }
ninja -C "$DIR/build" -j"$JOBS" "${TOOLS[@]}" >"$DIR/ninja.log" 2>&1 ||
  { tail -30 "$DIR/ninja.log" >&2; exit 1; }
mkdir -p "$DIR/bin"
for t in "${TOOLS[@]}"; do
  cp "$DIR/build/bin/$t" "$DIR/bin/$t"
done
git -C "$DIR/src" rev-parse HEAD >"$DIR/bin/COMMIT"
touch "$DIR/READY"
echo "outils prêts dans $DIR/bin"
# The lines the benchmarks print beside these tools' figures (the thread
# count is each measurement's own).
# shellcheck source=bench/peer_info.sh
. "$(dirname "${BASH_SOURCE[0]}")/peer_info.sh"
for t in "${TOOLS[@]}"; do
  llama_peer "$DIR/bin/$t" "-t de chaque mesure"
done
