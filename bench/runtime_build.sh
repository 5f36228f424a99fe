# Sourced by the whole-process benchmarks (compare.sh, quotidien.sh,
# sqlite.sh, zones.sh, ajouts.sh) once they define die and say: running a
# step quietly, building the runtime they measure and packing the programs
# they run. Sourcing it only defines the functions.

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

# pack_programs BUILD SRC WORK NAME...: packs each SRC/NAME.prg alone, as
# the main file of its own project, with BUILD's kbvarnogen into the
# executable WORK/NAME.
pack_programs() {
  local build=$1 src=$2 work=$3 name
  shift 3
  for name in "$@"; do
    mkdir -p "$work/src-$name"
    cp "$src/$name.prg" "$work/src-$name/principal.prg"
    quietly "$build/kbvarnogen" "$work/src-$name" -o "$work/$name"
  done
}
