#!/usr/bin/env bash
# The runtime as a shared library, driven by the C host embed_host: a
# project packed with --type bibliotheque, failing starts, linOS/ beside
# the library.
#
#   embed_test.sh BUILD HOST CASE
set -euo pipefail

build=$(cd "$1" && pwd)
host=$2
case_name=$3
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "ÉCHEC ($case_name) : $*" >&2
  exit 1
}

# run CMD...: keeps stdout in $scratch/out, stderr in $scratch/err and the
# exit status in $status.
run() {
  status=0
  "$@" </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
}

expect_clean() {
  [[ "$status" == 0 ]] || fail "statut $status ; stderr : $(cat "$scratch/err")"
  [[ ! -s "$scratch/err" && ! -s "$scratch/out" ]] || fail "sorties : $(cat "$scratch/out" "$scratch/err")"
}

pack() {
  "$build/kbvarnogen" "$1" --type bibliotheque -o "$2"
}

case "$case_name" in
  appels)
    pack "$here/embed_projet" "$scratch/projet.so"
    exported=$(nm -D --defined-only "$scratch/projet.so" | awk '{print $3}' | sort | tr '\n' ' ')
    [[ "$exported" == "kbvn_lib_appeler kbvn_lib_erreur kbvn_lib_initialiser kbvn_lib_liberer kbvn_lib_terminer kbvn_lib_version " ]] ||
      fail "symboles exportés : $exported"
    # Opened by a relative path; the host then leaves for "/".
    (cd "$scratch" && run env KBGUI_PATH="$build" "$host" ./projet.so appels && expect_clean)
    ;;
  echec_init)
    # A top level that opens a file and then fails: the half-made
    # interpreter is shut down, so the file is closed.
    mkdir "$scratch/src"
    printf '%s\n' 'f = es.ouvrir(systeme.env("EMBED_FICHIER"), "e")' 'f:ecrire("fermé proprement")' \
      'erreur "départ refusé"' >"$scratch/src/principal.prg"
    pack "$scratch/src" "$scratch/echec.so"
    run env KBGUI_PATH="$build" EMBED_FICHIER="$scratch/fichier" "$host" "$scratch/echec.so" init_refusee \
      "$scratch/principal.prg:3: départ refusé"
    expect_clean
    # A syntax error: the message the executable prints for it.
    printf 'x = (\n' >"$scratch/src/principal.prg"
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    run env KBGUI_PATH="$build" "$scratch/prog"
    [[ "$status" == 2 ]] || fail "pas d'erreur de syntaxe : $(cat "$scratch/err")"
    want=$(cat "$scratch/err")
    pack "$scratch/src" "$scratch/syntaxe.so"
    run env KBGUI_PATH="$build" "$host" "$scratch/syntaxe.so" init_refusee "$want"
    expect_clean
    ;;
  sans_bloc)
    # The library as built carries no project.
    run env KBGUI_PATH="$build" "$host" "$build/libkbvarno.so" init_refusee "projet embarqué invalide"
    expect_clean
    ;;
  linos)
    # Without KBGUI_PATH the library looks for linOS/ beside itself; when it
    # is missing the start fails, and the host goes on.
    mkdir "$scratch/lib"
    pack "$here/embed_projet" "$scratch/lib/projet.so"
    run env -u KBGUI_PATH "$host" "$scratch/lib/projet.so" init_refusee "could not load: $scratch/lib/linOS/libSDL3.so"
    expect_clean
    # A linOS/ of another user is refused before anything in it is loaded.
    mkdir "$scratch/lib/linOS"
    cp "$build/linOS/libSDL3.so" "$build/linOS/libSDL3_ttf.so" "$scratch/lib/linOS/"
    chown -R 65534:65534 "$scratch/lib/linOS"
    run env -u KBGUI_PATH "$host" "$scratch/lib/projet.so" init_refusee \
      "kbvarno+ : bibliothèque refusée : « $scratch/lib/linOS/libSDL3.so » : son dossier appartient à un autre utilisateur (uid 65534)"
    expect_clean
    rm -rf "$scratch/lib/linOS"
    ln -s "$build/linOS" "$scratch/lib/linOS"
    run env -u KBGUI_PATH "$host" "$scratch/lib/projet.so" init_ok
    expect_clean
    ;;
  *)
    fail "cas inconnu"
    ;;
esac
