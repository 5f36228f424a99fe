#!/usr/bin/env bash
# Launch to first frame: a program's window of 500 controls (labels,
# buttons and fields in a grid of 20 columns, 1280 x 1000) against a bare
# SDL3 window of the same size drawing the same texts (bench/fenetre_nue.c:
# SDL_Init, the window, its default renderer, SDL3_ttf's renderer text
# engine, the same 500 strings in the font and size the toolkit takes, one
# frame), each a whole process from exec
# to its end, under one X server of their own, interleaved over ROUNDS
# rounds (default 11), medians. Our program closes its window from its
# opening handler, which the UI loop reads after drawing the first frame;
# the bare window ends after presenting its frame.
#
#   bash bench/fenetre_lancement.sh [ROUNDS]
#
# Prints per side the wall time, the CPU time (user + system) and the minor
# page faults, and the speed ratios bare / ours (target >= 0.9 for the wall
# time).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(cd "${KBVARNO_BUILD:-build}" && pwd)
rounds=${1:-11}
ninja -C "$BUILD" -j4 kbvarnogen fenetre_nue >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/prog"
cat >"$work/prog/principal.prg" <<'PRG'
fen = interface.fenetre({titre = "500 contrôles", largeur = 1280, hauteur = 1000})
g = interface.conteneur("grille", 20)
fen:ajouter(g)
pour i = 1 a 500
 si i % 3 = 0
  g:ajouter(interface.bouton("B" .. i))
 sinon
  si i % 3 = 1
   g:ajouter(interface.etiquette("E" .. i))
  sinon
   g:ajouter(interface.saisie("S" .. i))
  finsi
 finsi
finpour
procedure ouverte(ev)
 fen:fermer()
finprocedure
fen.surouverture = @ouverte
interface.executer()
PRG
"$BUILD/kbvarnogen" "$work/prog" -o "$work/fenetre500" >/dev/null

# The font the toolkit takes (the first of its theme's fonts that exists,
# gui/core/colors_themes.cpp) at the Linux theme's size, for the bare window.
font=
for f in "$BUILD/ttf/GoNotoEuropeAmericas.ttf" /usr/share/fonts/TTF/DejaVuSans.ttf \
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf; do
  [[ -f $f ]] && { font=$f; break; }
done
[[ -n $font ]] || { echo "fenetre_lancement : aucune police du thème" >&2; exit 1; }
points=14

# The rounds, inside one X server: "side wall user system faults",
# the wall time from the parent's clock and the rest from the child's own
# resource usage (GNU time counts only hundredths of a second).
cat >"$work/rounds.py" <<'PY'
import os, resource, subprocess, sys, time
rounds, prog, bare, build, out = int(sys.argv[1]), sys.argv[2], sys.argv[3:6], sys.argv[6], sys.argv[7]
env = dict(os.environ, KBGUI_PATH=build)
with open(out, "a") as f:
    for _ in range(rounds):
        for side, cmd in (("ours", [prog]), ("nue", bare)):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            t0 = time.perf_counter()
            subprocess.run(cmd, env=env, check=True)
            wall = time.perf_counter() - t0
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            f.write("%s %.4f %.4f %.4f %d\n" % (side, wall, after.ru_utime - before.ru_utime,
                    after.ru_stime - before.ru_stime, after.ru_minflt - before.ru_minflt))
PY
bash tests/gui/xvfb/xvfb_run.sh --screen 1600x1200x24 \
  python3 "$work/rounds.py" "$rounds" "$work/fenetre500" "$BUILD/bench/fenetre_nue" "$font" "$points" "$BUILD" "$work/times"

# shellcheck source=bench/medians.sh
. bench/medians.sh
# side_median SIDE COLUMN-EXPRESSION (awk, over $2 wall, $3 user, $4 system, $5 faults)
side_median() { awk -v s="$1" '$1 == s {print '"$2"'}' "$work/times" | median_of; }

# shellcheck source=bench/peer_info.sh
. bench/peer_info.sh
machine_line
kernel_line aucun
ours_line "$BUILD"
peer_line "SDL3 (fenêtre nue)" "$(sed -n 's/^readonly SDL3_VERSION=\([0-9.]*\).*/\1/p' scripts/setup.sh)" \
  "linOS/libSDL3.so et libSDL3_ttf.so (scripts/setup.sh), rendu par défaut, moteur de texte du rendu, les 500 textes en $(basename "$font") $points pt" 1
echo "tours : $rounds, Xvfb 1600x1200x24"
for side in ours nue; do
  echo "$side : $(side_median $side '$2') s, CPU $(side_median $side '$3 + $4') s, $(side_median $side '$5') fautes de page mineures"
done
echo "lancement nue / ours (temps écoulé) : $(ratio "$(side_median nue '$2')" "$(side_median ours '$2')") (objectif >= 0.9)"
echo "lancement nue / ours (CPU) : $(ratio "$(side_median nue '$3 + $4')" "$(side_median ours '$3 + $4')")"
