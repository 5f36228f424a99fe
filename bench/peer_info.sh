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
#   llama_peer TOOL THREADS                a llama.cpp tool of bench/llama_tools.sh
#   npm_peer NAME DIR THREADS              an npm package installed under DIR
#   machine_line                           the processor, its instruction sets,
#                                          its cores and the load, now
#   kernel_line DOMAIN...                  the kernels each side runs on this
#                                          machine (llm, jpeg, svg, zlib, train,
#                                          aucun)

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

# Our side of the comparison: the build type and the options the compiler
# really gets (the libraries' objects in build.ninja: CMakeLists.txt sets
# its own per-type options over the cache's defaults), and whether hot
# files get -O3 on top; the cache's options when there is no build.ninja.
ours_line() {
  local dir=$1 cache=$1/CMakeCache.txt type flags hot=""
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache" 2>/dev/null)
  flags=$(awk '/^build CMakeFiles\/varno_base\.dir\// { f = 1 } f && /^  FLAGS = / { sub(/^  FLAGS = /, ""); print; exit }' \
            "$dir/build.ninja" 2>/dev/null)
  if [[ -n $flags ]]; then
    grep -q '^  FLAGS = .*-O3' "$dir/build.ninja" && hot=" ; fichiers chauds (noyaux) : -O3 en plus"
  else
    flags=$(sed -n -e 's/^CMAKE_CXX_FLAGS:[A-Z]*=//p' -e "s/^CMAKE_CXX_FLAGS_${type^^}:[A-Z]*=//p" "$cache" 2>/dev/null |
              tr '\n' ' ' | sed 's/^ *//; s/ *$//')
  fi
  printf 'nous : Varno+ %s ; options : %s%s\n' "${type:-?}" "${flags:-?}" "$hot"
}

# A tool that bench/llama_tools.sh built (DIR/bin/TOOL): the commit of its
# source, kept beside it, and the options of its build tree (DIR/build).
llama_peer() {
  local tool=$1 threads=$2 dir cache commit type flags native
  dir=$(cd "$(dirname "$tool")/.." 2>/dev/null && pwd) || dir=""
  cache=$dir/build/CMakeCache.txt
  commit=$(head -c 12 "$dir/bin/COMMIT" 2>/dev/null || printf '?')
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache" 2>/dev/null)
  flags=$(sed -n "s/^CMAKE_CXX_FLAGS_${type^^}:[A-Z]*=//p" "$cache" 2>/dev/null)
  native=$(sed -n 's/^GGML_NATIVE:[A-Z]*=//p' "$cache" 2>/dev/null)
  peer_line "$(basename "$tool")" "llama.cpp ${commit:-?}" \
    "${type:-?} ${flags:-?}, GGML_NATIVE=${native:-?} (bench/llama_tools.sh)" "$threads"
}

# An npm package under DIR/node_modules: its version, and the node that
# runs it.
npm_peer() {
  local name=$1 dir threads=$3 version
  dir=$(cd "$2" 2>/dev/null && pwd) || dir=$2
  version=$(node -p "require('$dir/node_modules/$name/package.json').version" 2>/dev/null || printf '?')
  peer_line "$name" "$version" "paquet npm, node $(node --version 2>/dev/null || printf '?')" "$threads"
}

# peer_threads N COMMAND...: runs a tensor peer on N threads. With torch,
# its intra-op pool takes N (OpenMP, read at import, and
# torch.set_num_threads, which the peers call with the count they are
# given) and OpenBLAS one: Debian's OpenBLAS is its pthread build, and each
# of torch's N threads calling it would start N of its own (N × N threads;
# a training step at four threads took 1,771 ms so, 188 ms without). With
# numpy, OpenBLAS is the pool and takes N.
peer_threads() {
  local n=$1 blas
  shift
  blas=$n
  peer_has_torch && blas=1
  OPENBLAS_NUM_THREADS=$blas OMP_NUM_THREADS=$n "$@"
}

# Whether python3 can import torch (looked up once, without importing it).
peer_has_torch() {
  if [[ -z ${_peer_torch:-} ]]; then
    if /usr/bin/python3 -c 'import importlib.util, sys; sys.exit(importlib.util.find_spec("torch") is None)' \
      2>/dev/null; then
      _peer_torch=1
    else
      _peer_torch=0
    fi
  fi
  [[ $_peer_torch == 1 ]]
}

