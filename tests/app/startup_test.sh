#!/usr/bin/env bash
# Start-up cases of the runtime and the packer that need a shell around the
# process: blocks written by an independent encoder, signals, a missing
# linOS/, KBGUI_PATH, packer errors.
#
#   startup_test.sh BUILD CASE
set -euo pipefail

build=$(cd "$1" && pwd)
case_name=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "ÉCHEC ($case_name) : $*" >&2
  exit 1
}

# run CMD...: runs with stdin from /dev/null, keeps stdout in $scratch/out,
# stderr in $scratch/err and the exit status in $status.
run() {
  status=0
  "$@" </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
}

expect_status() { [[ "$status" == "$1" ]] || fail "statut $status au lieu de $1 ; stderr : $(cat "$scratch/err")"; }
expect_err() { [[ "$(cat "$scratch/err")" == "$1" ]] || fail "stderr : « $(cat "$scratch/err") » au lieu de « $1 »"; }
expect_out() { [[ "$(cat "$scratch/out")" == "$1" ]] || fail "stdout : « $(cat "$scratch/out") » au lieu de « $1 »"; }

# Appends a block built by python3 from the entries given as key=value
# arguments (N is the number of entries unless COUNT is set) to a copy of
# the runtime, sealed as the packer seals it (SEAL=aucun: no seal;
# SEAL=marque: one bit of the seal's marker changed). The keystream is
# written out here again, independently of the runtime's own code.
craft() {
  local out=$1
  shift
  python3 - "$build/kbvarno" "$out" "${COUNT:-}" "${SEAL:-}" "$@" <<'EOF'
import hashlib, os, struct, sys
runtime, out, count, seal, pairs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
entries = [p.split("=", 1) for p in pairs]
plain = b"KBVNB1" + struct.pack("<I", int(count) if count else len(entries))
for k, v in entries:
    k, v = k.encode(), v.encode()
    plain += struct.pack("<I", len(k)) + k + struct.pack("<I", len(v)) + v
marker = bytearray(b"KBVNSCEL")
if seal == "marque":
    marker[3] ^= 0x10
if seal != "aucun":
    plain += bytes(marker) + hashlib.sha256(plain).digest()
state, block = 0x6B62766E, bytearray()
for b in plain:
    state ^= (state << 13) & 0xFFFFFFFF
    state ^= state >> 17
    state ^= (state << 5) & 0xFFFFFFFF
    block.append(b ^ (state & 0xFF))
with open(runtime, "rb") as f:
    image = f.read()
with open(out, "wb") as f:
    f.write(image + bytes(block) + struct.pack("<Q", len(block)) + b"KBVNBLOC")
os.chmod(out, 0o755)
EOF
}

# Waits (up to 20 s) until the file exists: the program is then running.
wait_for() {
  for _ in $(seq 200); do
    [[ -e "$1" ]] && return 0
    sleep 0.1
  done
  fail "le programme n'a pas démarré"
}

# signal_run MARKER SIGNAL [READY]: starts $scratch/prog with MARKER as its
# argument (the file it opens once running), sends it SIGNAL once READY
# (by default MARKER itself) exists and waits for its end: stdout, stderr
# and $status as for run.
signal_run() {
  KBGUI_PATH=$build "$scratch/prog" "$1" </dev/null >"$scratch/out" 2>"$scratch/err" &
  local pid=$!
  wait_for "${3:-$1}"
  kill -s "$2" "$pid"
  status=0
  wait "$pid" || status=$?
}

# A project folder holding one main file with the given text.
project() {
  mkdir -p "$scratch/src"
  printf '%s\n' "$1" >"$scratch/src/principal.prg"
}

case "$case_name" in
  bloc_absent)
    # The runtime as built carries no project.
    run env KBGUI_PATH="$build" "$build/kbvarno"
    expect_status 70
    expect_err "kbvarno+ : projet embarqué invalide"
    expect_out ""
    ;;
  bloc_tronque)
    COUNT=3 craft "$scratch/prog" "@nom=x" "prg:principal.prg=? 1"
    run env KBGUI_PATH="$build" "$scratch/prog"
    expect_status 70
    expect_err "kbvarno+ : projet embarqué tronqué"
    ;;
  bloc_independant)
    # A block from the independent encoder, with another main file in a
    # sub-folder and the main file's procedure in a second file.
    craft "$scratch/prog" "@type=graphique" "@principal=app/depart.prg" \
      "prg:app/depart.prg=? \"depuis\", fois(6, 7)" \
      "prg:app/lib/calcul.prg=fonction fois(a, b)
