#!/usr/bin/env bash
# The script classes' field and method route against the older route of
# the packages' host objects: bench/langues/pixel.prg (10^6 img:pixel calls
# and img.largeur reads on a dessin image, through the class metatable)
# against bench/objets_es.prg (the same number of calls and field reads on
# an es file object, whose metatable's __index is its method table).
#
# Each program runs RUNS times in turns (whole processes, CPU time user +
# system); the medians and their ratio are printed. Target: a ratio of at
# most 1.1. The comparison with CPython and Lua is bench/compare.sh pixel.
#
#   bench/objets.sh [-n RUNS] [--build DIR]      (DIR default: build)
# Exit status: 0 when the target is met, 1 on an error, 2 when it is missed.
# Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=7
BUILD=$ROOT/build
while (($#)); do
  case "$1" in
    -n) RUNS=$2; shift 2 ;;
    --build) BUILD=$2; shift 2 ;;
    *) printf 'objets : option inconnue : %s\n' "$1" >&2; exit 1 ;;
  esac
done
[[ -x "$BUILD/kbvarnogen" ]] || { printf 'objets : %s/kbvarnogen introuvable\n' "$BUILD" >&2; exit 1; }

# Each program is packed alone, as the main file of its own project.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
machine_line
kernel_line aucun
for p in langues/pixel objets_es; do
  n=$(basename "$p")
  mkdir -p "$WORK/src-$n"
  cp "$ROOT/bench/$p.prg" "$WORK/src-$n/principal.prg"
  "$BUILD/kbvarnogen" "$WORK/src-$n" -o "$WORK/$n" >/dev/null
done

export KBGUI_PATH=$BUILD
python3 - "$WORK/pixel" "$WORK/objets_es" "$RUNS" <<'PY'
import resource
import statistics
import subprocess
import sys

image, es, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def run(prg):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    res = subprocess.run([prg], stdin=subprocess.DEVNULL, capture_output=True, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if res.returncode != 0:
        sys.exit(f"objets : erreur : {prg} a échoué ({res.returncode}) :\n{res.stderr}")
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), res.stdout.strip()

outputs = {run(p)[1] for p in (image, es)}
if len(outputs) != 1:
    sys.exit(f"objets : erreur : les résultats diffèrent : {outputs}")
times = {image: [], es: []}
for _ in range(runs):
    for p in times:
        times[p].append(run(p)[0])
m_img, m_es = statistics.median(times[image]), statistics.median(times[es])
ratio = m_img / m_es
print(f"image (classe)  {m_img:.3f} s")
print(f"es (userMeta)   {m_es:.3f} s")
print(f"rapport         {ratio:.2f} (cible <= 1.10)")
sys.exit(0 if ratio <= 1.10 else 2)
PY
