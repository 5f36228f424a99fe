#!/usr/bin/env bash
# SVG rendering speed beside librsvg and resvg-js.
#
# librsvg (Debian's librsvg2-2, on a cairo surface, through
# bench/svg_peers): an icon at 512 pixels, 1,000 rectangles and an
# illustration at 800 pixels wide (tests/media/svg/, the files whose pixels
# the tests pin), each process pinned to one core (SVG_CPU, default 2),
# ours and the peer's runs interleaved over ROUNDS rounds (default 7),
# medians of processor time (user + system of the whole process):
# - the program, as users run it: a packed program that reads the file and
#   rasterises it with dessin.svg, against a process that loads librsvg,
#   reads the same file and renders it once (svg_peers peer1); start-up,
#   loading and set-up included on both sides. Bar: no slower than
#   librsvg, the ratio being librsvg's time over ours;
# - the engine alone: a render within a running process (the second and
#   later ones; svg_peers ours / peer), renderSvg against librsvg's
#   rsvg_handle_render_document, without the runtime around it.
#
# resvg-js (scripts/setup.sh puts it in build/peers/svg): the corpus the
# image tests compare with, rendered at 300 pixels wide, mean milliseconds
# per file for each; and the 100,000-segment path of media_svg_bench.
#
#   bash bench/svg.sh [BUILD] [ROUNDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-7}
cpu=${SVG_CPU:-2}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
files=$here/../tests/media/svg
ninja -C "$build" -j4 kbvarno kbvarnogen svg_peers media_svg_bench >/dev/null
# shellcheck source=bench/peer_info.sh
. "$here/peer_info.sh"
machine_line
kernel_line svg
ours_line "$build"
peer_line librsvg "$(deb_version librsvg2-2)" "paquet Debian, surface cairo ARGB32 $(deb_version libcairo2), cœur $cpu" 1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cases=("icone 512" "rectangles 800" "illustration 800")
# One packed program per file: it reads the file and rasterises it at the
# width the peer renders, as a program drawing an SVG does, and prints the
# size it got.
for c in "${cases[@]}"; do
  read -r name width <<<"$c"
  mkdir "$dir/prog-$name"
  cat >"$dir/prog-$name/principal.prg" <<PRG
img = dessin.svg(fichier.lire("$files/$name.svg"), $width)
? chaine(img.largeur) + " " + img.hauteur
PRG
  "$build/kbvarnogen" "$dir/prog-$name" -o "$dir/svg-$name" >/dev/null
done
# "MILLISECONDS": user + system time of one whole process (exec, loading,
# set-up, the render and the exit), as bench/whole_process.py times one.
cat >"$dir/cpu.py" <<PY
import sys
sys.path.insert(0, "$here")
from whole_process import run
print(f"{run('svg', sys.argv[1:])[0] * 1e3:.3f}")
PY
for c in "${cases[@]}"; do
  read -r name width <<<"$c"
  KBGUI_PATH=$build "$dir/svg-$name" | grep -qx "$width [0-9]*" || { echo "svg : $name : taille inattendue" >&2; exit 1; }
done
echo "charge avant : $(uptime)"
for ((r = 0; r < rounds; r++)); do
  for c in "${cases[@]}"; do
    read -r name width <<<"$c"
    KBGUI_PATH=$build taskset -c "$cpu" python3 "$dir/cpu.py" "$dir/svg-$name" >>"$dir/$name-prog"
    taskset -c "$cpu" python3 "$dir/cpu.py" "$build/bench/svg_peers" peer1 "$files/$name.svg" "$width" >>"$dir/$name-peer1"
    for mode in ours peer; do
      taskset -c "$cpu" "$build/bench/svg_peers" "$mode" "$files/$name.svg" "$width" | awk '{print $2}' >>"$dir/$name-$mode"
    done
  done
done
echo "charge après : $(uptime)"
median() { sort -g "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for c in "${cases[@]}"; do
  read -r name width <<<"$c"
  awk -v n="$name" -v w="$width" -v o="$(median "$dir/$name-prog")" -v p="$(median "$dir/$name-peer1")" 'BEGIN {
    printf "svg %-12s %4d px  programme (dessin.svg, processus entier) : nous %7.2f ms  librsvg %7.2f ms  rapport %.2f x (cible 1.0)\n",
      n, w, o, p, p / o
  }'
done
for c in "${cases[@]}"; do
  read -r name width <<<"$c"
  awk -v n="$name" -v w="$width" -v o="$(median "$dir/$name-ours")" -v p="$(median "$dir/$name-peer")" 'BEGIN {
    printf "svg %-12s %4d px  moteur seul (un rendu dans un processus lancé, sans le runtime) : nous %7.2f ms  librsvg %7.2f ms  rapport %.2f x\n",
      n, w, o, p, p / o
  }'
done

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
peer_line resvg-js "$(node -p "require('$build/peers/svg/node_modules/@resvg/resvg-js/package.json').version" 2>/dev/null ||
  printf '?')" "paquet npm (binaire précompilé), node $(node --version)" 1
node "$dir/resvg.js" "$build/peers/svg/node_modules" "$dir"
