#!/usr/bin/env bash
# Memory held per source line: a generated main file of N lines
# "x = x + 1" (after "x = 0", before "? x") is packed and run as a whole
# process; its peak resident memory (read by GNU time) less that of the
# same program with no such line, divided by N, is what one line costs
# from the packed block to the end of its run (the source's copies, the
# tokens, the syntax tree and its compiled form). A second row puts the
# lines in a procedure that is never called: the parse alone, the lines'
# x a local.
#
# Target: under 1024 bytes per line for the whole run.
#
#   bench/lignes.sh [--build DIR] [N]
#
# Builds kbvarno and kbvarnogen in DIR (default build-bench) when needed.
# N defaults to 500000. Exit status: 0, or 1 on an error (build, packing,
# a run whose output is not N). Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

die() { printf 'lignes : erreur : %s\n' "$*" >&2; exit 1; }
say() { printf 'lignes : %s\n' "$*" >&2; }

BUILD=$ROOT/build-bench
N=500000
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) BUILD=$2; shift 2 ;;
    *) N=$1; shift ;;
  esac
done
[[ -x /usr/bin/time ]] || die "GNU time (/usr/bin/time) manque"

# shellcheck source=bench/runtime_build.sh
. "$ROOT/bench/runtime_build.sh"
build_runtime "$ROOT" "$BUILD"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# program NAME LINES: writes WORK/NAME.prg.
program() {
  python3 - "$WORK/$1.prg" "$2" "$3" <<'EOF'
import sys
path, n, shape = sys.argv[1], int(sys.argv[2]), sys.argv[3]
body = "x = x + 1\n" * n
if shape == "principal":
    text = "x = 0\n" + body + "? x\n"
else:
    text = "? " + str(n) + "\nprocedure jamais\nx = 0\n" + body + "finprocedure\n"
open(path, "w").write(text)
EOF
}

# peak NAME: the peak resident memory of WORK/NAME in kB; checks its output.
peak() {
  local out
  out=$(KBGUI_PATH=$BUILD /usr/bin/time -f '%M' "$WORK/$1" 2>"$WORK/$1.time") || die "$1 a échoué"
  [[ "$out" == "$2" ]] || die "$1 a écrit « $out » au lieu de « $2 »"
  tail -n 1 "$WORK/$1.time"
}

for shape in principal procedure; do
  program "$shape-vide" 0 "$shape"
  program "$shape" "$N" "$shape"
  pack_programs "$BUILD" "$WORK" "$WORK" "$shape-vide" "$shape"
  empty=$(peak "$shape-vide" 0)
  full=$(peak "$shape" "$N")
  printf '%-10s %8d lignes : %6d octets par ligne (pointe %d Ko, vide %d Ko ; cible < 1024)\n' \
    "$shape" "$N" $(((full - empty) * 1024 / N)) "$full" "$empty"
done
