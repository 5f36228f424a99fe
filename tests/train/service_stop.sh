#!/usr/bin/env bash
# A training program packed as a service stops cleanly on SIGTERM, also
# with no log point at all (journal 0), within one step of the signal.
#
#   service_stop.sh BUILD
#
# The run writes one sample line per step (echantillon 1, after the step's
# stop check) and is far too
# long to end by itself. Once it has written a few, the process is frozen
# (SIGSTOP, until every thread shows as stopped), its lines are counted,
# SIGTERM is queued and the process is let go (SIGCONT): at most one more
# sample line may follow (the step under way), then the program ends with
# status 0, nothing on standard error, and the line after training never
# runs.
set -euo pipefail

build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
pid=
cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "ÉCHEC (service_stop) : $*" >&2
  exit 1
}

mkdir "$scratch/src"
cat >"$scratch/src/principal.prg" <<'EOF'
tok = entrainement.tokeniseuroctets()
m = entrainement.nouveau(tok, {dimension=32, couches=1, contexte=16})
d = entrainement.textes(tok, "Le chat dort sur le tapis. Le chien court dans le jardin.")
m:entrainer(d, {etapes=100000000, lot=1, sequence=8, journal=0, evaluation=0, echantillon=1, amorce="Le"})
? "jamais"
EOF
"$build/kbvarnogen" "$scratch/src" --type service -o "$scratch/prog"

samples() { grep -c '^   » ' "$scratch/out" || true; }

# Line-buffered standard output: every sample line is in the file as soon
# as it is written, so the count taken while frozen is the count written.
KBGUI_PATH=$build stdbuf -oL "$scratch/prog" </dev/null >"$scratch/out" 2>"$scratch/err" &
pid=$!

# Bounds for hangs only, never for a slow machine.
for ((i = 0; i < 1200; i++)); do
  (($(samples) >= 3)) && break
  kill -0 "$pid" 2>/dev/null || fail "fin avant le signal ; stderr : $(cat "$scratch/err")"
  sleep 0.1
done
(($(samples) >= 3)) || fail "aucun échantillon après 120 s"

kill -STOP "$pid"
for ((i = 0; i < 600; i++)); do
  running=0
  for st in /proc/"$pid"/task/*/stat; do
    state=$(sed 's/^.*) //' "$st" 2>/dev/null | cut -d' ' -f1)
    [[ "$state" == T || -z "$state" ]] || running=1
  done
  ((running == 0)) && break
  sleep 0.05
done
((running == 0)) || fail "le processus ne s'est pas arrêté sur SIGSTOP"
before=$(samples)
kill -TERM "$pid"
kill -CONT "$pid"
for ((i = 0; i < 1200; i++)); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "l'entraînement continue 120 s après SIGTERM"
status=0
wait "$pid" || status=$?
pid=

after=$(samples)
[[ "$status" == 0 ]] || fail "statut $status ; stderr : $(cat "$scratch/err")"
[[ ! -s "$scratch/err" ]] || fail "stderr : $(cat "$scratch/err")"
grep -q jamais "$scratch/out" && fail "le programme a continué après l'entraînement"
((after <= before + 1)) || fail "$((after - before)) étapes après le signal (au plus 1)"
echo "ok : $before échantillons avant le signal, $after après"
