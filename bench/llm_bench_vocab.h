// The vocabulary and the hyper-parameter keys of the benchmarks'
// random-weight llama files, written so that the reference engine loads the
// same files as ours: both engines must read the very bytes they are timed
// on.
//
// The vocabulary is byte-level BPE with real merges under the "llama-bpe"
// pre-tokenizer: the 256 byte tokens first (ids 0-255, so that the byte ids
// the benchmarks feed as prompts stay plain bytes), then the strings one
// merge builds from lower-case letters, with or without a leading space, two
// letters, then three, then four until the vocabulary is full, and last the
// two control tokens used as BOS and EOS. A French text thus encodes into
// a few tokens per word in both engines alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "llm/gguf/writer.h"
#include "llm/tokenizer/encode.h"
#include "llm/tokenizer/vocab.h"

namespace varno::llm::bench {

inline void writeBenchVocab(GgufWriter& w, int64_t vocab) {
  std::vector<std::string> toks, merges;
  for (int b = 0; b < 256; ++b) toks.push_back(byteEncode(std::string(1, char(b))));
  const int64_t words = vocab - 2;
  std::vector<std::string> letters;
  for (char c = 'a'; c <= 'z'; ++c) letters.emplace_back(1, c);
  std::vector<std::string> level{" "};
  level.insert(level.end(), letters.begin(), letters.end());
  while (int64_t(toks.size()) < words) {
    std::vector<std::string> next;
    for (const std::string& left : level) {
      for (const std::string& right : letters) {
        if (int64_t(toks.size()) >= words) break;
        toks.push_back(byteEncode(left + right));
        merges.push_back(byteEncode(left) + " " + byteEncode(right));
        next.push_back(left + right);
      }
    }
    level = std::move(next);
  }
  toks.push_back("<|begin_of_text|>");
  toks.push_back("<|end_of_text|>");
  std::vector<uint8_t> types(toks.size(), ttNormal);
  types[size_t(vocab - 2)] = types[size_t(vocab - 1)] = ttControl;
  TokenizerRef t = newBpeTokenizer(toks, merges, types, PreKind::pkLlamaBpe);
  t->bos = vocab - 2;
  t->eos = vocab - 1;
  t->addBos = true;
  // What the "llama-bpe" name implies when the file is read back.
  t->ignoreMerges = true;
  rebuild(*t);
  writeToGguf(*t, w);
}

// The keys both engines need beyond the shapes: the RMS norm's epsilon
// (the reference engine has no default for it) and the rotary base.
inline void writeBenchHyper(GgufWriter& w) {
  setKV(w, "llama.attention.layer_norm_rms_epsilon", gF32(1e-5f));
  setKV(w, "llama.rope.freq_base", gF32(10000.0f));
}

}  // namespace varno::llm::bench
