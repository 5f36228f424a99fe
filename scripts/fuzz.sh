#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang (AddressSanitizer
# and UndefinedBehaviorSanitizer on) and runs them, all at once.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#   scripts/fuzz.sh --build-only [TARGET...]
#
# SECONDS is each target's running time (default 25); TARGET names some of
# the harnesses, one per tests/fuzz/fuzz_<name>.cpp (all of them by
# default). The build goes to build-fuzz/ (or $KBVARNO_FUZZ_BUILD); the
# corpus each target grows is kept there, in fuzz-corpus/<target>, and read
# again by the next run, with the seeds of tests/fuzz/seeds/ and, for the
# parser and the interpreter, the programs of tests/scripts/. Before that,
# the inputs of tests/fuzz/regressions/<target>/ (faults found once) are
# replayed, leaks included, and then every seed once, one harness per core:
# the slowest seed of each harness is printed, and a seed that takes more
# than a fifth of the harness's timeout fails the run, before the timed run
# could report it as a timeout on a busier machine. A finding is
# written as build-fuzz/fuzz-findings/<target>/crash-* (or leak-, timeout-,
# oom-) and the script fails; replay one with
#   build-fuzz/tests/fuzz/<target> build-fuzz/fuzz-findings/<target>/crash-...
# Without clang, it says so and succeeds. --build-only builds the harnesses
# and stops there (scripts/test.sh builds them while the tests run).
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=0
if [[ ${1:-} == --build-only ]]; then
  build_only=1
  shift
else
  seconds=${1:-25}
  shift || true
fi
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for f in tests/fuzz/fuzz_*.cpp; do
    f=${f##*/}
    targets+=("${f%.cpp}")
  done
fi
BUILD=${KBVARNO_FUZZ_BUILD:-build-fuzz}
root=$(pwd)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz : clang++ absent, harnesses ni construits ni lancés"
  exit 0
fi

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DKBVARNO_FUZZ=ON -DKBVARNO_TESTS=OFF -DKBVARNO_BENCH=OFF >/dev/null
# Built in the background beside other work (scripts/test.sh), one compiler
# per core is all the idle time can use: more would only wait in memory.
jobs=()
((build_only)) && jobs=(-j "$(nproc)")
ninja -C "$BUILD" "${jobs[@]}" "${targets[@]}"
((build_only)) && exit 0

# Programs may ask for more memory than exists: an allocation beyond 1 GB
# fails as it would under a memory limit (the runtime reports "mémoire
# insuffisante") instead of stopping the run.
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The seed folder of a target: tests/fuzz/seeds/<name without fuzz_>, for
# the parser, the interpreter and the checker the gathered programs, for the form files
# the designer's golden forms.
seeds() {
  case $1 in
    fuzz_parser | fuzz_interp | fuzz_varnolint) echo "$BUILD/fuzz-seeds-prg" ;;
    fuzz_formulaire) echo "$root/tests/scripts/interface/formulaires" ;;
    *) echo "$root/tests/fuzz/seeds/${1#fuzz_}" ;;
  esac
}

# The programs of the script tests are the seeds of the parser and the
# interpreter, gathered under names of their own.
mkdir -p "$BUILD/fuzz-seeds-prg"
find tests/scripts -name '*.prg' -size -64k | while read -r f; do
  cp "$f" "$BUILD/fuzz-seeds-prg/$(echo "$f" | tr '/' '_')"
done
BUILD=$(cd "$BUILD" && pwd)

# The interpreter is fuzzed without leak detection: values are counted
# references, so a program that makes a cycle (a table whose metatable
# points back to it) keeps it by design.
leaks() { [[ $1 == fuzz_interp ]] && echo 0 || echo 1; }

# libFuzzer's limit on one input, in seconds. A seed may take a fifth of it
# on an idle core: the timed runs share the cores, all at once.
timeout=10
seed_limit_ms=$((timeout * 1000 / 5))