# tensor_peer N: the line of the tensor peer at N threads, torch when
# python3 imports it, else numpy on the BLAS library Debian selects.
tensor_peer() {
  local n=$1 line
  line=$(peer_threads "$n" /usr/bin/python3 - "$n" <<'PY' 2>/dev/null
import os
import sys
n = int(sys.argv[1])
try:
    import torch
    torch.set_num_threads(n)
    cfg = torch.__config__.show()
    flags = next((l.split("=", 1)[1].strip() for l in cfg.replace(",", "\n").splitlines() if "CXX_FLAGS" in l), "?")
    env = " ".join(f"{k}={os.environ.get(k, '-')}" for k in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS"))
    settings = f"{torch.get_num_threads()} (intra-op {torch.get_num_threads()}, inter-op {torch.get_num_interop_threads()}, {env})"
    print(f"torch|{torch.__version__}|{flags[:120]}|{settings}")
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

# The instruction sets the figures depend on, as /proc/cpuinfo names them
# (its flags line), printed the way the vendors' manuals write them.
_cpu_flags() {
  [[ -n ${_peer_flags:-} ]] || _peer_flags=" $(sed -n 's/^flags[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1) "
  printf '%s' "$_peer_flags"
}

# cpu_has FLAG...: whether the processor has every FLAG (cpuinfo's names).
cpu_has() {
  local f flags
  flags=$(_cpu_flags)
  for f in "$@"; do
    [[ $flags == *" $f "* ]] || return 1
  done
}

# The machine a figure was measured on: a ratio read on an AVX-512 host
# says little about an AVX2 one, and one read on a loaded host little about
# an idle one, so every benchmark prints this line beside its figures.
machine_line() {
  local model sets="" f cores procs
  model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1)
  for f in sse4_2 avx avx2 fma f16c bmi2 avx512f avx512dq avx512bw avx512vl avx512_vnni avx512vbmi avx_vnni; do
    cpu_has "$f" && sets+=" $f"
  done
  sets=${sets# }
  sets=${sets//sse4_2/sse4.2}
  sets=${sets//avx512_vnni/avx512vnni}
  cpu_has avx512f || sets+=" (sans AVX-512)"
  procs=$(nproc 2>/dev/null || printf '?')
  cores=$(lscpu -p=core,socket 2>/dev/null | grep -v '^#' | sort -u | wc -l)
  printf 'machine : %s ; %s processeurs (%s cœurs) ; jeux d'"'"'instructions : %s ; noyau Linux %s ; charge %s ; %s\n' \
    "${model:-?}" "$procs" "${cores:-?}" "${sets:-?}" "$(uname -r)" \
    "$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || printf '?')" "$(date -u +%Y-%m-%d)"
}

# kernel_line DOMAIN...: the kernels each side runs here. Ours choose at run
# time from the processor's flags (__builtin_cpu_supports), with the rules
# below, which follow the code named beside them; a peer's, where it has a
# known choice of its own.
kernel_line() {
  local ours peer domain
  for domain in "${@:-aucun}"; do
  case $domain in
    llm)
      # llm/quant/kernels.cpp, kernels_avx512.cpp
      if cpu_has avx2 f16c avx512f avx512bw avx512dq avx512vl avx512_vnni avx512vbmi; then
        ours="AVX-512 (F/BW/DQ/VL, VNNI, VBMI)"
      elif cpu_has avx2 f16c; then
        ours="AVX2"
      else
        ours="scalaire"
      fi
      peer="llama.cpp : GGML_NATIVE, les jeux de la machine où il a été construit (bench/llama_tools.sh)" ;;
    jpeg)
      # pictures/jpegkernels.cpp
      if cpu_has avx2 avx512f avx512vl avx512bw; then ours="AVX-512"
      elif cpu_has avx2; then ours="AVX2"
      else ours="scalaire"; fi
      if cpu_has avx2; then peer="AVX2"; else peer="SSE2"; fi
      peer="libjpeg-turbo : SIMD choisi à l'exécution, ici $peer (son plus large ; JSIMD_FORCENONE=${JSIMD_FORCENONE:-0})" ;;
    svg)
      # media/sample_rows.cpp
      if cpu_has avx2; then ours="AVX2 (échantillons, sans FMA)"; else ours="scalaire"; fi
      peer="cairo/pixman : choisis à l'exécution par pixman, qui ne le dit pas (PIXMAN_DISABLE=${PIXMAN_DISABLE:--})" ;;
    zlib)
      # base/inflate.cpp; pictures/zflate.cpp's Adler-32 is SSE2, x86-64's base
      if cpu_has bmi2; then ours="décompression BMI2, Adler-32 SSE2"; else ours="décompression de base, Adler-32 SSE2"; fi
      peer="libdeflate : choisis à l'exécution (BMI2 pour la décompression, AVX2 pour Adler-32 et CRC-32 où la machine les a), non rapportés" ;;
    train)
      # train/dense.cpp
      if cpu_has avx512f; then ours="AVX-512 (tuiles 8 x 32)"
      elif cpu_has avx2; then ours="AVX2 (tuiles 4 x 16)"
      else ours="scalaire"; fi
      peer="torch : ATEN_CPU_CAPABILITY=${ATEN_CPU_CAPABILITY:-par défaut (le plus large)} ; OpenBLAS : le cœur qu'il détecte" ;;
    *)
      ours="aucun choix par jeu d'instructions (x86-64 de base)"
      peer="aucun non plus" ;;
  esac
  printf 'noyaux (%s) : nous %s ; pair : %s\n' "$domain" "$ours" "$peer"
  done
}