retourner a * b
finfonction" "autre=ignoré"
    run env KBGUI_PATH="$build" "$scratch/prog"
    expect_status 0
    expect_out "depuis 42"
    expect_err ""
    ;;
  bloc_sans_sceau)
    # The same well-formed block runs sealed, and is refused without its
    # seal or with a damaged seal marker: only the packer makes blocks.
    craft "$scratch/prog" "prg:principal.prg=? \"scellé\""
    run env KBGUI_PATH="$build" "$scratch/prog"
    expect_status 0
    expect_out "scellé"
    for seal in aucun marque; do
      SEAL=$seal craft "$scratch/prog" "prg:principal.prg=? \"scellé\""
      run env KBGUI_PATH="$build" "$scratch/prog"
      expect_status 70
      expect_err "kbvarno+ : projet embarqué invalide"
      expect_out ""
    done
    ;;
  bloc_sans_principal)
    # A block without its main file is refused: the program never looks for
    # it on the disk, even when a file of that name lies beside it.
    printf '? "lu sur le disque"\n' >"$scratch/absent.prg"
    printf '? "lu sur le disque"\n' >"$scratch/principal.prg"
    for main in "@principal=absent.prg" "@nom=sans"; do
      craft "$scratch/prog" "$main" "prg:autre.prg=procedure p
finprocedure"
      run env KBGUI_PATH="$build" "$scratch/prog"
      expect_status 70
      expect_err "kbvarno+ : projet embarqué invalide"
      expect_out ""
    done
    ;;
  service_signaux)
    # A service stops cleanly on SIGTERM, SIGINT and SIGHUP: status 0, its
    # output flushed by the normal end, and its closers run (the file it
    # left open is closed, so what it wrote reaches the disk).
    project 'parametres chemin
f = es.ouvrir(chemin, "e")
f:ecrire("fermé proprement")
? "début"
&& Le programme est arrivé à sa boucle : le test peut envoyer le signal.
es.ouvrir(chemin .. ".pret", "e")
tantque vrai
  x = 1
fintantque'
    "$build/kbvarnogen" "$scratch/src" --type service -o "$scratch/prog"
    for sig in TERM INT HUP; do
      signal_run "$scratch/fichier-$sig" "$sig" "$scratch/fichier-$sig.pret"
      expect_status 0
      expect_out "début"
      expect_err ""
      [[ "$(cat "$scratch/fichier-$sig")" == "fermé proprement" ]] || fail "fichier non fermé après SIG$sig"
    done
    ;;
  sigint_autre)
    # Any other kind ends by SIGINT, after the process's call trace.
    project 'parametres chemin
f = es.ouvrir(chemin, "e")
tantque vrai
  x = 1
fintantque'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    signal_run "$scratch/marque" INT
    expect_status 130
    grep -q "^pile d'appels du processus :" "$scratch/err" || fail "pas de pile : $(cat "$scratch/err")"
    [[ "$(tail -n 1 "$scratch/err")" == "kbvarno+ : arrêt sur le signal SIGINT" ]] || fail "$(cat "$scratch/err")"
    # SIGTERM keeps the system's default: the process ends by it, silently.
    rm -f "$scratch/marque"
    signal_run "$scratch/marque" TERM
    expect_status 143
    expect_err ""
    ;;
  sigsegv_sortie)
    # A fatal signal still lets out what the program printed: standard
    # output, buffered because it is a file here, is flushed after the trace.
    project 'parametres chemin
? "écrit avant"
f = es.ouvrir(chemin, "e")
tantque vrai
  x = 1
