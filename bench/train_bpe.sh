#!/bin/bash
# BPE tokenizer training against SentencePiece (Debian's spm_train, BPE, one
# thread) and text datasets against the tokenizer's own encoding.
#   bash bench/train_bpe.sh [BUILD]
#
# The corpus: 1,185,883 bytes of English prose in four files. The Canterbury
# files (alice29, asyoulik, lcet10, plrabn12) ship in no Debian package, so
# the same amount is taken from Debian's own English texts (the licences in
# /usr/share/common-licenses, the Perl manual pages, the packages' copyright
# files) and cut into four files of their sizes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bench=$build/bench/train_bpe_bench
ninja -C "$build" -j4 train_bpe_bench >/dev/null
command -v spm_train >/dev/null || { echo "spm_train absent (paquet sentencepiece)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

{
  cat /usr/share/common-licenses/*
  find /usr/share/perl /usr/share/perl5 /usr/lib/x86_64-linux-gnu/perl -name '*.pod' 2>/dev/null | sort | xargs cat
  cat /usr/share/doc/*/copyright 2>/dev/null
} > "$tmp/raw.txt" || true
head -c 1185883 "$tmp/raw.txt" > "$tmp/all.txt"
[[ $(stat -c %s "$tmp/all.txt") -eq 1185883 ]] || { echo "corpus trop court" >&2; exit 1; }
python3 - "$tmp" <<'PY'
import sys
tmp = sys.argv[1]
data = open(f"{tmp}/all.txt", "rb").read()
off = 0
for name, size in (("alice29", 152089), ("asyoulik", 125179), ("lcet10", 426754), ("plrabn12", 481861)):
    open(f"{tmp}/{name}.txt", "wb").write(data[off:off + size])
    off += size
PY
files=("$tmp/alice29.txt" "$tmp/asyoulik.txt" "$tmp/lcet10.txt" "$tmp/plrabn12.txt")

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

echo "corpus : 1185883 octets, 4 fichiers ; médianes de 3 tours alternés, processus entiers"
# shellcheck source=bench/peer_info.sh
. "$(dirname "${BASH_SOURCE[0]}")/peer_info.sh"
machine_line
kernel_line aucun
ours_line "$build"
peer_line spm_train "$(deb_version sentencepiece)" "paquet Debian, BPE, --num_threads=1" 1
printf '%-6s %8s %8s %7s %7s %8s %11s\n' vocab spm_s nous_s ratio cible fusions "fusions/s"
for vocab in 2048 8000; do
  spm=(); ours=(); rates=()
  for round in 1 2 3; do
    t0=$(now)
    spm_train --input="$(IFS=,; echo "${files[*]}")" --model_prefix="$tmp/spm$vocab" --vocab_size="$vocab" \
      --model_type=bpe --num_threads=1 --minloglevel=2 >/dev/null 2>&1
    t1=$(now)
    read -r ms merges < <("$bench" bpe "$vocab" "${files[@]}")
    t2=$(now)
    spm+=("$(python3 -c "print($t1 - $t0)")")
    ours+=("$(python3 -c "print($t2 - $t1)")")
    rates+=("$(python3 -c "print($merges / ($ms / 1000))")")
  done
  python3 -c "
spm, ours, rate = $(median "${spm[@]}"), $(median "${ours[@]}"), $(median "${rates[@]}")
print(f'{$vocab:<6} {spm:8.3f} {ours:8.3f} {ours / spm:7.2f} {\"<= 1.0\":>7} {$merges:8d} {rate:11.0f}')"
done
echo "(visé : 0.3 × spm_train)"
read -r dms ems tokens < <("$bench" dataset "${files[@]}")
python3 -c "print(f'jeu de texte : {$dms:.1f} ms, encode : {$ems:.1f} ms, rapport {$dms / $ems:.2f} (cible <= 1.2 ; {$tokens} tokens)')"
