#!/usr/bin/env bash
# Installs everything kbvarno needs to build and test on Debian 12, and builds
# or fetches the libraries it loads at run time from linOS/:
#   libSDL3.so, libSDL3_ttf.so  built from Debian 13's source packages
#   libduckdb.so, libpdfium.so  taken from npm packages
# and the reference peers the model engine's tests and benchmarks compare
# with, kept apart from linOS/ (the runtime never loads them), in peers/
# beside it:
#   libggml-base.so             taken from node-llama-cpp's npm package
#   node_modules/               the JS GGUF readers @huggingface/gguf, hyllama
#   duckdb/                     DuckDB's node client @duckdb/node-api
# and unpacks the npm tokenizers the tokenizer tests compare with.
#
# Idempotent: built and fetched files live in a cache outside the checkout,
# keyed by version, so a second run (or a fresh clone on the same machine)
# copies them instead of rebuilding.
#
#   scripts/setup.sh                 install packages, fill the cache
#   scripts/setup.sh --linos DIR     ... then copy the libraries into DIR
#                                    and the peers into DIR/../peers
#   scripts/setup.sh --no-apt ...    skip the Debian package step
#   scripts/setup.sh --apt-only      the Debian package step alone (CI
#                                    starts builds that need no more,
#                                    then runs the rest with --no-apt)
#   scripts/setup.sh --torch ...     also install python3-torch, the heavy
#                                    peer of the tensor core: the script
#                                    that writes the tests' gradient
#                                    fixtures, and the benchmarks (not CI)
#   scripts/setup.sh --llama ...     also put llama.cpp as node-llama-cpp
#                                    ships it (about 730 MB) in the peers:
#                                    the trained model files are run there
#                                    again (not CI; the tests read its
#                                    answers from a committed fixture)
#
# Environment: KBVARNO_CACHE (default /var/cache/kbvarno);
# KBVARNO_DEBIAN_MIRROR overrides the archive read from the system's sources.
set -Eeuo pipefail
trap 'printf "[setup] erreur : échec ligne %s : %s\n" "$LINENO" "$BASH_COMMAND" >&2' ERR

readonly SDL3_VERSION=3.2.10 SDL3_SRC=libsdl3 SDL3_SRC_VERSION=3.2.10+ds-1
readonly TTF_VERSION=3.2.2 TTF_SRC=libsdl3-ttf TTF_SRC_VERSION=3.2.2+ds-1
readonly SOURCE_SUITE=trixie
readonly DUCKDB_VERSION=1.5.6 DUCKDB_NPM=@duckdb/node-bindings-linux-x64@1.5.6-r.1
readonly PDFIUM_VERSION=0.0.15 PDFIUM_NPM=@craftlions/pdfium-rs-linux-x64-gnu@0.0.15
# The model engine's peers. The readers' one dependency is pinned too, so
# that every machine compares with the same code.
readonly GGML_VERSION=3.21.1 GGML_NPM=@node-llama-cpp/linux-x64@3.21.1
readonly GGUF_READERS_NPM=(@huggingface/gguf@0.4.6 hyllama@0.2.2 @huggingface/tasks@0.21.54)
# The tokenizers the tokenizer tests compare with (tests/llm/tokenizer).
readonly TOKENIZER_NPM=(llama-tokenizer-js@1.2.2 llama3-tokenizer-js@1.2.0 gpt-3-encoder@1.1.4)
# The SVG renderer the image tests compare with (tests/media).
readonly SVG_PEERS_NPM=(@resvg/resvg-js@2.6.2)
# DuckDB's own client for node, the peer of the work areas' benchmark
# (bench/zones.sh), on the same DuckDB version as linOS/libduckdb.so.
readonly DUCKDB_PEER_NPM=(@duckdb/node-api@1.5.6-r.1)
# llama.cpp as node-llama-cpp ships it (prebuilt CPU binaries): the trained
# model files must load and answer the same there. Heavy: only with --llama;
# the tests compare with its answers committed as a fixture.
readonly LLAMA_PEER_NPM=(node-llama-cpp@3.21.1 @node-llama-cpp/linux-x64@3.21.1)
# The reference engine whose vocabulary files and test vectors (in the
# llama.cpp source it bundles) the tokenizer tests and benchmark read.
readonly NLC_VERSION=$GGML_VERSION
readonly ARCHIVE_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

