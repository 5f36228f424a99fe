#!/usr/bin/env bash
# Texts grown by appends: s = s + x and s += x on a local and on a global,
# 3,000,000 appends of one character each (bench/ajouts/), next to CPython's
# s += x on a local (bench/ajouts/python.py), which grows its text in place.
#
# Every program runs as a whole process, start-up included, several times
# in turns; the table shows median CPU times (user + system) and each
# row's ratio to the local s = s + x, whose text grows in place. Targets:
# s += x on a local within 2x of it, both forms on a global within 3x.
#
#   bench/ajouts.sh [-n RUNS] [--build DIR]
#
# Exit status: 0 when the targets are met, 1 on an error, 2 when missed.
# Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SRC=$ROOT/bench/ajouts
PYTHON=/usr/bin/python3

die() { printf 'ajouts : erreur : %s\n' "$*" >&2; exit 1; }
say() { printf 'ajouts : %s\n' "$*" >&2; }

RUNS=7
BUILD=$ROOT/build-bench
while (($#)); do
  case "$1" in
    -n) (($# >= 2)) || die "-n attend un nombre"; RUNS=$2; shift 2 ;;
    --build) (($# >= 2)) || die "--build attend un dossier"; BUILD=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "option inconnue : $1" ;;
  esac
done
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || die "-n attend un nombre entier positif : $RUNS"
BUILD=$(mkdir -p "$BUILD" && cd "$BUILD" && pwd)

# shellcheck source=bench/runtime_build.sh
. "$ROOT/bench/runtime_build.sh"
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
build_runtime "$ROOT" "$BUILD"

PROGRAMS=(locale_plus locale_compose globale_plus globale_compose)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
pack_programs "$BUILD" "$SRC" "$WORK" "${PROGRAMS[@]}"

machine_line
kernel_line aucun
ours_line "$BUILD"
python_peer "$PYTHON"
export KBGUI_PATH=$BUILD AJOUTS_RUNS=$RUNS AJOUTS_WORK=$WORK AJOUTS_PY="$PYTHON $SRC/python.py"
BENCH_DIR=$ROOT/bench "$PYTHON" - "${PROGRAMS[@]}" <<'PY'
import os
import sys

sys.path.insert(0, os.environ["BENCH_DIR"])
from whole_process import interleaved_medians  # noqa: E402

runs, work = int(os.environ["AJOUTS_RUNS"]), os.environ["AJOUTS_WORK"]
commands = {p: [os.path.join(work, p)] for p in sys.argv[1:]}
commands["CPython s += x"] = os.environ["AJOUTS_PY"].split()

med = interleaved_medians("ajouts", commands, runs)[0]
base = med["locale_plus"]
targets = {"locale_compose": 2.0, "globale_plus": 3.0, "globale_compose": 3.0}
print(f"médianes de {runs} exécutions, temps processeur (utilisateur + système), en secondes, démarrage compris")
print(f"{'programme':<16} {'temps':>7} {'/ locale s = s + x':>19}  cible")
missed = []
for name, t in med.items():
    target = targets.get(name)
    verdict = ""
    if target:
        met = t / base <= target
        verdict = f"≤ {target} : {'atteinte' if met else 'MANQUÉE'}"
        if not met:
            missed.append(name)
    print(f"{name:<16} {t:7.3f} {t / base:19.2f}  {verdict}")
sys.exit(2 if missed else 0)
PY
