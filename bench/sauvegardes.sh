#!/usr/bin/env bash
# Saves in place killed at random moments: a file of OLD MB with a second
# hard link (so that fichier.ecrire and fichier.copier write it in place)
# gets NEW MB of other content, and the saving program is sent SIGKILL
# after a random part of the time one whole save takes. The next read
# through the runtime (fichier.lire), through either name, must then see
# the old content or the new one, whole, or be refused with the path of
# the aside copy, which must hold the old content; any other content
# counts as torn. TRIES tries per mode.
#
#   bench/sauvegardes.sh [-n TRIES] [--old MB] [--new MB] [--dir DIR] [--build DIR]
#
# DIR (default: a fresh folder under /var/tmp) needs room for about four
# times NEW MB. Exit status: 0 when no file was torn, 1 on an error, 2 when
# some were. Not part of the test suite.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SRC=$ROOT/bench/sauvegardes
# shellcheck source=bench/runtime_build.sh
. "$ROOT/bench/runtime_build.sh"

die() { printf 'sauvegardes : erreur : %s\n' "$*" >&2; exit 1; }
say() { printf 'sauvegardes : %s\n' "$*" >&2; }

TRIES=50
OLD_MB=200
NEW_MB=250
DIR=
BUILD=$ROOT/build-bench
while (($#)); do
  case "$1" in
    -n) (($# >= 2)) || die "-n attend un nombre"; TRIES=$2; shift 2 ;;
    --old) (($# >= 2)) || die "--old attend un nombre"; OLD_MB=$2; shift 2 ;;
    --new) (($# >= 2)) || die "--new attend un nombre"; NEW_MB=$2; shift 2 ;;
    --dir) (($# >= 2)) || die "--dir attend un dossier"; DIR=$2; shift 2 ;;
    --build) (($# >= 2)) || die "--build attend un dossier"; BUILD=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "option inconnue : $1" ;;
  esac
done

# shellcheck source=bench/peer_info.sh
. "$ROOT/bench/peer_info.sh"
machine_line
kernel_line aucun
build_runtime "$ROOT" "$BUILD"
if [[ -n $DIR ]]; then
  WORK=$DIR
  mkdir -p "$WORK"
  trap 'rm -rf "$WORK/bin" "$WORK"/*.bin "$WORK"/.*.kbaside "$WORK"/.*.kbtmp* 2>/dev/null || true' EXIT
else
  WORK=$(mktemp -d /var/tmp/kbsauvegardesXXXXXX)
  trap 'rm -rf "$WORK"' EXIT
fi
mkdir -p "$WORK/bin"
pack_programs "$BUILD" "$SRC" "$WORK/bin" sauver lire
export KBGUI_PATH=$BUILD

say "contenus de $OLD_MB et $NEW_MB Mo dans $WORK"
head -c "$((OLD_MB << 20))" /dev/urandom >"$WORK/ancien.bin"
head -c "$((NEW_MB << 20))" /dev/urandom >"$WORK/nouveau.bin"
old_sum=$(sha256sum <"$WORK/ancien.bin" | cut -d' ' -f1)
new_sum=$(sha256sum <"$WORK/nouveau.bin" | cut -d' ' -f1)

# The time of one whole save, to spread the kills over it.
reset_target() {
  rm -f "$WORK/cible.bin" "$WORK/lien.bin" "$WORK"/.cible.bin.*.kbaside
  cp "$WORK/ancien.bin" "$WORK/cible.bin"
  ln "$WORK/cible.bin" "$WORK/lien.bin"
  sync -f "$WORK/cible.bin"
}

for mode in ecrire copier; do
  reset_target
  start=$(date +%s%N)
  "$WORK/bin/sauver" "$mode" "$WORK/nouveau.bin" "$WORK/cible.bin" || die "la sauvegarde ($mode) a échoué"
  whole_ms=$((($(date +%s%N) - start) / 1000000))
  [[ $(sha256sum <"$WORK/lien.bin" | cut -d' ' -f1) == "$new_sum" ]] || die "la sauvegarde entière ($mode) est fausse"
  old=0 new=0 refused=0 torn=0
  for ((try = 1; try <= TRIES; try++)); do
    reset_target
    "$WORK/bin/sauver" "$mode" "$WORK/nouveau.bin" "$WORK/cible.bin" &
    pid=$!
    sleep "$(awk -v ms="$whole_ms" -v r="$RANDOM" 'BEGIN { printf "%.3f", ms * r / 32768 / 1000 }')"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    refusal=
    for name in cible lien; do
      if ! "$WORK/bin/lire" "$WORK/$name.bin" >/dev/null 2>"$WORK/erreur"; then
        copy=$(sed -n 's/.*une sauvegarde a été interrompue ; l.ancien contenu est dans //p' "$WORK/erreur")
        [[ -n $copy ]] || die "la lecture après l'arrêt a échoué : $(cat "$WORK/erreur")"
        refusal=$copy
      fi
    done
    sum=$(sha256sum <"$WORK/lien.bin" | cut -d' ' -f1)
    if [[ -n $refusal ]]; then
      [[ $(sha256sum <"$refusal" | cut -d' ' -f1) == "$old_sum" ]] || die "la copie $refusal n'a pas l'ancien contenu"
      refused=$((refused + 1))
    elif [[ $sum == "$old_sum" ]]; then
      old=$((old + 1))
    elif [[ $sum == "$new_sum" ]]; then
      new=$((new + 1))
    else
      torn=$((torn + 1))
      say "$mode, essai $try : contenu déchiré ($(stat -c %s "$WORK/lien.bin") octets)"
    fi
  done
  printf '%-8s %3d essais  ancien %3d  nouveau %3d  refusés %3d  déchirés %3d  (sauvegarde entière : %d ms)\n' \
    "$mode" "$TRIES" "$old" "$new" "$refused" "$torn" "$whole_ms"
  total_torn=$((${total_torn:-0} + torn))
done
((${total_torn:-0} == 0)) || exit 2
