# Sourced by the whole-process benchmarks (compare.sh, quotidien.sh) once
# they define die and say: running a step quietly, and building the runtime
# they measure. Sourcing it only defines the two functions.

# Runs a command with its output kept back, shown only when it fails (the
# benchmark then stops through die).
quietly() {
  local out
  if ! out=$("$@" 2>&1); then
    printf '%s\n' "$out" >&2
    die "échec de : $*"
  fi
}

# build_runtime ROOT BUILD: configures BUILD when it has no build.ninja yet,
# builds kbvarno and kbvarnogen there (ninja does nothing when they are up
# to date) and fills BUILD/linOS, from which the runtime loads its libraries
# at start-up, when SDL is not there yet.
build_runtime() {
  local root=$1 build=$2
  if [[ ! -f "$build/build.ninja" ]]; then
    say "configuration de $build"
    quietly cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  quietly ninja -C "$build" kbvarno kbvarnogen
  if [[ ! -f "$build/linOS/libSDL3.so" ]]; then
    quietly bash "$root/scripts/setup.sh" --no-apt --linos "$build/linOS"
  fi
}