fintantque'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    signal_run "$scratch/marque" SEGV
    expect_status 139
    expect_out "écrit avant"
    [[ "$(tail -n 1 "$scratch/err")" == "kbvarno+ : arrêt sur le signal SIGSEGV" ]] || fail "$(cat "$scratch/err")"
    ;;
  linos_absent)
    project '? 1'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    run env -u KBGUI_PATH "$scratch/prog"
    expect_status 1
    expect_err "could not load: $scratch/linOS/libSDL3.so"
    ;;
  kbgui_path)
    # Without a folder in KBGUI_PATH (unset, empty, a file, nothing) the
    # program gets its own folder there and runs from the linOS/ beside it;
    # a folder the user names is kept.
    project '? systeme.env("KBGUI_PATH")'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    ln -s "$build/linOS" "$scratch/linOS"
    run env -u KBGUI_PATH "$scratch/prog"
    expect_status 0
    expect_out "$scratch"
    for value in "" "$scratch/absent" "$scratch/prog"; do
      run env KBGUI_PATH="$value" "$scratch/prog"
      expect_status 0
      expect_out "$scratch"
    done
    run env KBGUI_PATH="$build" "$scratch/prog"
    expect_status 0
    expect_out "$build"
    mkdir "$scratch/ailleurs"
    run env KBGUI_PATH="$scratch/ailleurs" "$scratch/prog"
    expect_status 1
    expect_err "could not load: $scratch/ailleurs/linOS/libSDL3.so"
    ;;
  linos_du_dossier_courant)
    # A linOS/ planted in the working folder is never loaded, by a windowed
    # program or a console one, whatever KBGUI_PATH holds: its libraries'
    # constructor would leave a marker before the program starts.
    mkdir -p "$scratch/piege/linOS"
    printf '#include <stdio.h>\n__attribute__((constructor)) static void planted(void) {\n  FILE* f = fopen("%s", "w");\n  if (f) fclose(f);\n}\n' \
      "$scratch/marque" >"$scratch/piege.c"
    for lib in libSDL3.so libSDL3_ttf.so; do
      "${CC:-cc}" -shared -fPIC -o "$scratch/piege/linOS/$lib" "$scratch/piege.c"
    done
    project '? "lancé"'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog" >/dev/null
    "$build/kbvarnogen" "$scratch/src" --type service -o "$scratch/console" >/dev/null
    ln -s "$build/linOS" "$scratch/linOS"
    for prog in prog console; do
      for value in "" "$scratch/absent" "$scratch/src/principal.prg"; do
        (cd "$scratch/piege" && run env KBGUI_PATH="$value" "$scratch/$prog" && expect_status 0 && expect_out "lancé")
        [[ ! -e "$scratch/marque" ]] || fail "$prog (KBGUI_PATH=« $value ») a chargé linOS/ du dossier courant"
      done
    done
    ;;
  linos_etranger)
    # linOS/ beside the program and each library loaded from it belong to
    # the running user or root and may be written by nobody else; otherwise
    # the program stops before loading anything, with status 70. A library
    # planted by another user would leave a marker from its constructor.
    project '? "lancé"'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog" >/dev/null
    chmod 755 "$scratch"
    mkdir "$scratch/linOS"
    cp "$build/linOS/libSDL3.so" "$build/linOS/libSDL3_ttf.so" "$scratch/linOS/"
    chmod 644 "$scratch/linOS/"*
    run env -u KBGUI_PATH "$scratch/prog"
    expect_status 0
    expect_out "lancé"
    sdl=$scratch/linOS/libSDL3.so
    ttf=$scratch/linOS/libSDL3_ttf.so
    while IFS='|' read -r what file said; do
      case "$what" in
        dossier_nobody) chown 65534 "$scratch/linOS" ;;
        dossier_groupe) chmod g+w "$scratch/linOS" ;;
        dossier_autres) chmod o+w "$scratch/linOS" ;;
        ttf_nobody) chown 65534 "$ttf" ;;
        sdl_groupe) chmod g+w "$sdl" ;;
        sdl_autres) chmod o+w "$sdl" ;;
      esac
      run env -u KBGUI_PATH "$scratch/prog"
      expect_status 70
      expect_err "kbvarno+ : bibliothèque refusée : « $scratch/linOS/$file » $said"
      expect_out ""
      chown 0 "$scratch/linOS" "$sdl" "$ttf"
      chmod 755 "$scratch/linOS"
      chmod 644 "$sdl" "$ttf"
    done <<'CASES'
