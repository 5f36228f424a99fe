#!/usr/bin/env bash
# Peak memory of tables of 10^6 entries, Varno+ against Lua 5.4,
# on the programs of bench/tables/ (each written twice: NAME.prg, NAME.lua):
# a list filled at its end (the array part), even integer keys and text keys
# (the hash part). The empty program of each language comes first: its peak
# is the start-up's, which every other row includes.
#
# Every program runs as a whole process several times per language, in
# turns; the table shows the median peak resident memory of each process
# (read by GNU time) and the ratio Varno+/Lua.
# No target is set: the rows follow the tables' layout from one change to
# the next.
#
#   bench/tables.sh [-n RUNS] [--build DIR] [PROGRAM ...]
#
# Builds kbvarno and kbvarnogen in DIR (default build-bench) when needed and
# packs each .prg on its own. Lua is Debian's lua5.4 (scripts/setup.sh).
#
# Exit status: 0, or 1 on an error (build, packing, a failed run, outputs
# that disagree). Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SRC=$ROOT/bench/tables
LUA=/usr/bin/lua5.4

die() { printf 'tables : erreur : %s\n' "$*" >&2; exit 1; }
say() { printf 'tables : %s\n' "$*" >&2; }

RUNS=7
BUILD=$ROOT/build-bench
PROGRAMS=()
while (($#)); do
  case "$1" in
    -n) (($# >= 2)) || die "-n attend un nombre"; RUNS=$2; shift 2 ;;
    --build) (($# >= 2)) || die "--build attend un dossier"; BUILD=$2; shift 2 ;;
    -h|--help) sed -n '2,20p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) die "option inconnue : $1" ;;
    *) PROGRAMS+=("$1"); shift ;;
  esac
done
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || die "-n attend un nombre entier positif : $RUNS"
BUILD=$(mkdir -p "$BUILD" && cd "$BUILD" && pwd)
((${#PROGRAMS[@]})) || PROGRAMS=(liste clairsemee textes)
for p in "${PROGRAMS[@]}"; do
  [[ -f "$SRC/$p.prg" && -f "$SRC/$p.lua" ]] || die "programme introuvable : bench/tables/$p"
done
[[ -x "$LUA" ]] || die "$LUA introuvable (scripts/setup.sh installe lua5.4)"
[[ -x /usr/bin/time ]] || die "/usr/bin/time introuvable (paquet time)"

# shellcheck source=bench/runtime_build.sh
. "$ROOT/bench/runtime_build.sh"
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
build_runtime "$ROOT" "$BUILD"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Each program is packed alone, as the main file of its own project; the
# empty program prints what its Lua twin prints.
mkdir -p "$WORK/src-vide"
printf '? 1\n' >"$WORK/src-vide/principal.prg"
printf 'print(1)\n' >"$WORK/vide.lua"
quietly "$BUILD/kbvarnogen" "$WORK/src-vide" -o "$WORK/vide"
for p in "${PROGRAMS[@]}"; do
  mkdir -p "$WORK/src-$p"
  cp "$SRC/$p.prg" "$WORK/src-$p/principal.prg"
  cp "$SRC/$p.lua" "$WORK/$p.lua"
  quietly "$BUILD/kbvarnogen" "$WORK/src-$p" -o "$WORK/$p"
done

machine_line
kernel_line aucun
ours_line "$BUILD"
lua_peer "$LUA"
export KBGUI_PATH=$BUILD
export TABLES_RUNS=$RUNS TABLES_WORK=$WORK TABLES_LUA=$LUA
python3 - vide "${PROGRAMS[@]}" <<'PY'
import os
import statistics
import subprocess
import sys
import tempfile

runs = int(os.environ["TABLES_RUNS"])
work, lua = os.environ["TABLES_WORK"], os.environ["TABLES_LUA"]
languages = {
    "Varno+": lambda p: [os.path.join(work, p)],
    "Lua": lambda p: [lua, os.path.join(work, p + ".lua")],
}


def run(cmd):
    """Runs one process for its output; a failure stops the bench."""
    res = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if res.returncode != 0:
        sys.exit(f"tables : erreur : {' '.join(cmd)} a échoué ({res.returncode}) :\n{res.stderr}")
    return res.stdout.strip()


def measure(cmd):
    """Runs one process under GNU time, whose own small footprint is all a
    child inherits (a child of this interpreter would start from its peak):
    the process's peak resident memory (KiB)."""
    with tempfile.NamedTemporaryFile(prefix="tables-time-") as report:
        res = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M", *cmd],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if res.returncode != 0:
            sys.exit(f"tables : erreur : {' '.join(cmd)} a échoué ({res.returncode}) :\n{res.stderr}")
        return int(open(report.name).read().split()[-1])


programs = sys.argv[1:]
rows = {}
for p in programs:
    # One untimed run per language checks that both print the same value.
    outputs = {lang: run(cmd(p)) for lang, cmd in languages.items()}
    if len(set(outputs.values())) != 1:
        shown = ", ".join(f"{lang} « {out} »" for lang, out in outputs.items())
        sys.exit(f"tables : erreur : {p} : les résultats diffèrent : {shown}")
    peak = {lang: [] for lang in languages}
    for _ in range(runs):
        for lang, cmd in languages.items():
            peak[lang].append(measure(cmd(p)))
    rows[p] = {lang: statistics.median(v) / 1024 for lang, v in peak.items()}

print(f"médianes de {runs} exécutions ; mémoire de pointe en Mio, démarrage compris")
header = f"{'programme':<11} {'Varno+':>8} {'Lua':>8} {'V/Lua':>6}"
print(header)
print("-" * len(header))
for p in programs:
    mem = rows[p]
    print(f"{p:<11} {mem['Varno+']:8.1f} {mem['Lua']:8.1f} {mem['Varno+'] / mem['Lua']:6.2f}")
PY
