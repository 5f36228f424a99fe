# Sourced by the benchmark scripts: one line per peer, printed beside the
# figures, naming what the figures were measured against (its version, how
# it was built and how many threads it ran), so that a ratio is never read
# without its peer. Sourcing it only defines the functions.
#
#   peer_line NAME VERSION FLAGS THREADS   the line itself
#   deb_version PACKAGE                    a Debian package's version (or "?")
#   python_peer [PYTHON]                   CPython (version and build options)
#   lua_peer [LUA]                         Lua (version and Debian package)
#   ours_line BUILD                        our build (type and compile options)

peer_line() {
  printf 'pair : %s %s ; options : %s ; fils : %s\n' "$1" "$2" "$3" "$4"
}

deb_version() {
  dpkg-query -W -f '${Version}' "$1" 2>/dev/null || printf '?'
}

# CPython runs its programs on one thread; its compile options are those it
# reports itself (sysconfig), Debian's build when it is /usr/bin/python3.
python_peer() {
  local py=${1:-/usr/bin/python3} version flags
  version=$("$py" -c 'import platform; print(platform.python_version())' 2>/dev/null || printf '?')
  flags=$("$py" -c 'import sysconfig; print(sysconfig.get_config_var("OPT") or "?")' 2>/dev/null || printf '?')
  peer_line CPython "$version" "$flags (paquet Debian python3 $(deb_version python3))" 1
}

# Lua states neither its compile options nor a build name; Debian's package
# names the build (Debian's options for liblua5.4).
lua_peer() {
  local lua=${1:-/usr/bin/lua5.4} version
  version=$("$lua" -v 2>&1 | awk '{print $2; exit}')
  peer_line Lua "${version:-?}" "paquet Debian lua5.4 $(deb_version lua5.4)" 1
}

# Our side of the comparison: the build type and its C++ options, read from
# the build directory's CMake cache.
ours_line() {
  local cache=$1/CMakeCache.txt type flags
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache" 2>/dev/null)
  flags=$(sed -n -e 's/^CMAKE_CXX_FLAGS:[A-Z]*=//p' -e "s/^CMAKE_CXX_FLAGS_${type^^}:[A-Z]*=//p" "$cache" 2>/dev/null |
            tr '\n' ' ' | sed 's/^ *//; s/ *$//')
  printf 'nous : Varno+ %s ; options : %s\n' "${type:-?}" "${flags:-?}"
}

# peer_threads N COMMAND...: runs a tensor peer on N threads, every pool it
# may use set alike before it loads: OpenBLAS, OpenMP (torch's intra-op
# pool reads it at import), and torch.set_num_threads, which the peers
# call with the count they are given (argument or these variables).
peer_threads() {
  local n=$1
  shift
  OPENBLAS_NUM_THREADS=$n OMP_NUM_THREADS=$n "$@"
}

# tensor_peer N: the line of the tensor peer at N threads, torch when
# python3 imports it, else numpy on the BLAS library Debian selects.
tensor_peer() {
  local n=$1 line
  line=$(peer_threads "$n" /usr/bin/python3 - "$n" <<'PY' 2>/dev/null
import sys
n = int(sys.argv[1])
try:
    import torch
    torch.set_num_threads(n)
    cfg = torch.__config__.show()
    flags = next((l.split("=", 1)[1].strip() for l in cfg.replace(",", "\n").splitlines() if "CXX_FLAGS" in l), "?")
    print(f"torch|{torch.__version__}|{flags[:120]}|{torch.get_num_threads()}")
except ImportError:
    import numpy
    print(f"numpy|{numpy.__version__}||{n}")
PY
  ) || line="?|?||$n"
  local name version flags threads
  IFS='|' read -r name version flags threads <<<"$line"
  if [[ $name == numpy ]]; then
    local blas
    blas=$(update-alternatives --query libblas.so.3-x86_64-linux-gnu 2>/dev/null | sed -n 's/^Value: //p')
    flags="paquet Debian python3-numpy $(deb_version python3-numpy), BLAS ${blas:-?}"
  fi
  peer_line "$name" "$version" "$flags" "$threads"
}
