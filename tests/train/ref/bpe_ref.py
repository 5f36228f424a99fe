#!/usr/bin/env python3
"""Plain transcription of the BPE merge loop, to check the C++ trainer.

Reads word counts (one "count<TAB>byte-level text" per line, the text in
the byte-level alphabet) and prints the learnt merges, one "left right"
per line, in order.

usage: bpe_ref.py WORDS_FILE MERGES [MIN_FREQ]
"""
import heapq
import sys


def bytes_to_unicode():
    # The byte-level alphabet: printable bytes stand for themselves, the
    # others take the code points from 256 up, in byte order.
    bs = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) + list(range(ord("®"), ord("ÿ") + 1))
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return {b: chr(c) for b, c in zip(bs, cs)}


def learn(word_counts, n_merges, min_freq):
    alphabet = bytes_to_unicode()
    tokens = [alphabet[b] for b in range(256)]
    vocab = {t: i for i, t in enumerate(tokens)}
    words = [([vocab[ch] for ch in text], count) for text, count in word_counts.items()]
    pair_counts = {}
    pair_places = {}
    for w, (ids, count) in enumerate(words):
        for k in range(1, len(ids)):
            p = (ids[k - 1], ids[k])
            pair_counts[p] = pair_counts.get(p, 0) + count
            pair_places.setdefault(p, set()).add(w)
    queue = [(-c, a, b) for (a, b), c in pair_counts.items()]
    heapq.heapify(queue)
    merges = []
    while len(merges) < n_merges:
        if not queue:
            break
        negk, a, b = heapq.heappop(queue)
        w = pair_counts.get((a, b), 0)
        if -negk != w:
            if w >= 1:
                heapq.heappush(queue, (-w, a, b))
            continue
        if w < min_freq:
            break
        new_id = len(tokens)
        tokens.append(tokens[a] + tokens[b])
        vocab[tokens[-1]] = new_id
        merges.append(tokens[a] + " " + tokens[b])
        changed = set()
        for wi in list(pair_places.get((a, b), ())):
            ids, count = words[wi]
            for k in range(1, len(ids)):
                p = (ids[k - 1], ids[k])
                pair_counts[p] -= count
                changed.add(p)
            out = []
            k = 0
            while k < len(ids):
                if k + 1 < len(ids) and ids[k] == a and ids[k + 1] == b:
                    out.append(new_id)
                    k += 2
                else:
                    out.append(ids[k])
                    k += 1
            words[wi] = (out, count)
            for k in range(1, len(out)):
                p = (out[k - 1], out[k])
                pair_counts[p] = pair_counts.get(p, 0) + count
                pair_places.setdefault(p, set()).add(wi)
                changed.add(p)
        pair_counts.pop((a, b), None)
        pair_places.pop((a, b), None)
        for p in changed:
            c = pair_counts.get(p, 0)
            if c > 0:
                heapq.heappush(queue, (-c, p[0], p[1]))
    return merges


def main():
    path, n_merges = sys.argv[1], int(sys.argv[2])
    min_freq = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    counts = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            count, text = line.split("\t", 1)
            counts[text] = counts.get(text, 0) + int(count)
    for m in learn(counts, n_merges, min_freq):
        sys.stdout.write(m + "\n")


if __name__ == "__main__":
    main()
