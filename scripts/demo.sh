#!/usr/bin/env bash
# Builds the runtime and the packer, packs the desktop demo exemples/demo/
# into build/demo (beside build/linOS/) and runs it: a window over a table of
# sales (build/ventes.duckdb, made on first run). It needs a display; without
# one the demo says so and ends with status 1. Arguments go to the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KBVARNO_BUILD:-build}

bash scripts/setup.sh --linos "$BUILD/linOS"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$BUILD" kbvarno kbvarnogen
"$BUILD/kbvarnogen" exemples/demo -o "$BUILD/demo" --nom demo
exec "$BUILD/demo" "$@"