dossier_nobody|libSDL3.so|: son dossier appartient à un autre utilisateur (uid 65534)
dossier_groupe|libSDL3.so|: son dossier est modifiable par d'autres utilisateurs
dossier_autres|libSDL3.so|: son dossier est modifiable par d'autres utilisateurs
ttf_nobody|libSDL3_ttf.so|appartient à un autre utilisateur (uid 65534)
sdl_groupe|libSDL3.so|est modifiable par d'autres utilisateurs
sdl_autres|libSDL3.so|est modifiable par d'autres utilisateurs
CASES
    # Another user's library in a shared folder beside root's program: its
    # constructor never runs.
    chmod 1777 "$scratch/linOS"
    printf '#include <stdio.h>\n__attribute__((constructor)) static void planted(void) {\n  FILE* f = fopen("%s", "w");\n  if (f) fclose(f);\n}\n' \
      "$scratch/marque" >"$scratch/piege.c"
    rm "$sdl"
    "${CC:-cc}" -shared -fPIC -o "$scratch/piege.so" "$scratch/piege.c"
    setpriv --reuid=65534 --regid=65534 --clear-groups cp "$scratch/piege.so" "$sdl"
    chmod 1755 "$scratch/linOS"
    run env -u KBGUI_PATH "$scratch/prog"
    expect_status 70
    expect_err "kbvarno+ : bibliothèque refusée : « $sdl » appartient à un autre utilisateur (uid 65534)"
    [[ ! -e "$scratch/marque" ]] || fail "la bibliothèque d'un autre utilisateur a été chargée"
    ;;
  depuis_autre_dossier)
    # The packed program runs from any current folder.
    mkdir -p "$scratch/src/sous"
    printf 'procedure principal\n  aider()\nfinprocedure\n' >"$scratch/src/principal.prg"
    printf 'procedure aider\n  ? "aidé"\nfinprocedure\n' >"$scratch/src/sous/aide.prg"
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    rm -rf "$scratch/src"
    (cd / && run env KBGUI_PATH="$build" "$scratch/prog" && expect_status 0 && expect_out "aidé")
    ;;
  packer_erreurs)
    gen=$build/kbvarnogen
    run "$gen"
    expect_status 2
    [[ "$(head -n 1 "$scratch/err")" == "kbvarnogen : dossier du projet manquant" ]] || fail "$(cat "$scratch/err")"
    run "$gen" "$scratch/src" --inconnue
    expect_status 2
    [[ "$(head -n 1 "$scratch/err")" == "kbvarnogen : option inconnue : --inconnue" ]] || fail "$(cat "$scratch/err")"
    run "$gen" "$scratch/src" -o
    expect_status 2
    [[ "$(head -n 1 "$scratch/err")" == "kbvarnogen : valeur manquante après -o" ]] || fail "$(cat "$scratch/err")"
    run "$gen" "$scratch/absent"
    expect_status 1
    expect_err "kbvarnogen : dossier introuvable : « $scratch/absent »"
    mkdir -p "$scratch/src"
    run "$gen" "$scratch/src"
    expect_status 1
    expect_err "kbvarnogen : aucun fichier .prg dans le dossier « $scratch/src »"
    printf '? 1\n' >"$scratch/src/autre.prg"
    run "$gen" "$scratch/src"
    expect_status 1
    expect_err "kbvarnogen : fichier principal introuvable dans « $scratch/src » : « principal.prg »"
    run "$gen" "$scratch/src" --principal autre.prg --type inconnu
    expect_status 1
    expect_err "kbvarnogen : type inconnu : « inconnu » (graphique, service ou bibliotheque)"
    run "$gen" "$scratch/src" --principal autre.prg -o "$scratch/absent/prog"
    expect_status 1
    [[ "$(cat "$scratch/err")" == "kbvarnogen : impossible d'écrire « $scratch/absent/prog » : "* ]] || fail "$(cat "$scratch/err")"
    if [[ ! -e "$build/libkbvarno.so" ]]; then
      run "$gen" "$scratch/src" --principal autre.prg --type bibliotheque -o "$scratch/lib.so"
      expect_status 1
      [[ "$(cat "$scratch/err")" == *"qui n'est pas encore construite" ]] || fail "$(cat "$scratch/err")"
    fi
    # Default output: the folder's name, in the current folder; never the
    # project folder itself.
    (cd "$scratch" && run "$gen" src --principal autre.prg && expect_status 1 &&
      expect_err "kbvarnogen : la sortie « src » est un dossier (indiquez la sortie avec -o)")
    mkdir "$scratch/ici"
    (cd "$scratch/ici" && run "$gen" ../src --principal autre.prg && expect_status 0)
    [[ -x "$scratch/ici/src" ]] || fail "sortie par défaut absente"
    ;;
  packer_trop_gros)
    # A source over 4 GB is refused from its size, before anything is read:
    # under this limit, reading it would fail for want of memory. The file
    # is sparse, so the test writes nothing.
    project '? 1'
    truncate -s 4400000000 "$scratch/src/gros.prg"
    run bash -c "ulimit -v 1000000 && exec '$build/kbvarnogen' '$scratch/src' -o '$scratch/prog'"
    expect_status 1
    expect_err "kbvarnogen : fichier trop volumineux : « gros.prg »"
    [[ ! -e "$scratch/prog" ]] || fail "sortie écrite"
    ;;
  bloc_hors_projet)
    # A forged block naming files outside the project: refused before
    # anything is read or run (the packer never writes such paths).
    mkdir -p "$scratch/a/b"
    printf '? "hors du projet"\n' >"$scratch/hors.prg"
    for entries in "@principal=../../hors.prg|prg:principal.prg=? 1" "@principal=$scratch/hors.prg" \
      "prg:principal.prg=? 1|prg:sous/../../x.prg=? 2"; do
      IFS='|' read -ra pairs <<<"$entries"
      craft "$scratch/a/b/prog" "${pairs[@]}"
      run env KBGUI_PATH="$build" "$scratch/a/b/prog"
      expect_status 70
      expect_err "kbvarno+ : projet embarqué invalide"
      expect_out ""
    done
    ;;
  memoire_insuffisante)
    # An allocation the program asks for and that fails is a run-time
    # error that essayer catches, not a crash; uncaught, it ends the
    # program with its message.
    # 250 MB texts, made from 1 MB pieces (quick), under a 700 MB limit.
    project 's = repliquer(repliquer("x", 1000000), 250)
