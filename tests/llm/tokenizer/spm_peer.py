#!/usr/bin/python3
"""A SentencePiece reference: trains a small BPE model with byte fallback
with Debian's spm_train, then prints its vocabulary and the ids that
python3-sentencepiece gives for a mixed corpus.

Output lines: "T\thex(piece)\tscore\ttype" per id, then
"E\thex(text)\tid,id,..." per corpus line (no BOS, dummy prefix on).
"""
import os
import random
import subprocess
import sys
import tempfile

import sentencepiece as spm

TRAIN = [
    "Le café est très chaud ce matin, dit l'élève à son professeur.",
    "Où est la bibliothèque ? Elle est près de la gare, à deux pas.",
    "Les enfants jouent dans le jardin pendant que les parents lisent.",
    "def main(args): return sum(x * 2 for x in args if x > 0)",
    "Il était une fois un roi qui avait trois filles et un château.",
    "La température atteindra 25 degrés demain après-midi.",
    "Nous avons acheté du pain, du fromage et une bouteille de vin.",
]

CORPUS_PARTS = [
    "Le café", "très chaud", "l'élève", "Où est", "  deux  espaces", "東京", "😀", "12345", "</s>", "<s>",
    "return x", "\t", "naïve œuvre", "ÉTÉ", "zzz", "qu'il", "Noël", "\u00a0", "→", "ü",
]


def piece_type(sp, i):
    if sp.is_unknown(i):
        return 2
    if sp.is_control(i):
        return 3
    if sp.is_byte(i):
        return 6
    if sp.is_unused(i):
        return 5
    return 1


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    rng = random.Random(58)
    with tempfile.TemporaryDirectory() as d:
        text = os.path.join(d, "train.txt")
        with open(text, "w", encoding="utf-8") as f:
            for _ in range(400):
                f.write(" ".join(rng.sample(TRAIN, 3)) + "\n")
        prefix = os.path.join(d, "m")
        subprocess.run(
            ["spm_train", f"--input={text}", f"--model_prefix={prefix}", "--model_type=bpe", "--vocab_size=400",
             "--byte_fallback=true", "--normalization_rule_name=identity", "--remove_extra_whitespaces=false",
             "--add_dummy_prefix=true", "--character_coverage=1.0", "--minloglevel=2"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sp = spm.SentencePieceProcessor(model_file=prefix + ".model")
    out = []
    for i in range(sp.get_piece_size()):
        out.append(f"T\t{sp.id_to_piece(i).encode().hex()}\t{sp.get_score(i)!r}\t{piece_type(sp, i)}")
    for _ in range(count):
        s = "".join(rng.choice(CORPUS_PARTS) + rng.choice([" ", "", "  "]) for _ in range(rng.randint(1, 6)))
        out.append(f"E\t{s.encode().hex()}\t{','.join(map(str, sp.encode(s)))}")
    print("\n".join(out))


if __name__ == "__main__":
    main()
