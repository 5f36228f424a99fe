#!/usr/bin/env python3
"""Independent splits for the pre-tokenizer test: generates strings over
edge code points and splits them with the published llama-3, Qwen2 and
GPT-2 pre-tokenizer patterns (python3-regex), white space spelled out as the
25 code points of the White_Space property.

Code points whose letter/number class in the regex module's Unicode
version differs from the 15.1 table of tools/gen_unicode_ranges.py are left
out of the pool, as are GPT-2 contractions in upper case (matched without
regard to case by our scanner) and U+017F (long s): the patterns' (?i)
folds it to s, while our scanner lower-cases, which leaves it as it is.

Usage: pretok_regex.py COUNT SEED > lines; each line is
kind TAB hex(text) TAB hex(piece),hex(piece),...
"""
import os
import random
import sys

import regex

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
import gen_unicode_ranges as gen  # noqa: E402

WS = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000"
S, NS = f"[{WS}]", f"[^{WS}]"
CONTR = "(?i:'s|'t|'re|'ve|'m|'ll|'d)"
PATTERNS = {
    "llama-bpe": CONTR + rf"|[^\r\n\p{{L}}\p{{N}}]?\p{{L}}+|\p{{N}}{{1,3}}| ?[^{WS}\p{{L}}\p{{N}}]+[\r\n]*"
    + rf"|{S}*[\r\n]+|{S}+(?!{NS})|{S}+",
    "qwen2": CONTR + rf"|[^\r\n\p{{L}}\p{{N}}]?\p{{L}}+|\p{{N}}| ?[^{WS}\p{{L}}\p{{N}}]+[\r\n]*"
    + rf"|{S}*[\r\n]+|{S}+(?!{NS})|{S}+",
    "gpt2": rf"'s|'t|'re|'ve|'m|'ll|'d| ?\p{{L}}+| ?\p{{N}}+| ?[^{WS}\p{{L}}\p{{N}}]+|{S}+(?!{NS})|{S}+",
}

EDGE = (
    list("aZéÉß") + ["\u01c5", "\u02b0", "\u05d0", "\u0628"]  # letters, Lt, Lm, Hebrew, Arabic
    + ["\u0301", "\u064b", "\u093f", "\u20dd"]  # combining marks
    + list("0123456789") + ["\u00b2", "\u00bd", "\u0663", "\u06f4", "\u2167", "\u0966"]  # numbers
    + ["\r", "\n", "\t", " ", " ", " ", "\u00a0", "\u3000", "\u2028", "\x0b", "\x85", "\u202f"]
    + ["'", "'", "\u2019", "s", "t", "re", "ve", "ll", "d", "m", "S", "T"]
    + list("!?.,;:-_()[]{}<>/\\\"#$%&*+=@^`|~") + ["\x00", "\x1c", "\x7f"]
    + ["東", "京", "の", "カ", "한", "\u4e00", "\U00020000", "\U0002ebf0"]
    + ["\U0001f600", "\U0001f44d", "\u2764", "\ufe0f", "\u200d", "\U0001f1eb"]
)


def agreeing(cats):
    """Code points whose class the regex module sees as the table does."""
    def ours(c):
        k = cats.get(ord(c), "Cn")[0]
        return k if k in "LN" else "-"

    def theirs(c):
        return "L" if regex.match(r"\p{L}", c) else "N" if regex.match(r"\p{N}", c) else "-"

    return [e for e in EDGE if all(ours(c) == theirs(c) for c in e)]


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    pool = agreeing(gen.read("/usr/share/unicode/UnicodeData.txt"))
    out = sys.stdout
    for kind, pat in PATTERNS.items():
        rx = regex.compile(pat)
        for _ in range(count):
            text = "".join(rng.choice(pool) for _ in range(rng.randint(0, 12)))
            if kind == "gpt2" and regex.search(r"'(?:[STMD]|RE|VE|LL|Re|rE|Ve|vE|Ll|lL)", text):
                continue
            pieces = rx.findall(text)
            assert "".join(pieces) == text
            enc = lambda s: s.encode("utf-8").hex()  # noqa: E731
            out.write(f"{kind}\t{enc(text)}\t{','.join(enc(p) for p in pieces)}\n")


if __name__ == "__main__":
    main()
