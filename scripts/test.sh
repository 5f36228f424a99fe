#!/usr/bin/env bash
# Installs what the project needs, builds everything and runs every test.
# At the end, passed or not, it prints the wall time of each phase (set-up,
# build, tests, fuzz) so every run shows where the CI budget goes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KBVARNO_BUILD:-build}

PHASES=()
launcher=() # the compiler launcher's CMake flags, when there is one
fuzz_build_pid=
fuzz_build_time=
phase_start=$SECONDS
phase_name=
# phase NAME: ends the phase under way (recording its time) and starts NAME.
phase() {
  [[ -n $phase_name ]] && PHASES+=("$phase_name $((SECONDS - phase_start))")
  phase_name=$1
  phase_start=$SECONDS
}
report_phases() {
  local status=$?
  phase ""
  local entry total=0
  echo "[test] temps par phase (mur) :"
  for entry in "${PHASES[@]}"; do
    printf '[test]   %-12s %4d s\n' "${entry% *}" "${entry##* }"
    total=$((total + ${entry##* }))
  done
  printf '[test]   %-12s %4d s (%d min %02d s), statut %d\n' total "$total" $((total / 60)) $((total % 60)) "$status"
  if [[ -s $fuzz_build_time ]]; then
    printf '[test]   construction fuzz en fond : %d s (pendant set-up, build et tests ; hors total)\n' "$(cat "$fuzz_build_time")"
  fi
  report_compiler_cache
  # A run that stops early leaves no background build behind.
  if [[ -n $fuzz_build_pid ]] && kill -0 "$fuzz_build_pid" 2>/dev/null; then
    kill -- -"$fuzz_build_pid" 2>/dev/null || true
  fi
}
trap report_phases EXIT

# recap_failures LOG: the last lines of each failed test's output in ctest's
# LOG (the sections between "Output:" and "<end of output>").
recap_failures() {
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = $3; n = 0; inside = 0; next }
    /^Output:/ { inside = 1; next }
    /^<end of output>/ { inside = 0; next }
    inside && !/^-+$/ { buf[name, ++n] = $0; count[name] = n }
    /^Test Failed\./ { failed[name] = 1 }
    END {
      for (t in failed) {
        print "[test] ---- fin de la sortie de " t
        first = count[t] > 30 ? count[t] - 29 : 1
        for (i = first; i <= count[t]; i++) print buf[t, i]
      }
    }' "$1" 2>/dev/null || true
}
# Stopped by a signal: the report says so by the usual status.
trap 'exit 130' INT
trap 'exit 143' TERM

# ctest runs twice as many tests at once as this process may use cores (a
# `taskset` counts): the long tests mostly wait on an X server, a window or
# a peer rather than compute, and their waits are bounded generously; the
# sanitizer programs, which compute on several threads, count as two
# (their PROCESSORS property).
jobs=$(($(nproc) * 2))

# The fuzz harnesses (a clang tree of their own, which needs the Debian
# packages only) build in the background from the set-up on, at the lowest
# CPU priority and a low disk one: they take only what the rest leaves idle
# (the set-up's downloads and single-threaded steps, the main build's links,
# the tests' waits on X servers, windows and peers), so the fuzz phase is
# mostly the harnesses' run. In a session of its own, so that an early stop
# ends it as a whole. A session is also a scheduling group of its own where
# the kernel groups tasks by session (autogroup): there niceness counts only
# inside the group, so the group itself is given the lowest priority too.
start_fuzz_build() {
  mkdir -p "$BUILD-fuzz"
  fuzz_build_log=$BUILD-fuzz/background-build.log
  fuzz_build_time=$BUILD-fuzz/background-build.seconds
  rm -f "$fuzz_build_time"
  # CMake takes a compiler launcher from these at the tree's first configure.
  local env=()
  ((${#launcher[@]})) && env=(CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache)
  env "${env[@]}" setsid -w nice -n 19 ionice -c 2 -n 7 bash -c '
    echo 19 >/proc/self/autogroup 2>/dev/null || true
    start=$SECONDS
    KBVARNO_FUZZ_BUILD="$1-fuzz" bash scripts/fuzz.sh --build-only || exit
    echo $((SECONDS - start)) >"$2"' fuzz-build "$BUILD" "$fuzz_build_time" >"$fuzz_build_log" 2>&1 &
  fuzz_build_pid=$!
}

# A compiler cache kept beside the set-up's downloads: a run after another
# one in the same checkout folder compiles only what changed, in both trees
# (main and fuzz). In depend mode ccache keys each object by its command
# line and the content of every file the compiler read (the dependency file
# Ninja asks for anyway), so a miss costs no extra preprocessor run. The
# compile-alone check keeps its passes beside it.
# Without ccache, or with a cache folder this user cannot write, everything
# is compiled as before.
cache=${KBVARNO_CACHE:-/var/cache/kbvarno}
use_compiler_cache() {
  command -v ccache >/dev/null || return 0
  mkdir -p "$cache/ccache" 2>/dev/null || return 0
  [[ -w $cache/ccache ]] || return 0
  export CCACHE_DIR=$cache/ccache CCACHE_DEPEND=true CCACHE_MAXSIZE=3G \
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  ccache --zero-stats >/dev/null
  # The compile-alone check's passes (tools/standalone_passes.py).
  export KBVARNO_STANDALONE_CACHE=$cache/standalone
}
report_compiler_cache() {
  ((${#launcher[@]})) || return 0
  local hits misses
  hits=$(ccache --print-stats 2>/dev/null | awk '$1 == "direct_cache_hit" { print $2 }')
  misses=$(ccache --print-stats 2>/dev/null | awk '$1 == "cache_miss" { print $2 }')
  echo "[test] cache du compilateur ($CCACHE_DIR) : ${hits:-0} objets repris, ${misses:-0} compilés"
}

phase set-up
bash scripts/setup.sh --apt-only
use_compiler_cache
start_fuzz_build
bash scripts/setup.sh --no-apt --linos "$BUILD/linOS"
# A Firebird 3 server on loopback for the firebird package's tests; its
# SYSDBA password is generated by the Debian package and read from there.
bash scripts/firebird-server.sh
phase build
# The layout of every C++ file is checked among the tests (tools/format).
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
ninja -C "$BUILD"
phase tests
(
  set -a
  # shellcheck disable=SC1091
  . /etc/firebird/3.0/SYSDBA.password
  set +a
  # ctest starts the tests it knows to be long first, from the times of
  # earlier runs; a fresh build has none, so it gets those of a whole run
  # on two cores (tests/ctest_costs.txt; copy a build's
  # Testing/Temporary/CTestCostData.txt there to refresh it). Without them
  # the longest tests, registered late, start last and end the phase alone.
  costs=$BUILD/Testing/Temporary/CTestCostData.txt
  if [[ ! -f $costs ]]; then
    mkdir -p "$(dirname "$costs")"
    cp tests/ctest_costs.txt "$costs"
  fi
  status=0
  ctest --test-dir "$BUILD" --output-on-failure --timeout 300 -j"$jobs" || status=$?
  if ((status != 0)); then
    # With many tests at once a failure's output scrolls far above the
    # summary: say it again at the end, where a CI log is read.
    recap_failures "$BUILD/Testing/Temporary/LastTest.log"
  fi
  exit "$status"
)
# A short run of every fuzz harness (built with clang in a folder of its
# own); skipped when clang is missing. Longer runs: see README.md.
phase fuzz
# What is left of the fuzz build now has the machine: back to the normal
# priority, compilers under way included (ninja starts each in a process
# group of its own, but all stay in the session; lowering the niceness is
# allowed to root only, otherwise the build goes on as it was).
# shellcheck disable=SC2046  # one pid per word
renice -n 0 -p $(ps -o pid= -s "$fuzz_build_pid") >/dev/null 2>&1 || true
echo 0 >"/proc/$fuzz_build_pid/autogroup" 2>/dev/null || true
if ! wait "$fuzz_build_pid"; then
  echo "[test] la construction des harnesses fuzz a échoué :"
  tail -40 "$fuzz_build_log"
  exit 1
fi
fuzz_build_pid=
KBVARNO_FUZZ_BUILD="$BUILD-fuzz" bash scripts/fuzz.sh 25
