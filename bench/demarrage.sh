#!/usr/bin/env bash
# The start of a program: an empty packed program (it prints one line)
# against Lua 5.4 and CPython doing the same, each a whole process from exec
# to exit. Every script, every window and every other benchmark pays this
# start. A fourth side, the floor (bench/demarrage_plancher.c), loads only
# what the start-up order requires before any program runs (SDL3 and
# SDL3_ttf, libcrypto and libssl, TLS initialised) as the runtime loads it:
# what is left above it is the runtime's own start.
#
# The sides run in turns (A B C D A B C D ...), so that a slow spell of the
# machine hits them all alike; the table gives the median CPU time (user +
# system) and the median wall-clock time of each side, and their ratios to
# Lua's. The wall-clock round is run apart from the CPU round. The target:
# the runtime's CPU time at most 1.5 times the floor's.
#
#   bench/demarrage.sh [-n RUNS] [--build DIR]
#
# Builds kbvarno and kbvarnogen in DIR (default build-bench, RelWithDebInfo)
# when needed, fills DIR/linOS through scripts/setup.sh --no-apt, and packs
# the program. Python is Debian's /usr/bin/python3 and Lua is Debian's
# lua5.4, both installed by scripts/setup.sh.
#
# Exit status: 0 when the target is met, 1 on an error, 2 when it is missed.
# Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PYTHON=/usr/bin/python3
LUA=/usr/bin/lua5.4

usage() {
  cat <<'EOF'
Usage : bench/demarrage.sh [-n ESSAIS] [--build DOSSIER]
  -n ESSAIS         nombre d'exécutions mesurées par côté et par horloge (201)
  --build DOSSIER   dossier de construction (build-bench)
EOF
}

die() { printf 'demarrage : erreur : %s\n' "$*" >&2; exit 1; }
say() { printf 'demarrage : %s\n' "$*" >&2; }

RUNS=201
BUILD=$ROOT/build-bench
while (($#)); do
  case "$1" in
    -n) (($# >= 2)) || die "-n attend un nombre"; RUNS=$2; shift 2 ;;
    --build) (($# >= 2)) || die "--build attend un dossier"; BUILD=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; die "argument inconnu : $1" ;;
  esac
done
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || die "-n attend un nombre entier positif : $RUNS"
BUILD=$(mkdir -p "$BUILD" && cd "$BUILD" && pwd)
[[ -x "$PYTHON" ]] || die "$PYTHON introuvable (scripts/setup.sh installe python3)"
[[ -x "$LUA" ]] || die "$LUA introuvable (scripts/setup.sh installe lua5.4)"

# shellcheck source=bench/runtime_build.sh
. "$ROOT/bench/runtime_build.sh"
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
build_runtime "$ROOT" "$BUILD"
quietly ninja -C "$BUILD" -j4 demarrage_plancher

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
printf '? "x"\n' >"$WORK/vide.prg"
pack_programs "$BUILD" "$WORK" "$WORK" vide
# The packed program finds its libraries in the linOS/ beside it.
ln -s "$BUILD/linOS" "$WORK/linOS"

machine_line
kernel_line aucun
ours_line "$BUILD"
lua_peer "$LUA"
python_peer "$PYTHON"
peer_line plancher "bench/demarrage_plancher.c" "SDL3, SDL3_ttf, libcrypto, libssl, OPENSSL_init_ssl" 1
export DEMARRAGE_RUNS=$RUNS DEMARRAGE_WORK=$WORK DEMARRAGE_PYTHON=$PYTHON DEMARRAGE_LUA=$LUA
export DEMARRAGE_FLOOR=$BUILD/bench/demarrage_plancher DEMARRAGE_LINOS=$BUILD/linOS
BENCH_DIR=$ROOT/bench "$PYTHON" - <<'PY'
import os
import sys

sys.path.insert(0, os.environ["BENCH_DIR"])
from whole_process import interleaved_medians  # noqa: E402

runs = int(os.environ["DEMARRAGE_RUNS"])
sides = {
    "Varno+": [os.path.join(os.environ["DEMARRAGE_WORK"], "vide")],
    "Lua": [os.environ["DEMARRAGE_LUA"], "-e", 'print("x")'],
    "CPython": [os.environ["DEMARRAGE_PYTHON"], "-c", 'print("x")'],
    "plancher": [os.environ["DEMARRAGE_FLOOR"], os.environ["DEMARRAGE_LINOS"]],
}
cpu = interleaved_medians("demarrage", sides, runs)[0]
wall = interleaved_medians("demarrage", sides, runs, wall=True)[0]

TARGET = 1.5
print(f"médianes de {runs} exécutions par côté, programme vide (une ligne écrite), en millisecondes")
header = f"{'côté':<8} {'processeur':>11} {'écoulé':>8} {'proc./Lua':>10} {'écoulé/Lua':>11}"
print(header)
print("-" * len(header))
for side in sides:
    print(f"{side:<8} {cpu[side] * 1e3:11.2f} {wall[side] * 1e3:8.2f} "
          f"{cpu[side] / cpu['Lua']:10.2f} {wall[side] / wall['Lua']:11.2f}")
print("-" * len(header))
print(f"Varno+/CPython : processeur {cpu['Varno+'] / cpu['CPython']:.2f}, écoulé {wall['Varno+'] / wall['CPython']:.2f}")
print(f"Varno+ au-dessus du plancher : processeur {(cpu['Varno+'] - cpu['plancher']) * 1e3:.2f} ms, "
      f"écoulé {(wall['Varno+'] - wall['plancher']) * 1e3:.2f} ms")
to_floor = cpu["Varno+"] / cpu["plancher"]
if to_floor > TARGET:
    print(f"cible manquée : processeur Varno+/plancher {to_floor:.2f} > {TARGET}")
    sys.exit(2)
print(f"cible atteinte : processeur Varno+/plancher {to_floor:.2f} ≤ {TARGET}")
PY
