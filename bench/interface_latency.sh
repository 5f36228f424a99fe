#!/usr/bin/env bash
# Two figures of a click on a program's window, under an Xvfb of its own:
#
# 1. The event bridge (bench/interface_latency.cpp): from the button-up
#    reaching the toolkit's SDL queue to the entry of the handler, the
#    program's `surclic` procedure against a native C++ sink. Neither the
#    UI loop's wait nor the drawing is in it: it is not what the user sees.
# 2. What the user sees: from an XTest click's release (bench/clic_sonde.c
#    sends it as xdotool does, and reads the screen back) to the first
#    screen read where the label the handler changed shows its new text. A
#    packed program (a button beside a label, the button's `surclic`
#    writing "clic N" into the label) against the same window in C on
#    GTK 3 (bench/clic_gtk.c, same size, layout and handler). ROUNDS rounds
#    (default 7), in turns, each a new process of each side taking CLICKS
#    clicks (default 20); prints per side the p50 and p90 of all clicks,
#    the fastest and slowest, the range of the rounds' medians, and the
#    ratio GTK / ours of the p50s.
#
#   bench/interface_latency.sh [BUILD [ROUNDS [CLICKS]]]     (default: build 7 20)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
ROUNDS=${2:-7}
CLICKS=${3:-20}
if [[ -z ${KBGUI_XVFB_LIB:-} ]]; then
  ninja -C "$BUILD" -j4 interface_latency kbvarnogen clic_sonde clic_gtk >/dev/null
  exec bash "$ROOT/tests/gui/xvfb/xvfb_run.sh" --screen 800x600x24 bash "$0" "$BUILD" "$ROUNDS" "$CLICKS"
fi
WORK=$(mktemp -d)
PID=
cleanup() {
  [[ -n $PID ]] && kill "$PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
machine_line
kernel_line aucun
ours_line "$BUILD"
peer_line "GTK" "$(deb_version libgtk-3-0)" "paquet Debian libgtk-3-0, thème par défaut" 1
mkdir -m 700 "$WORK/xdg"
export XDG_RUNTIME_DIR=$WORK/xdg

echo "1. pont des événements (jusqu'à l'entrée du gestionnaire, sans l'attente de la boucle ni le dessin) :"
KBGUI_PATH=$BUILD timeout 120 "$BUILD/bench/interface_latency"

mkdir "$WORK/prog"
cat >"$WORK/prog/principal.prg" <<'PRG'
fen = interface.fenetre({titre = "clic varno", largeur = 400, hauteur = 120, disposition = "horizontal"})
b = interface.bouton("Cliquer")
e = interface.etiquette("clic 0")
e.poids = 1
fen:ajouter(b, e)
n = 0
procedure clic(ev)
 n = n + 1
 e.texte = "clic " .. n
finprocedure
procedure ouverte(ev)
 ? "zones", b.x, b.y, b.largeur, b.hauteur, e.x, e.y, e.largeur, e.hauteur
finprocedure
b.surclic = @clic
fen.surouverture = @ouverte
interface.executer()
PRG
"$BUILD/kbvarnogen" "$WORK/prog" -o "$WORK/clic" >/dev/null

# side NAME TITLE COMMAND...: one process of a side, its clicks appended
# to $WORK/clics as "NAME ROUND MICROSECONDS".
side() {
  local name=$1 title=$2 zones wid
  shift 2
  "$@" >"$WORK/out" 2>&1 &
  PID=$!
  for _ in $(seq 400); do grep -q '^zones' "$WORK/out" && break; sleep 0.025; done
  zones=$(grep -m1 '^zones' "$WORK/out") || { cat "$WORK/out" >&2; echo "$name : fenêtre jamais prête" >&2; exit 1; }
  wid=$(xdotool search --sync --name "^$title\$" | head -n1)
  # shellcheck disable=SC2086  # the eight numbers after "zones"
  "$BUILD/bench/clic_sonde" "$wid" "$CLICKS" ${zones#zones} | sed "s/^/$name $round /" >>"$WORK/clics"
  kill "$PID"
  wait "$PID" 2>/dev/null || true
  PID=
}

echo "2. clic -> pixels changés à l'écran (XTest, Xvfb 800x600x24 sans compositeur), $ROUNDS tours en alternance, $CLICKS clics par tour et par côté :"
: >"$WORK/clics"
for ((round = 1; round <= ROUNDS; round++)); do
  if ((round % 2)); then
    side nous "clic varno" env KBGUI_PATH="$BUILD" "$WORK/clic"
    side gtk "clic gtk" env NO_AT_BRIDGE=1 GDK_BACKEND=x11 "$BUILD/bench/clic_gtk"
  else
    side gtk "clic gtk" env NO_AT_BRIDGE=1 GDK_BACKEND=x11 "$BUILD/bench/clic_gtk"
    side nous "clic varno" env KBGUI_PATH="$BUILD" "$WORK/clic"
  fi
done
echo "charge à la fin : $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$WORK/clics" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
def q(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(p * (len(v) - 1) + 0.5))]
p50 = {}
for side in ("nous", "gtk"):
    mine = [r for r in rows if r[0] == side]
    lost = sum(1 for r in mine if r[2] == "perdu")
    us = [float(r[2]) / 1000 for r in mine if r[2] != "perdu"]
    rounds = sorted({r[1] for r in mine}, key=int)
    medians = [statistics.median([float(r[2]) / 1000 for r in mine if r[1] == k and r[2] != "perdu"]) for k in rounds]
    p50[side] = statistics.median(us)
    print(f"{side} : p50 {p50[side]:.1f} ms, p90 {q(us, 0.9):.1f} ms, de {min(us):.1f} à {max(us):.1f} ms sur {len(us)} clics"
          f" ({lost} perdus) ; médianes des tours de {min(medians):.1f} à {max(medians):.1f} ms")
print(f"gtk / nous (p50) : {p50['gtk'] / p50['nous']:.2f} (objectif : p50 nous < 5 ms)")
sys.exit(0 if p50["nous"] < 5 else 2)
PY