essayer
  t = s + s
  ? "alloué", longueur(t)
capturer e
  ? "attrapé :", e
finessayer
t = nul
s = nul
? "suite"
u = repliquer(repliquer("y", 1000000), 250)
v = u + u + u'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog" >/dev/null
    run bash -c "ulimit -v 700000 && KBGUI_PATH='$build' exec '$scratch/prog'"
    expect_out "attrapé : mémoire insuffisante
suite"
    expect_status 1
    expect_err "erreur : mémoire insuffisante"
    ;;
  limite_taille_fichier)
    # Under a file size limit (set by setrlimit in the child, the signal
    # left at its default action), a save past it fails like any failed
    # write: the French error, caught by capturer; a file saved in place
    # (it has a second link) keeps its old content, unmarked; a new file
    # leaves nothing behind.
    project 'essayer
  fichier.ecrire("t", repliquer("B", 200000))
  ? "écrit"
capturer e
  ? "attrapé :", e
finessayer
essayer
  fichier.ecrire("neuf.txt", repliquer("C", 200000))
capturer e
  ? "attrapé :", e
finessayer
? longueur(fichier.lire("u")), gauche(fichier.lire("u"), 3)'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog" >/dev/null
    mkdir "$scratch/w"
    head -c 50000 /dev/zero | tr '\0' A >"$scratch/w/t"
    ln "$scratch/w/t" "$scratch/w/u"
    run env -C "$scratch/w" KBGUI_PATH="$build" python3 -c '