# Faults found once must stay fixed, leaks included.
failed=0
for t in "${targets[@]}"; do
  cases=("$root/tests/fuzz/regressions/$t"/*)
  [[ -e ${cases[0]} ]] || continue
  mkdir -p "$BUILD/fuzz-work/$t"
  if ! (cd "$BUILD/fuzz-work/$t" && "$BUILD/tests/fuzz/$t" -detect_leaks=1 "${cases[@]}" >"$BUILD/fuzz-$t-regressions.log" 2>&1); then
    echo "fuzz : $t échoue sur un cas déjà corrigé, voir $BUILD/fuzz-$t-regressions.log"
    failed=1
  fi
done


# Every seed once, with the options of the timed run, each harness alone on
# a core so that the times are the seeds' own. libFuzzer writes one line
# "Executed <file> in <N> ms" per file it is given.
replay_seeds() {
  local t=$1 dir
  dir=$(seeds "$t")
  local files=("$dir"/*)
  [[ -e ${files[0]} ]] || return 0
  mkdir -p "$BUILD/fuzz-work/$t"
  cd "$BUILD/fuzz-work/$t" && ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=$(leaks "$t")" exec "$BUILD/tests/fuzz/$t" \
    -timeout="$timeout" -rss_limit_mb=4096 -malloc_limit_mb=4096 -max_len=8192 -detect_leaks="$(leaks "$t")" \
    "${files[@]}" >"$BUILD/fuzz-$t-seeds.log" 2>&1
}
slots=$(nproc)
# The longest replays start first, so that no core waits idle at the end on
# one started last: the harnesses given every program of the script tests,
# and the tokenizer's, whose start-up builds the npm vocabularies (seconds
# under the sanitizers).
replay_order=()
for t in fuzz_tokenizer fuzz_interp fuzz_parser fuzz_varnolint; do
  [[ " ${targets[*]} " == *" $t "* ]] && replay_order+=("$t")
done
for t in "${targets[@]}"; do
  [[ " ${replay_order[*]} " == *" $t "* ]] || replay_order+=("$t")
done
declare -A replay_pid
for t in "${replay_order[@]}"; do
  while (($(jobs -rp | wc -l) >= slots)); do wait -n || true; done
  replay_seeds "$t" &
  replay_pid[$t]=$!
done
for t in "${targets[@]}"; do
  if ! wait "${replay_pid[$t]}"; then
    echo "fuzz : $t échoue sur une de ses graines, voir $BUILD/fuzz-$t-seeds.log"
    failed=1
    continue
  fi
  [[ -s $BUILD/fuzz-$t-seeds.log ]] || continue
  slowest=$(sed -n 's/^Executed \(.*\) in \([0-9]*\) ms$/\2 \1/p' "$BUILD/fuzz-$t-seeds.log" | sort -n | tail -1)
  [[ -n $slowest ]] || continue
  ms=${slowest%% *}
  seed=${slowest#* }
  seed=${seed##*/}
  if ((ms > seed_limit_ms)); then
    echo "fuzz : $t : la graine $seed prend $ms ms, plus du cinquième du délai de $timeout s ; à borner dans le harness (ou retirer des graines)"
    failed=1
  else
    echo "fuzz : $t : graine la plus lente $seed ($ms ms)"
  fi
done

pids=()
for t in "${targets[@]}"; do
  corpus=$BUILD/fuzz-corpus/$t
  findings=$BUILD/fuzz-findings/$t
  # Each target runs in a scratch folder of its own.
  mkdir -p "$corpus" "$findings" "$BUILD/fuzz-work/$t"
  (cd "$BUILD/fuzz-work/$t" && ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=$(leaks "$t")" exec "$BUILD/tests/fuzz/$t" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=4096 -malloc_limit_mb=4096 \
    -max_len=8192 -detect_leaks="$(leaks "$t")" -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$(seeds "$t")" >"$BUILD/fuzz-$t.log" 2>&1) &
  pids+=($!)
done

for i in "${!targets[@]}"; do
  t=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  if ((status == 0)); then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/fuzz-$t.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz : $t sans défaut ($runs exécutions en $seconds s)"
  else
    # The status tells a sanitizer's report (its exit code) from a process
    # ended by a signal (128 + its number) that had no time to write one.
    echo "fuzz : $t a trouvé un défaut (statut $status), voir $BUILD/fuzz-$t.log et $BUILD/fuzz-findings/$t/"
    tail -40 "$BUILD/fuzz-$t.log"
    failed=1
  fi
done
exit $failed
