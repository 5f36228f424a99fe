#!/usr/bin/env bash
# Costs of running a program under varno.executer, as whole processes,
# interleaved, medians of RUNS (default 7):
#  1. output: a child writing 10^6 pieces with ?? to a "sursortie" handler,
#     against the same child run alone with its output to /dev/null
#     (target: at most 2x), with the number of handler calls;
#  2. debugger: a 10^7-statement loop run with deboguer = vrai and a
#     breakpoint elsewhere, against the same run without debugger (target:
#     at most 2x);
#  3. stepping: p99 of the time from x:pas() to the next "surpause" call,
#     over 2,000 steps (target: under 5 ms).
#
#   bench/executer.sh [BUILD]   (default build; kbvarno and kbvarnogen built)
#
# Exit status 0 when every target is met, 2 when one is missed.
# Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
RUNS=${RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
machine_line
kernel_line aucun

pack() {  # pack NAME SOURCE: a project folder with principal.prg, packed
  mkdir -p "$work/$1"
  printf '%s\n' "$2" >"$work/$1/principal.prg"
  "$BUILD/kbvarnogen" "$work/$1" -o "$work/$1.bin" >/dev/null
}
child() {  # child NAME SOURCE: a program left on disk for varno.executer
  mkdir -p "$work/enfants/$1"
  printf '%s\n' "$2" >"$work/enfants/$1/principal.prg"
}

ECRIT='pour i = 1 a 1000000
  ?? "x"
finpour'
BOUCLE='n = 0
pour i = 1 a 10000000
  n = n + 1
finpour
? n'
PAS='n = 0
pour i = 1 a 100000
  n = n + 1
finpour'

child ecrit "$ECRIT"
child boucle "$BOUCLE"
child pas "$PAS"
pack seul "$ECRIT"
pack boucle_seule "$BOUCLE"
pack sortie "appels = {n = 0, octets = 0}
procedure recu(t)
  appels.n = appels.n + 1
  appels.octets = appels.octets + longueur(t)
finprocedure
x = varno.executer(\"$work/enfants/ecrit/principal.prg\", {sursortie = @recu})
x:attendre()
? appels.n, appels.octets"
pack debogue "x = varno.executer(\"$work/enfants/boucle/principal.prg\", {deboguer = vrai, pointsarret = {[\"$work/enfants/boucle/principal.prg\"] = {99}}})
? x:attendre(), x:lire()"
pack nondebogue "x = varno.executer(\"$work/enfants/boucle/principal.prg\")
? x:attendre(), x:lire()"
pack pas "etat = {n = 0, t = 0, durees = {}}
procedure pause(p)
  si etat.t > 0
    etat.durees[#etat.durees + 1] = systeme.horloge() - etat.t
  finsi
  etat.n = etat.n + 1
  si etat.n > 2000
    etat.x:arreter()
    retourner
  finsi
  etat.t = systeme.horloge()
  etat.x:pas()
finprocedure
etat.x = varno.executer(\"$work/enfants/pas/principal.prg\", {surpause = @pause, pasapas = vrai})
etat.x:attendre()
pour chaque d dans etat.durees
  ? d
finpour"

seconds() {  # wall-clock seconds of one run of a packed program
  local t0 t1
  t0=$(date +%s.%N)
  KBGUI_PATH=$BUILD "$work/$1.bin" >"$work/$1.out" 2>"$work/$1.err"
  t1=$(date +%s.%N)
  python3 -c "print($t1 - $t0)"
}

declare -A times
for _ in $(seq "$RUNS"); do
  for p in seul sortie boucle_seule debogue nondebogue; do
    times[$p]+="$(seconds "$p") "
  done
done
median() { python3 -c "import statistics,sys; print(statistics.median(float(x) for x in sys.argv[1:]))" $1; }

status=0
report() {  # report LABEL NUM DEN TARGET
  local r
  r=$(python3 -c "print(round($2 / $3, 2))")
  printf '%-46s %8.3f s / %8.3f s = %5.2fx (cible <= %sx)\n' "$1" "$2" "$3" "$r" "$4"
  python3 -c "import sys; sys.exit(0 if $r <= $4 else 1)" || status=2
}
report "sortie vers sursortie / seul vers /dev/null" "$(median "${times[sortie]}")" "$(median "${times[seul]}")" 2
printf '  appels du gestionnaire, octets : %s\n' "$(cat "$work/sortie.out")"
report "boucle 10^7 avec débogueur / sans" "$(median "${times[debogue]}")" "$(median "${times[nondebogue]}")" 2
printf '  (la boucle seule, sans executer : %.3f s)\n' "$(median "${times[boucle_seule]}")"

KBGUI_PATH=$BUILD "$work/pas.bin" >"$work/pas.out"
p99=$(python3 -c "
import sys
d = sorted(float(l) for l in open('$work/pas.out') if l.strip())
print(round(d[int(len(d) * 0.99) - 1] * 1000, 3), len(d))")
printf 'pas -> surpause : p99 %s ms sur %s pas (cible < 5 ms)\n' ${p99}
python3 -c "import sys; sys.exit(0 if ${p99% *} < 5 else 1)" || status=2
exit $status