import os, resource, signal, sys
signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
resource.setrlimit(resource.RLIMIT_FSIZE, (102400, resource.RLIM_INFINITY))
os.execv(sys.argv[1], sys.argv[1:])' "$scratch/prog"
    expect_status 0
    expect_out "attrapé : t : écriture impossible (fichier trop grand)
attrapé : neuf.txt : écriture impossible (fichier trop grand)
50000 AAA"
    [[ "$(ls -A "$scratch/w" | tr '\n' ' ')" == "t u " ]] || fail "dossier : $(ls -A "$scratch/w")"
    python3 -c 'import os, sys; sys.exit(1 if "user.kbvarno.sauvegarde" in os.listxattr(sys.argv[1]) else 0)' \
      "$scratch/w/t" || fail "fichier marqué"
    ;;
  memoire_demarrage)
    # Under a limit on the address space, start-up keeps what it reserves
    # for the heap within the limit: a small program runs.
    project '? "bonjour"'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog" >/dev/null
    for limit in 100000 250000; do
      run bash -c "ulimit -v $limit && KBGUI_PATH='$build' exec '$scratch/prog'"
      expect_status 0
      expect_out "bonjour"
      expect_err ""
    done
    # Memory that runs out before the program starts (its 60 MB block is
    # copied while it is read) ends it with the message and status 1, not
    # an abort, nor the status of a damaged project.
    python3 -c "open('$scratch/src/gros.prg', 'w').write('&& ' + 'x' * 60000000 + '\n')"
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog" >/dev/null
    run bash -c "ulimit -v 100000 && KBGUI_PATH='$build' exec '$scratch/prog'"
    expect_status 1
    expect_out ""
    expect_err "kbvarno+ : mémoire insuffisante"
    ;;
  packer_memoire)
    # The packer out of memory (a 600 MB source under a 300 MB limit; a
    # sparse file, read as zeros) says so in French.
    project '? 1'
    truncate -s 600000000 "$scratch/src/gros.prg"
    run bash -c "ulimit -v 300000 && exec '$build/kbvarnogen' '$scratch/src' -o '$scratch/prog'"
    expect_status 1
    expect_err "kbvarnogen : mémoire insuffisante"
    [[ ! -e "$scratch/prog" ]] || fail "sortie écrite"
    ;;
  message_nul)
    # Messages keep every byte, NUL included, up to the standard error.
    mkdir -p "$scratch/src"
    printf '? 1\n\0\n' >"$scratch/src/principal.prg"
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog" >/dev/null
    run env KBGUI_PATH="$build" "$scratch/prog"
    expect_status 2
    python3 - "$scratch/err" <<'EOF'
import sys
got = open(sys.argv[1], "rb").read()
assert got.endswith(":2: caractère inattendu : « \x00 »\n".encode()), got
EOF
    project 'erreur "avant" + car(0) + "apres"'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog" >/dev/null
    run env KBGUI_PATH="$build" "$scratch/prog"
    expect_status 1
    python3 - "$scratch/err" <<'EOF'
import sys
first = open(sys.argv[1], "rb").read().split(b"\n")[0]
assert first.endswith(b"principal.prg:1: avant\x00apres"), first
EOF
    ;;
  tls_config_invalide)
    # An OpenSSL configuration that OpenSSL refuses (its diagnostics on, a
    # module it does not know) fails the TLS initialisation: the program
    # never starts. With the diagnostics off, the same file is ignored.
    project '? "démarré"'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    printf 'config_diagnostics = 1\nopenssl_conf = init\n[init]\nmodule_inconnu = sect\n[sect]\na = b\n' >"$scratch/tls.cnf"
    run env KBGUI_PATH="$build" OPENSSL_CONF="$scratch/tls.cnf" "$scratch/prog"
    expect_status 1
    expect_err "impossible d'initialiser TLS (OPENSSL_init_ssl)"
    expect_out ""
    sed -i 1d "$scratch/tls.cnf"
    run env KBGUI_PATH="$build" OPENSSL_CONF="$scratch/tls.cnf" "$scratch/prog"
    expect_status 0
    expect_out "démarré"
    ;;
  sans_affichage)
    # A window that cannot be shown (no display, no driver chosen): the
    # toolkit's line, and a failed run, whether the runner starts the loop
    # or the program does; an exit code the program gives stays its own.
    # A runtime folder of its own: no Wayland server in it either, and no
    # complaint that there is none.
    mkdir -m 700 "$scratch/run"
    export XDG_RUNTIME_DIR=$scratch/run
    project 'f = interface.fenetre({titre = "vue", largeur = 100, hauteur = 80})
