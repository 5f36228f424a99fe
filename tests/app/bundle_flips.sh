#!/usr/bin/env bash
# A damaged project block never runs: each one-bit change of a small packed
# program's block, the seal's own marker included, is refused ("projet
# embarqué invalide" or "tronqué", status 70). Never the main file lying
# beside the executable, never altered code.
#
#   bundle_flips.sh BUILD [STRIDE]
#
# STRIDE (default 1: every bit) tries one bit in STRIDE, from each byte in
# turn, so that a sample still reaches every part of the block.
set -euo pipefail

build=$(cd "$1" && pwd)
stride=${2:-1}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/src" "$scratch/run"
printf 'p()\n? "bonjour", 6 * 7\n' >"$scratch/src/principal.prg"
printf 'procedure p\n  ? "module"\nfinprocedure\n' >"$scratch/src/lib.prg"
"$build/kbvarnogen" "$scratch/src" --nom essai -o "$scratch/run/prog"
# What a program that reads its sources from the disk would find.
printf '? "lu sur le disque"\n' >"$scratch/run/principal.prg"
printf 'procedure p\n  ? "lu sur le disque"\nfinprocedure\n' >"$scratch/run/lib.prg"

KBGUI_PATH=$build python3 - "$scratch/run/prog" "$stride" <<'EOF'
import os, struct, subprocess, sys

prog, stride = sys.argv[1], int(sys.argv[2])
with open(prog, "rb") as f:
    f.seek(-16, os.SEEK_END)
    tail = f.read()
    size = f.seek(0, os.SEEK_END)
assert tail[8:] == b"KBVNBLOC", tail
length = struct.unpack("<Q", tail[:8])[0]
start = size - 16 - length

def run():
    p = subprocess.run([prog], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")

intact = run()
assert intact == (0, "module\nbonjour 42\n", ""), intact
refusals = {"kbvarno+ : projet embarqué invalide\n", "kbvarno+ : projet embarqué tronqué\n"}
refused = 0
faults = []

def poke(at, byte):
    # Closed again before the run: a file open for writing cannot be executed.
    fd = os.open(prog, os.O_RDWR)
    try:
        old = os.pread(fd, 1, at)
        os.pwrite(fd, byte(old), at)
    finally:
        os.close(fd)
    return old

for bit in range(0, length * 8, stride):
    at, mask = start + bit // 8, 1 << (bit % 8)
    old = poke(at, lambda b: bytes([b[0] ^ mask]))
    try:
        got = run()
    finally:
        poke(at, lambda b: old)
    if got[0] == 70 and got[1] == "" and got[2] in refusals:
        refused += 1
    else:
        faults.append((bit, got))
print(f"{length} octets, {len(range(0, length * 8, stride))} bits essayés : "
      f"{refused} refusés, {len(faults)} fautes")
for bit, got in faults[:20]:
    print(f"  bit {bit} (octet {bit // 8}) : statut {got[0]}, sortie {got[1]!r}, erreurs {got[2]!r}")
sys.exit(1 if faults else 0)
EOF
