#!/usr/bin/env bash
# SVG rendering speed beside resvg-js (scripts/setup.sh puts it in
# build/peers/svg): the corpus the image tests compare with, rendered at
# 300 pixels wide, mean milliseconds per file for each; and the
# 100,000-segment path of media_svg_bench.
#
#   bash bench/svg.sh [BUILD]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
ninja -C "$build" -j4 media_svg_bench >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The corpus of tests/media/svg_render_test.cpp, written out by the test.
"$build/tests/media_tests" --gtest_filter=SvgRender.MatchesReferenceRenderers >/dev/null
cp "$build"/screenshots/svg/corpus/*.svg "$dir"/ 2>/dev/null || true
"$build/bench/media_svg_bench" "$dir"
cat >"$dir/resvg.js" <<'JS'
const { Resvg } = require(process.argv[2] + '/@resvg/resvg-js');
const fs = require('fs');
const files = fs.readdirSync(process.argv[3]).filter(f => f.endsWith('.svg'))
  .map(f => fs.readFileSync(process.argv[3] + '/' + f));
const rounds = 5, t0 = process.hrtime.bigint();
for (let r = 0; r < rounds; ++r)
  for (const s of files) new Resvg(s, { fitTo: { mode: 'width', value: 300 }, background: 'white' }).render();
const ms = Number(process.hrtime.bigint() - t0) / 1e6 / (rounds * files.length);
console.log(`resvg-js : ${ms.toFixed(2)} ms par fichier (${files.length} fichiers)`);
JS
# shellcheck source=bench/peer_info.sh
. "$(dirname "${BASH_SOURCE[0]}")/peer_info.sh"
ours_line "$build"
peer_line resvg-js "$(node -p "require('$build/peers/svg/node_modules/@resvg/resvg-js/package.json').version" 2>/dev/null ||
  printf '?')" "paquet npm (binaire précompilé), node $(node --version)" 1
node "$dir/resvg.js" "$build/peers/svg/node_modules" "$dir"