? "avant"'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    run env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEO_DRIVER KBGUI_PATH="$build" "$scratch/prog"
    expect_status 1
    expect_out "avant"
    expect_err "kbgui: SDL_Init échec: No available video device"
    project 'f = interface.fenetre({titre = "vue", largeur = 100, hauteur = 80})
interface.executer()
? "après"'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    run env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEO_DRIVER KBGUI_PATH="$build" "$scratch/prog"
    expect_status 1
    expect_out "après"
    project 'f = interface.fenetre({titre = "vue", largeur = 100, hauteur = 80})
interface.executer()
systeme.quitter(3)'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    run env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEO_DRIVER KBGUI_PATH="$build" "$scratch/prog"
    expect_status 3
    # Without a window, nothing to show: a normal end.
    project '? interface.fenetres()'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    run env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEO_DRIVER KBGUI_PATH="$build" "$scratch/prog"
    expect_status 0
    ;;
  sortie_refusee)
    # Standard output the system refuses (/dev/full): each statement whose
    # write the system refuses raises the file streams' error, which the
    # program can catch; what is still buffered at the end is reported
    # there, with a failed status.
    project 'grand = repliquer("x", 5000)
essayer
 ? grand
capturer m
 es.erreur:ecrire("? : ", m, "\n")
finessayer
essayer
 es.ecrire(grand)
capturer m
 es.erreur:ecrire("es.ecrire : ", m, "\n")
finessayer
essayer
 es.sortie:ecrire(grand)
capturer m
 es.erreur:ecrire("es.sortie:ecrire : ", m, "\n")
finessayer
? "court, gardé jusqu'"'"'à la fin"'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    status=0
    KBGUI_PATH=$build "$scratch/prog" </dev/null >/dev/full 2>"$scratch/err" || status=$?
    expect_status 1
    expect_err "? : cannot write string to file
es.ecrire : cannot write string to file
es.sortie:ecrire : cannot write string to file
kbvarno+ : la sortie standard n'a pas pu être écrite en entier (plus de place sur le disque)"
    # Left uncaught, the error ends the program like any other.
    project 'pour i = 1 a 100000
 ? "une ligne de plus"
finpour'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    status=0
    KBGUI_PATH=$build "$scratch/prog" </dev/null >/dev/full 2>"$scratch/err" || status=$?
    expect_status 1
    [[ "$(head -n 1 "$scratch/err")" == "$scratch/principal.prg:2: cannot write string to file" ]] ||
      fail "stderr : $(cat "$scratch/err")"
    # A pipe whose reader is gone is a refused write too.
    set +e
    KBGUI_PATH=$build "$scratch/prog" </dev/null 2>"$scratch/err" | true
    status=${PIPESTATUS[0]}
    set -e
    expect_status 1
    [[ "$(head -n 1 "$scratch/err")" == "$scratch/principal.prg:2: cannot write string to file" ]] ||
      fail "stderr (tube) : $(cat "$scratch/err")"
    # Standard error that cannot be written cannot say so: the status does.
    project 'es.erreur:ecrire("perdu")'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    status=0
    KBGUI_PATH=$build "$scratch/prog" </dev/null >"$scratch/out" 2>/dev/full || status=$?
    expect_status 1
    expect_out ""
    ;;
  fichier_non_ferme)
    # A file the program leaves open is closed at the end; when its last
    # bytes cannot be written, the closer names it (as one line) and the
    # run fails. /dev/full behind a name with a line break in it.
    project 'parametres chemin