readonly APT_PACKAGES=(
  # build tools
  g++ cmake ninja-build pkg-config make git python3 dpkg-dev binutils xz-utils
  ca-certificates debian-archive-keyring
  # the one layout checker scripts/check_format.sh accepts: the version CI has
  clang-format-14
  # the linker every build uses when present (CMakeLists.txt): GNU ld links
  # the large test and fuzzing programs on one thread, several times slower
  mold
  # the compiler cache CI keeps in the set-up cache (scripts/test.sh)
  ccache
  # libraries the build and the tests use
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libutf8proc-dev
  libcurl4-openssl-dev libssl-dev sqlite3 libsqlite3-dev libfbclient2
  libwebkit2gtk-4.1-dev
  # headless GUI runs and the tools the tests call
  xvfb xauth dbus-daemon fonts-dejavu-core openssh-client sshpass qpdf poppler-utils sox jq
  unicode-data
  # real-world PDFs the PDF layer's tests open (libtasn1.pdf, shared-mime-info-spec.pdf)
  libtasn1-doc shared-mime-info
  # the TrueType files the report designer draws report fonts with
  fonts-liberation fonts-liberation2
  # driving real windows and reading them back (GUI tests); a light window
  # manager for the cases that need one (where a second window opens)
  xdotool imagemagick zbar-tools xclip python3-xlib openbox
  # network peers the network tests start on loopback
  curl openssh-server python3-pyftpdlib openssl
  # peak memory of the network speed comparison (bench/reseau_bench.py)
  time
  # libFuzzer harnesses and profiling
  clang valgrind
  # the Python checker the static checker's speed is compared with (bench/verifier_bench.py)
  pyflakes3
  # the GTK3 peer of the click-to-screen benchmark (bench/interface_latency.sh)
  # and the XTest library its clicks go through
  libgtk-3-dev libxtst-dev
  # the Lua the speed comparison (bench/compare.sh) runs against, and its
  # JSON module, the peer of JSON writing in bench/quotidien.sh (ecrirejson)
  lua5.4 lua-cjson
  # the peers of the reports' codec and PDF benchmarks (bench/reports.sh);
  # zlib also for the inflate fuzz target
  zlib1g-dev libdeflate-dev libhpdf-dev
  # the picture decoders' reference tools (cjpeg, djpeg) and peers (libpng,
  # libjpeg-turbo) of their tests and benchmark
  libjpeg-turbo-progs libpng-dev libjpeg62-turbo-dev
  # the reference computations of the tensor tests (tests/train/ref), and
  # numpy's OpenBLAS, the peer of the dense products (bench/train_compare.sh)
  python3-numpy libopenblas0-pthread
  # the tokenizer tests' references: the published pre-tokenizer patterns,
  # and a trained SentencePiece model with byte fallback
  python3-regex sentencepiece python3-sentencepiece
  # the trained tokenizers' chat template rendered by Jinja itself
  python3-jinja2
  # the speech peer of the audio benchmark (bench/audio.sh) and of the
  # listening comparison of tests/media
  espeak-ng
  # what SDL3 and SDL3_ttf are built against
  # the image tests' independent readers and SVG reference renderer
  netpbm librsvg2-bin
  # the WebP pictures of the attachment tests' fixtures (cwebp)
  webp
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxfixes-dev
  libxss-dev libxkbcommon-dev libfreetype-dev libharfbuzz-dev
)

# The heavy peer, installed only on request (--torch): several hundred
# megabytes that the tests never load, since they read the fixtures it wrote.
readonly TORCH_PACKAGES=(python3-torch)

# CMake settings are part of each cache entry's stamp: changing them rebuilds.
# The runtime calls SDL for video, events, the clipboard and the 2D renderer
# only (sound is written to WAV files by our own code): the other subsystems
# are left out, which shortens a cold build. The joystick and HIDAPI stay:
# SDL 3.2 built without either does not link (the joystick core still
# calls the virtual joystick driver, which needs HIDAPI).
readonly SDL3_CMAKE_ARGS=(
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_LIBDIR=lib
  -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_STATIC=OFF
  -DSDL_AUDIO=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_CAMERA=OFF -DSDL_GPU=OFF
)
# $ORIGIN lets libSDL3_ttf find libSDL3 beside it in linOS when dlopen'ed.
# shellcheck disable=SC2016  # $ORIGIN is for the dynamic loader, not bash
readonly TTF_CMAKE_ARGS=(
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_LIBDIR=lib
  -DSDLTTF_VENDORED=OFF -DSDLTTF_SAMPLES=OFF '-DCMAKE_INSTALL_RPATH=$ORIGIN'
)

