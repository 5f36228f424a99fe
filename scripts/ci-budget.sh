#!/usr/bin/env bash
# Measures the CI budget: the whole of .ci/run from a fresh clone of this
# checkout's HEAD, pinned to two cores, once with the set-up cache as it is
# (with the compiler cache an earlier run left there) and once cold (an
# empty set-up cache: SDL3 and SDL3_ttf built from source, DuckDB and PDFium
# fetched again, every object compiled; the Debian packages are taken as
# installed). Prints each run's time against its budget and its phase times.
# A measurement, not a test: the machine's other load makes the figures
# upper bounds, so the load average is printed beside them.
#
#   scripts/ci-budget.sh [--cached] [--cold] [--cores LIST] [--keep]
#
# --cached / --cold choose the runs (both by default); --cores gives the
# taskset core list (default 0,1); --keep keeps the clones. The clones and
# the logs are in ${TMPDIR:-/tmp}/kbvarno-ci-budget/, one of each per kind.
# The set-up cache is $KBVARNO_CACHE (default /var/cache/kbvarno); the cold
# run uses an empty one of its own, never that one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

readonly BUDGET_CACHED=$((15 * 60)) BUDGET_COLD=$((17 * 60))
cores=0,1
runs=()
keep=0
while (($#)); do
  case $1 in
    --cached) runs+=(cached); shift ;;
    --cold) runs+=(cold); shift ;;
    --cores) cores=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage : scripts/ci-budget.sh [--cached] [--cold] [--cores LISTE] [--keep]" >&2; exit 2 ;;
  esac
done
((${#runs[@]})) || runs=(cached cold)

# Each kind of run has a folder of its own that stays the same from one
# measurement to the next, as a CI runner's checkout does: the compiler
# cache (scripts/test.sh) serves a checkout in the folder it was filled from.
work=${TMPDIR:-/tmp}/kbvarno-ci-budget
mkdir -p "$work"
made=()
((keep)) || trap 'rm -rf "${made[@]}"' EXIT
summary=()
failed=0

# run KIND CACHE BUDGET: one fresh clone, one timed .ci/run.
run() {
  local kind=$1 cache=$2 budget=$3 clone=$work/$1 log=$work/$1.log
  rm -rf "$clone" "$log"
  git clone --quiet "$root" "$clone"
  made+=("$clone")
  local load_before start status=0 took load_after verdict
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  echo "[ci-budget] $kind : .ci/run sur les cœurs $cores (charge $load_before), journal $log"
  start=$SECONDS
  (cd "$clone" && CI=true KBVARNO_CACHE=$cache taskset -c "$cores" bash .ci/run) >"$log" 2>&1 || status=$?
  took=$((SECONDS - start))
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  if ((status != 0)); then
    verdict="ÉCHEC (statut $status)"
    failed=1
  elif ((took > budget)); then
    verdict="HORS BUDGET"
    failed=1
  else
    verdict="dans le budget"
  fi
  summary+=("$(printf '%-7s %2d min %02d s / %d min : %s (charge avant %s, après %s)' \
    "$kind" $((took / 60)) $((took % 60)) $((budget / 60)) "$verdict" "$load_before" "$load_after")")
  grep '^\[test\]' "$log" | sed "s/^/[ci-budget] $kind /" || true
  ((keep)) || rm -rf "$clone"
}

for kind in "${runs[@]}"; do
  case $kind in
    cached) run cached "${KBVARNO_CACHE:-/var/cache/kbvarno}" "$BUDGET_CACHED" ;;
    cold)
      rm -rf "$work/cold-cache"
      made+=("$work/cold-cache")
      run cold "$work/cold-cache" "$BUDGET_COLD"
      ;;
  esac
done
echo "[ci-budget] sur les cœurs $cores :"
for line in "${summary[@]}"; do echo "[ci-budget]   $line"; done
exit "$failed"