f = es.ouvrir(chemin, "e")
f:ecrire("dix-huit octets !!")
? "fin"'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    odd=$scratch/plein$'\n'fichier
    ln -s /dev/full "$odd"
    run env KBGUI_PATH="$build" "$scratch/prog" "$odd"
    expect_status 1
    expect_out "fin"
    expect_err "kbvarno+ : le fichier « $scratch/plein\\nfichier » n'a pas pu être écrit en entier à sa fermeture (plus de place sur le disque)"
    # The same on a full file system, for standard output and for the file
    # (a tmpfs of 1 MB, when the test may mount one).
    mkdir "$scratch/petit"
    if mount -t tmpfs -o size=1m tmpfs "$scratch/petit" 2>/dev/null; then
      trap 'umount "$scratch/petit"; rm -rf "$scratch"' EXIT
      head -c 2000000 /dev/zero >"$scratch/petit/plein" 2>/dev/null || true
      run env KBGUI_PATH="$build" "$scratch/prog" "$scratch/petit/f"
      expect_status 1
      expect_err "kbvarno+ : le fichier « $scratch/petit/f » n'a pas pu être écrit en entier à sa fermeture (plus de place sur le disque)"
      rm "$scratch/petit/plein" "$scratch/petit/f"
      project 'pour i = 1 a 100000
 ? "0123456789abcdefghi"
finpour'
      "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
      status=0
      KBGUI_PATH=$build "$scratch/prog" </dev/null >"$scratch/petit/sortie" 2>"$scratch/err" || status=$?
      expect_status 1
      [[ "$(head -n 1 "$scratch/err")" == "$scratch/principal.prg:2: cannot write string to file" ]] ||
        fail "stderr (tmpfs) : $(cat "$scratch/err")"
    fi
    # A file a thread left open counts for the program that started it.
    project 'parametres chemin
f = fil.demarrer("parametres chemin\nf = es.ouvrir(chemin, \"e\")\nf:ecrire(\"du fil\")", chemin)
f:joindre()
? "fin"'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    run env KBGUI_PATH="$build" "$scratch/prog" /dev/full
    expect_status 1
    expect_out "fin"
    expect_err "kbvarno+ : le fichier « /dev/full » n'a pas pu être écrit en entier à sa fermeture (plus de place sur le disque)"
    ;;
  fin_sur_signal)
    # SIGTERM, SIGHUP and SIGINT still end a program that is no service by
    # the signal, but what it printed to standard output (a file here, so
    # buffered) and wrote to a file it left open reaches the disk first.
    # SIGINT writes the call trace before.
    project 'parametres chemin
? "avant"
f = es.ouvrir(chemin, "e")
f:ecrire("dans le fichier")
&& Le programme est arrivé à sa boucle : le test peut envoyer le signal.
es.ouvrir(chemin .. ".pret", "e")
tantque vrai
  x = 1
fintantque'
    "$build/kbvarnogen" "$scratch/src" -o "$scratch/prog"
    for sig in TERM:143 HUP:129 INT:130; do
      signal_run "$scratch/fichier-${sig%:*}" "${sig%:*}" "$scratch/fichier-${sig%:*}.pret"
      expect_status "${sig#*:}"
      expect_out "avant"
      if [[ ${sig%:*} == INT ]]; then
        grep -q "^pile d'appels du processus :" "$scratch/err" || fail "pas de pile : $(cat "$scratch/err")"
        [[ "$(tail -n 1 "$scratch/err")" == "kbvarno+ : arrêt sur le signal SIGINT" ]] || fail "$(cat "$scratch/err")"
      else
        expect_err ""
      fi
      [[ "$(cat "$scratch/fichier-${sig%:*}")" == "dans le fichier" ]] || fail "fichier vide après SIG${sig%:*}"
    done
    ;;
  sans_symboles)
    # The executable exports none of the runtime's own symbols, nor those of
    # the libstdc++ it carries: a library opened later (DuckDB, PDFium, the
    # web window) binds to the shared libstdc++ it brings, never to ours.
    exported=$(nm -D --defined-only "$build/kbvarno" | grep -E ' (kbvn_|_ZN5varno|_ZNSt|_ZSt|_ZNKSt|__cxa_|_Znw|_Zdl)' || true)
    [[ -z "$exported" ]] || fail "symboles exportés : $exported"
    ;;
  *)
    fail "cas inconnu"
    ;;
esac