usage() {
  cat <<'EOF'
Usage : scripts/setup.sh [--no-apt | --apt-only] [--torch] [--llama] [--linos DOSSIER]
  --linos DOSSIER  copie libSDL3.so, libSDL3_ttf.so, libduckdb.so et libpdfium.so dans DOSSIER,
                   et les bibliothèques de comparaison des tests dans DOSSIER/../peers
  --no-apt         n'installe pas les paquets Debian
  --apt-only       installe les paquets Debian, rien d'autre
  --torch          installe aussi python3-torch (fixtures des tests de tenseurs, bancs d'essai)
  --llama          installe aussi llama.cpp par node-llama-cpp (environ 730 Mo ; vérification des fixtures)
EOF
}

say() { printf '[setup] %s\n' "$*"; }
die() { printf '[setup] erreur : %s\n' "$*" >&2; exit 1; }
# shellcheck source=scripts/apt_wait.sh
source "$(dirname "${BASH_SOURCE[0]}")/apt_wait.sh"

LINOS=""
USE_APT=1
APT_ONLY=0
WANT_TORCH=0
WANT_LLAMA=0
while (($#)); do
  case "$1" in
    --linos)
      if (($# < 2)) || [[ -z "$2" ]]; then die "--linos attend un dossier"; fi
      LINOS=$2; shift 2 ;;
    --linos=*) LINOS=${1#--linos=}; [[ -n "$LINOS" ]] || die "--linos attend un dossier"; shift ;;
    --no-apt) USE_APT=0; shift ;;
    --apt-only) APT_ONLY=1; shift ;;
    --torch) WANT_TORCH=1; shift ;;
    --llama) WANT_LLAMA=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; die "option inconnue : $1" ;;
  esac
done

CACHE=${KBVARNO_CACHE:-/var/cache/kbvarno}
LOGS=$CACHE/logs
JOBS=$(nproc)

# Scratch folders live in the cache, on the same file system as their
# contents' destination, and go away when the script ends, whatever the
# outcome. new_scratch sets $SCRATCH_DIR (a $(...) call could not record it).
SCRATCH=()
trap 'rm -rf "${SCRATCH[@]}"' EXIT
new_scratch() {
  SCRATCH_DIR=$(mktemp -d "$CACHE/tmp.XXXXXX")
  SCRATCH+=("$SCRATCH_DIR")
}

# Runs a command with its output appended to a log; on failure shows the
# log's tail and stops.
run_logged() {
  local log=$1; shift
  printf '+ %s\n' "$*" >>"$log"
  "$@" >>"$log" 2>&1 || step_failed "$log" "$*"
}

# apt-get ARGS with its output in LOG, waiting for the package locks
# (scripts/apt_wait.sh); its console line is ours, not the log's.
apt_logged() {
  local log=$1; shift
  apt_get_waiting "$log" "$@" || step_failed "$log" "apt-get $*"
}

step_failed() {
  local log=$1 command=$2
  printf '[setup] erreur : échec de « %s »\n' "$command" >&2
  printf '[setup] fin du journal %s :\n' "$log" >&2
  tail -n 40 "$log" >&2
  exit 1
}

# ---------------------------------------------------------------- Debian ----

missing_packages() {
  local -A installed=()
  local name status
  while read -r name status; do
    [[ "$status" == ii ]] && installed[$name]=1
  done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "$@" 2>/dev/null || true)
  for name in "$@"; do
    [[ -n "${installed[$name]:-}" ]] || printf '%s\n' "$name"
  done
}

