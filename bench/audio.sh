#!/usr/bin/env bash
# The package audio as whole processes against its peers, interleaved over
# ROUNDS rounds (default 7), medians of the wall-clock times:
#
#   bash bench/audio.sh [ROUNDS]
#
# Speech: a program that speaks 2,000 French words (audio.parler) and saves
# them (enregistrer), next to `espeak-ng -v fr -w` of the same text.
# WAV files: a program that reads a 10-minute 44.1 kHz 16-bit stereo file
# (audio.lire) and saves it mono, next to `sox in.wav -c 1 -b 16 out.wav`.
# Bars: both time ratios (ours / peer) at most 1.0.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KBVARNO_BUILD:-build}
rounds=${1:-7}
ninja -C "$BUILD" -j4 kbvarno kbvarnogen >/dev/null
command -v espeak-ng >/dev/null || { echo "audio : espeak-ng absent (scripts/setup.sh l'installe)"; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# 2,000 French words: a paragraph of 40 words, 50 times.
para="Le petit chat de la maison regarde la pluie tomber sur le jardin pendant que les enfants jouent dans \
la chambre avec leurs amis et que la radio parle doucement du temps qu'il fera demain matin sur toute la \
région."
for ((i = 0; i < 50; i++)); do printf '%s\n' "$para"; done >"$out/texte.txt"
words=$(wc -w <"$out/texte.txt")

mkdir "$out/parler" "$out/lire"
cat >"$out/parler/principal.prg" <<'PRG'
a = systeme.args
audio.parler(fichier.lire(a[1])):enregistrer(a[2])
PRG
cat >"$out/lire/principal.prg" <<'PRG'
a = systeme.args
audio.lire(a[1]):enregistrer(a[2])
PRG
"$BUILD/kbvarnogen" "$out/parler" -o "$out/parler.bin" >/dev/null
"$BUILD/kbvarnogen" "$out/lire" -o "$out/lire.bin" >/dev/null
sox -n -r 44100 -b 16 -c 2 "$out/long.wav" synth 600 sine 440 sine 660

seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f\n", b - a}'
}
for ((r = 0; r < rounds; r++)); do
  KBGUI_PATH=$BUILD seconds "$out/parler.bin" "$out/texte.txt" "$out/ours.wav" >>"$out/t-parler-ours"
  seconds espeak-ng -v fr -w "$out/peer.wav" -f "$out/texte.txt" >>"$out/t-parler-peer"
  KBGUI_PATH=$BUILD seconds "$out/lire.bin" "$out/long.wav" "$out/mono-ours.wav" >>"$out/t-lire-ours"
  seconds sox "$out/long.wav" -c 1 -b 16 "$out/mono-peer.wav" >>"$out/t-lire-peer"
done

median() { sort -g "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# shellcheck source=bench/peer_info.sh
. "$(dirname "${BASH_SOURCE[0]}")/peer_info.sh"
machine_line
kernel_line aucun
ours_line "$BUILD"
peer_line espeak-ng "$(deb_version espeak-ng)" "paquet Debian" 1
peer_line sox "$(deb_version sox)" "paquet Debian" 1
for kind in parler lire; do
  o=$(median "$out/t-$kind-ours")
  p=$(median "$out/t-$kind-peer")
  awk -v k="$kind" -v o="$o" -v p="$p" -v w="$words" 'BEGIN {
    what = (k == "parler") ? sprintf("%d mots, espeak-ng", w) : "10 min 44,1 kHz stéréo, sox"
    printf "%-6s ours %.3f s  peer %.3f s  ratio %.2f (bar 1.0)  [%s]\n", k, o, p, o / p, what
  }'
done