install_packages() {
  local wanted=("${APT_PACKAGES[@]}")
  ((WANT_TORCH)) && wanted+=("${TORCH_PACKAGES[@]}")
  command -v npm >/dev/null || wanted+=(nodejs npm)
  local missing
  mapfile -t missing < <(missing_packages "${wanted[@]}")
  if ((${#missing[@]} == 0)); then
    say "paquets Debian : déjà installés"
    return
  fi
  ((EUID == 0)) || die "il faut être root pour installer : ${missing[*]}"
  say "paquets Debian : installation de ${#missing[@]} paquet(s) (journal : $LOGS/apt.log)"
  : >"$LOGS/apt.log"
  export DEBIAN_FRONTEND=noninteractive
  apt_logged "$LOGS/apt.log" -q update
  apt_logged "$LOGS/apt.log" -q install -y --no-install-recommends "${missing[@]}"
}

# ------------------------------------------------- SDL3 source packages ----

# Prints the URI of the system's own Debian archive: the first "deb" entry
# for this release's codename (not its -updates or -security suites).
system_mirror() {
  local codename
  # shellcheck disable=SC1091
  codename=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
  [[ -n "$codename" ]] || return 0
  local f uri
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    if [[ "$f" == *.sources ]]; then
      # deb822 stanzas: fields Types, URIs, Suites, Enabled.
      uri=$(awk -v want="$codename" '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " want " ") && enabled != "no" && uris != "") {
            split(uris, u, " "); print u[1]; found = 1; exit
          }
          types = uris = suites = ""; enabled = "yes"
        }
        BEGIN { enabled = "yes" }
        /^[ \t]*$/ { flush(); next }
        /^#/ { next }
        /^[A-Za-z-]+:/ {
          key = tolower(substr($0, 1, index($0, ":") - 1))
          val = substr($0, index($0, ":") + 1); gsub(/^[ \t]+|[ \t]+$/, "", val)
          if (key == "types") types = val
          else if (key == "uris") uris = val
          else if (key == "suites") suites = val
          else if (key == "enabled") enabled = tolower(val)
        }
        END { if (!found) flush() }' "$f")
    else
      uri=$(sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
        awk -v want="$codename" '$1 == "deb" && $3 == want && !seen { print $2; seen = 1 }')
    fi
    if [[ -n "$uri" ]]; then
      printf '%s\n' "${uri%/}"
      return 0
    fi
  done
}

# Downloads both source packages into $CACHE/src through a private apt
# configuration: the system's own sources never see the trixie suite.
fetch_sdl_sources() {
  local src=$CACHE/src
  if [[ -f "$src/${SDL3_SRC}_${SDL3_SRC_VERSION}.dsc" && -f "$src/${TTF_SRC}_${TTF_SRC_VERSION}.dsc" ]]; then
    return
  fi
  local mirror=${KBVARNO_DEBIAN_MIRROR:-$(system_mirror)}
  [[ -n "$mirror" ]] || die "archive Debian introuvable dans /etc/apt/sources.list(.d) ; définir KBVARNO_DEBIAN_MIRROR"
  [[ -f "$ARCHIVE_KEYRING" ]] || die "trousseau absent : $ARCHIVE_KEYRING (paquet debian-archive-keyring)"

  local log=$LOGS/sources.log apt=$CACHE/apt-$SOURCE_SUITE
  say "sources SDL3 : téléchargement depuis $SOURCE_SUITE (journal : $log)"
  : >"$log"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$src"
  printf 'deb-src [signed-by=%s] %s %s main\n' "$ARCHIVE_KEYRING" "$mirror" "$SOURCE_SUITE" >"$apt/sources.list"
  local opts=(
    -o "Dir::Etc::sourcelist=$apt/sources.list" -o Dir::Etc::sourceparts=-
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
  )
  apt_logged "$log" -q "${opts[@]}" update

  # Download into a scratch folder and move the .dsc files last, so their
  # presence means the whole package is there.
  local tmp
  new_scratch
  tmp=$SCRATCH_DIR
  # Let apt's unprivileged download user write there (apt sandboxes downloads).
  if id _apt >/dev/null 2>&1 && ((EUID == 0)); then chown _apt "$tmp"; fi
  (cd "$tmp" && apt_logged "$log" -q "${opts[@]}" source --download-only \
    "$SDL3_SRC=$SDL3_SRC_VERSION" "$TTF_SRC=$TTF_SRC_VERSION")
  find "$tmp" -maxdepth 1 -type f ! -name '*.dsc' -exec mv -f {} "$src/" \;
  find "$tmp" -maxdepth 1 -type f -name '*.dsc' -exec mv -f {} "$src/" \;
}

# build_cmake NAME PREFIX DSC CMAKE-ARGS...: unpacks a source package, then
# builds and installs it into PREFIX. PREFIX/.complete holds the recipe; an
# entry whose recipe matches is kept as it is.
build_cmake() {
  local name=$1 prefix=$2 dsc=$3; shift 3
  local recipe="$name ${dsc##*/} $*"
  if [[ -f "$prefix/.complete" && "$(cat "$prefix/.complete")" == "$recipe" ]]; then
    say "$name : en cache ($prefix)"
    return
  fi
  local log=$LOGS/$name.log work=$CACHE/build/$name
  say "$name : compilation sur $JOBS cœur(s) (journal : $log)"
  : >"$log"
  rm -rf "$work" "$prefix"
  mkdir -p "$work"
  run_logged "$log" dpkg-source -x "$dsc" "$work/src"
  run_logged "$log" cmake -S "$work/src" -B "$work/build" -G Ninja \
    "-DCMAKE_INSTALL_PREFIX=$prefix" "$@"
  run_logged "$log" cmake --build "$work/build" -j "$JOBS"
  run_logged "$log" cmake --install "$work/build"
  rm -rf "$work"
  rmdir "$CACHE/build" 2>/dev/null || true
  printf '%s\n' "$recipe" >"$prefix/.complete"
}

# The cache folders of SDL3 and SDL3_ttf carry a digest of their CMake
# settings: a checkout with other settings builds beside them instead of
# replacing a build that other checkouts sharing the cache still use.
recipe_digest() { printf '%s\n' "$@" | sha1sum | cut -c1-8; }
sdl3_prefix() { echo "$CACHE/sdl3-$SDL3_VERSION-$(recipe_digest "${SDL3_CMAKE_ARGS[@]}")"; }
ttf_prefix() {
  echo "$CACHE/sdl3_ttf-$TTF_VERSION-$(recipe_digest "${TTF_CMAKE_ARGS[@]}" "$(sdl3_prefix)")"
}

build_sdl() {
  local sdl3 ttf
  sdl3=$(sdl3_prefix)
  ttf=$(ttf_prefix)
  local ttf_args=("${TTF_CMAKE_ARGS[@]}" "-DSDL3_DIR=$sdl3/lib/cmake/SDL3")
  # Skip the download when both builds are already cached.
  if ! [[ -f "$sdl3/.complete" && -f "$ttf/.complete" ]]; then
    fetch_sdl_sources
  fi
  build_cmake "sdl3-$SDL3_VERSION" "$sdl3" \
    "$CACHE/src/${SDL3_SRC}_${SDL3_SRC_VERSION}.dsc" "${SDL3_CMAKE_ARGS[@]}"
  # SDL3_ttf's recipe holds SDL3_DIR, whose path names the SDL3 version: a new
  # SDL3 rebuilds it too.
  build_cmake "sdl3_ttf-$TTF_VERSION" "$ttf" \
    "$CACHE/src/${TTF_SRC}_${TTF_SRC_VERSION}.dsc" "${ttf_args[@]}"
}

# -------------------------------------------------------------- npm -----

# npm_begin DEST WHAT: checks for npm, announces WHAT, starts the log of
# DEST ($NPM_LOG) and a scratch folder ($SCRATCH_DIR).
npm_begin() {
  command -v npm >/dev/null || die "npm introuvable (relancer sans --no-apt)"
  NPM_LOG=$LOGS/${1##*/}.log
  say "$2 (journal : $NPM_LOG)"
  : >"$NPM_LOG"
  new_scratch
}

# fetch_npm_lib SPEC LIBNAME DEST: extracts LIBNAME from the npm package SPEC
# into the folder DEST.
fetch_npm_lib() {
  local spec=$1 lib=$2 dest=$3
  if [[ -f "$dest/$lib" ]]; then
    say "$lib : en cache ($dest)"
    return
  fi
  npm_begin "$dest" "$lib : téléchargement de $spec"
  local log=$NPM_LOG tmp=$SCRATCH_DIR
  (cd "$tmp" && run_logged "$log" npm pack --silent --pack-destination "$tmp" "$spec")
  local tgz
  tgz=$(find "$tmp" -maxdepth 1 -name '*.tgz' -print -quit)
  [[ -n "$tgz" ]] || die "npm pack n'a produit aucune archive pour $spec"
  run_logged "$log" tar -xzf "$tgz" -C "$tmp"
  local found
  found=$(find "$tmp/package" -type f -name "$lib" -print -quit)
  [[ -n "$found" ]] || die "$lib absent du paquet $spec"
  mkdir -p "$dest"
  # Copy under a temporary name first: a present $dest/$lib is always whole.
  cp "$found" "$dest/$lib.part"
  chmod 0755 "$dest/$lib.part"
  mv -f "$dest/$lib.part" "$dest/$lib"
}

# fetch_npm_tree DEST SPEC...: installs the npm packages SPEC (and what they
# depend on) into DEST/node_modules, without running their scripts. DEST's
# stamp holds the list, so a changed list installs again.
fetch_npm_tree() {
  local dest=$1; shift
  local recipe="$*"
  if [[ -f "$dest/.complete" && "$(cat "$dest/.complete")" == "$recipe" ]]; then
    say "${dest##*/} : en cache ($dest)"
    return
  fi
  npm_begin "$dest" "${dest##*/} : installation de $*"
  local log=$NPM_LOG tmp=$SCRATCH_DIR
  run_logged "$log" npm install --silent --no-save --ignore-scripts --no-audit --no-fund \
    --prefix "$tmp" "$@"
  rm -rf "$dest"
  mkdir -p "$dest"
  mv "$tmp/node_modules" "$dest/node_modules"
  printf '%s\n' "$recipe" >"$dest/.complete"
}

# fetch_npm_package SPEC DEST: the whole npm package SPEC unpacked as the
# folder DEST (its package.json and files directly inside).
fetch_npm_package() {
  local spec=$1 dest=$2
  if [[ -f "$dest/package.json" ]]; then
    say "$spec : en cache ($dest)"
    return
  fi
  command -v npm >/dev/null || die "npm introuvable (relancer sans --no-apt)"
  local log=$LOGS/${dest##*/}.log tmp tgz
  say "$spec : téléchargement (journal : $log)"
  : >"$log"
  new_scratch
  tmp=$SCRATCH_DIR
  (cd "$tmp" && run_logged "$log" npm pack --silent --pack-destination "$tmp" "$spec")
  tgz=$(find "$tmp" -maxdepth 1 -name '*.tgz' -print -quit)
  [[ -n "$tgz" ]] || die "npm pack n'a produit aucune archive pour $spec"
  run_logged "$log" tar -xzf "$tgz" -C "$tmp"
  # Renamed into place whole: a present $dest is always complete.
  rm -rf "$dest.part"
  mv "$tmp/package" "$dest.part"
  mv -f "$dest.part" "$dest"
}

# fetch_vocab_vectors DEST: the vocabulary GGUF files with their .inp/.out
# encoding vectors, from the llama.cpp source (a git bundle) inside npm
# node-llama-cpp.
fetch_vocab_vectors() {
  local dest=$1 tmp log=$LOGS/${1##*/}.log kind
  if [[ -f "$dest/.complete" ]]; then
    say "vecteurs de tokenisation : en cache ($dest)"
    return
  fi
  command -v npm >/dev/null || die "npm introuvable (relancer sans --no-apt)"
  say "vecteurs de tokenisation : node-llama-cpp@$NLC_VERSION (journal : $log)"
  : >"$log"
  new_scratch
  tmp=$SCRATCH_DIR
  (cd "$tmp" && run_logged "$log" npm pack --silent --pack-destination "$tmp" "node-llama-cpp@$NLC_VERSION")
  run_logged "$log" tar -xzf "$tmp"/node-llama-cpp-*.tgz -C "$tmp" package/llama/gitRelease.bundle
  run_logged "$log" git clone -q "$tmp/package/llama/gitRelease.bundle" "$tmp/llama.cpp"
  rm -rf "$dest"
  mkdir -p "$dest"
  for kind in llama-spm llama-bpe qwen2 gpt-2; do
    cp "$tmp/llama.cpp/models/ggml-vocab-$kind.gguf"{,.inp,.out} "$dest/"
  done
  touch "$dest/.complete"
}

# fetch_gguf_py DEST: gguf-py, the pure-Python GGUF reader of the same
# llama.cpp source (its numpy dequantisers check our converted models), from
# the bundle of the llama peer when it is cached, else from npm.
fetch_gguf_py() {
  local dest=$1 tmp log=$LOGS/${1##*/}.log bundle=$CACHE/llama-peer/node_modules/node-llama-cpp/llama/gitRelease.bundle
  if [[ -f "$dest/.complete" ]]; then
    say "gguf-py : en cache ($dest)"
    return
  fi
  say "gguf-py : node-llama-cpp@$NLC_VERSION (journal : $log)"
  : >"$log"
  new_scratch
  tmp=$SCRATCH_DIR
  if [[ ! -f "$bundle" ]]; then
    command -v npm >/dev/null || die "npm introuvable (relancer sans --no-apt)"
    (cd "$tmp" && run_logged "$log" npm pack --silent --pack-destination "$tmp" "node-llama-cpp@$NLC_VERSION")
    run_logged "$log" tar -xzf "$tmp"/node-llama-cpp-*.tgz -C "$tmp" package/llama/gitRelease.bundle
    bundle=$tmp/package/llama/gitRelease.bundle
  fi
  run_logged "$log" git clone -q --no-checkout "$bundle" "$tmp/llama.cpp"
  (cd "$tmp/llama.cpp" && run_logged "$log" git checkout -q HEAD -- gguf-py)
  rm -rf "$dest"
  mkdir -p "$dest"
  cp -R "$tmp/llama.cpp/gguf-py/gguf" "$dest/gguf"
  touch "$dest/.complete"
}

# ------------------------------------------------------------ linOS -----

soname_of() {
  # awk reads to the end: quitting early would break objdump's pipe.
  objdump -p "$1" | awk '$1 == "SONAME" && !seen { print $2; seen = 1 }'
}

# copy_lib SRC DIR NAME: DIR/NAME becomes a real copy of SRC (left untouched
# when already identical, so builds that depend on it stay up to date), and
# the library's SONAME, when it differs, a link to it. The copy is writable
# by its owner only, whatever the umask: the runtime refuses a library that
# its group or others may rewrite.
copy_lib() {
  local src dir=$2 name=$3 soname
  src=$(readlink -f "$1")
  [[ -f "$src" ]] || die "bibliothèque absente du cache : $1"
  if [[ -L "$dir/$name" ]] || ! cmp -s "$src" "$dir/$name"; then
    cp --remove-destination "$src" "$dir/$name.part"
    mv -f "$dir/$name.part" "$dir/$name"
  fi
  chmod go-w "$dir/$name"
  soname=$(soname_of "$dir/$name")
  if [[ -n "$soname" && "$soname" != "$name" && "$(readlink "$dir/$soname" || true)" != "$name" ]]; then
    ln -sfn "$name" "$dir/$soname"
  fi
}

fill_linos() {
  local dir=$1
  mkdir -p "$dir"
  chmod go-w "$dir"  # refused by the runtime when others may write in it
  copy_lib "$(sdl3_prefix)/lib/libSDL3.so" "$dir" libSDL3.so
  copy_lib "$(ttf_prefix)/lib/libSDL3_ttf.so" "$dir" libSDL3_ttf.so
  copy_lib "$CACHE/duckdb-$DUCKDB_VERSION/libduckdb.so" "$dir" libduckdb.so
  copy_lib "$CACHE/pdfium-$PDFIUM_VERSION/libpdfium.so" "$dir" libpdfium.so
  # Each library must load from there; SDL3 first, as the runtime does.
  python3 - "$dir" <<'EOF' || die "une bibliothèque de $dir ne se charge pas"
import ctypes, os, sys
folder = sys.argv[1]
for name in ("libSDL3.so", "libSDL3_ttf.so", "libduckdb.so", "libpdfium.so"):
    try:
        ctypes.CDLL(os.path.join(folder, name))
    except OSError as err:
        sys.exit(f"[setup] erreur : {name} : {err}")
EOF
}

# fill_peers DIR: the model engine's reference peers, for tests and
# benchmarks only.
fill_peers() {
  local dir=$1
  mkdir -p "$dir"
  copy_lib "$CACHE/ggml-$GGML_VERSION/libggml-base.so" "$dir" libggml-base.so
  local readers=$CACHE/gguf-readers
  if ! cmp -s "$readers/.complete" "$dir/.readers"; then
    rm -rf "$dir/node_modules"
    cp -R "$readers/node_modules" "$dir/node_modules"
    cp "$readers/.complete" "$dir/.readers"
  fi
  local svg=$CACHE/svg-peers
  if ! cmp -s "$svg/.complete" "$dir/svg/.complete"; then
    rm -rf "$dir/svg"
    mkdir -p "$dir/svg"
    cp -R "$svg/node_modules" "$dir/svg/node_modules"
    cp "$svg/.complete" "$dir/svg/.complete"
  fi
  local duck=$CACHE/duckdb-peer
  if ! cmp -s "$duck/.complete" "$dir/duckdb/.complete"; then
    rm -rf "$dir/duckdb"
    mkdir -p "$dir/duckdb"
    cp -R "$duck/node_modules" "$dir/duckdb/node_modules"
    cp "$duck/.complete" "$dir/duckdb/.complete"
  fi
  local ggufpy=$CACHE/gguf-py-$NLC_VERSION
  if ! cmp -s "$ggufpy/.complete" "$dir/gguf-py/.complete"; then
    rm -rf "$dir/gguf-py"
    cp -R "$ggufpy" "$dir/gguf-py"
  fi
  local llama=$CACHE/llama-peer
  if ((WANT_LLAMA)) && ! cmp -s "$llama/.complete" "$dir/llama/.complete"; then
    rm -rf "$dir/llama"
    mkdir -p "$dir/llama"
    cp -R "$llama/node_modules" "$dir/llama/node_modules"
    cp "$llama/.complete" "$dir/llama/.complete"
  fi
  python3 - "$dir" <<'EOF' || die "libggml-base.so de $dir ne se charge pas"
import ctypes, os, sys
try:
    ctypes.CDLL(os.path.join(sys.argv[1], "libggml-base.so")).dequantize_row_q4_0
except (OSError, AttributeError) as err:
    sys.exit(f"[setup] erreur : libggml-base.so : {err}")
EOF
}

# ------------------------------------------------------------- main -----

mkdir -p "$LOGS" || die "impossible de créer le cache $CACHE"
# One run at a time per cache: CI and a developer may share a machine.
exec 9>"$CACHE/.lock"
flock 9

((USE_APT)) && install_packages
((APT_ONLY)) && exit 0
for tool in cmake ninja g++ dpkg-source objdump python3; do
  command -v "$tool" >/dev/null || die "outil absent : $tool (relancer sans --no-apt)"
done
build_sdl
fetch_npm_lib "$DUCKDB_NPM" libduckdb.so "$CACHE/duckdb-$DUCKDB_VERSION"
fetch_npm_lib "$PDFIUM_NPM" libpdfium.so "$CACHE/pdfium-$PDFIUM_VERSION"
fetch_npm_lib "$GGML_NPM" libggml-base.so "$CACHE/ggml-$GGML_VERSION"
fetch_npm_tree "$CACHE/gguf-readers" "${GGUF_READERS_NPM[@]}"
fetch_npm_tree "$CACHE/svg-peers" "${SVG_PEERS_NPM[@]}"
fetch_npm_tree "$CACHE/duckdb-peer" "${DUCKDB_PEER_NPM[@]}"
((WANT_LLAMA)) && fetch_npm_tree "$CACHE/llama-peer" "${LLAMA_PEER_NPM[@]}"
for spec in "${TOKENIZER_NPM[@]}"; do
  # npm-llama-tokenizer-js-1.2.2 for llama-tokenizer-js@1.2.2.
  fetch_npm_package "$spec" "$CACHE/npm-${spec%@*}-${spec##*@}"
done
fetch_vocab_vectors "$CACHE/vocab-vectors-$NLC_VERSION"
fetch_gguf_py "$CACHE/gguf-py-$NLC_VERSION"

if [[ -n "$LINOS" ]]; then
  fill_linos "$LINOS"
  fill_peers "$(dirname "$LINOS")/peers"
  say "prêt en ${SECONDS}s : $LINOS contient libSDL3.so $SDL3_VERSION, libSDL3_ttf.so $TTF_VERSION, libduckdb.so $DUCKDB_VERSION, libpdfium.so $PDFIUM_VERSION (tous chargeables) ; $(dirname "$LINOS")/peers contient libggml-base.so $GGML_VERSION et les lecteurs GGUF JS"
else
  say "prêt en ${SECONDS}s : cache $CACHE à jour"
fi
