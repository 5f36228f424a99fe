// The npm tokenizers' vocabularies as tokenizers read from GGUF files of
// our writer (tests/llm/tokenizer/npm_peers.mjs prints them), for the
// encoding tests and the tokenizer fuzz target.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tests/llm/tokenizer/tok_util.h"

namespace varno::llm::test {

inline std::string cacheDir() {
  const char* c = std::getenv("KBVARNO_CACHE");
  return c && *c ? c : "/var/cache/kbvarno";
}

inline std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

inline std::string unhex(std::string_view h) {
  std::string s;
  s.reserve(h.size() / 2);
  for (size_t k = 0; k + 1 < h.size(); k += 2) s += char(std::stoi(std::string(h.substr(k, 2)), nullptr, 16));
  return s;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t e = text.find('\n', pos);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(pos, e - pos));
    pos = e + 1;
  }
  return out;
}

inline std::string peerCommand(const std::string& peer, const std::string& args) {
  return "node '" + std::string(KBVARNO_TEST_LLM_DIR) + "/tokenizer/npm_peers.mjs' '" + cacheDir() + "' " + peer + " " +
         args;
}

// The entries of a SentencePiece vocabulary laid out as llama's: unk 0,
// bos 1, eos 2.
inline void writeSpmEntries(GgufWriter& w, const std::vector<std::string>& tokens, const std::vector<float>& scores,
                            const std::vector<int64_t>& types) {
  setKV(w, "tokenizer.ggml.model", gStr("llama"));
  setKV(w, "tokenizer.ggml.tokens", gArrStr(tokens));
  setKV(w, "tokenizer.ggml.scores", gArrF32(scores));
  setKV(w, "tokenizer.ggml.token_type", gArrI32(types));
  setKV(w, "tokenizer.ggml.bos_token_id", gU32(1));
  setKV(w, "tokenizer.ggml.eos_token_id", gU32(2));
  setKV(w, "tokenizer.ggml.unknown_token_id", gU32(0));
}

// The vocabulary as a GGUF file of our writer, read back.
inline TokenizerRef peerTokenizer(const std::string& peer) {
  std::vector<std::string> tokens, merges;
  for (const std::string& l : lines(run(peerCommand(peer, "vocab")))) {
    (l[0] == 'T' ? tokens : merges).push_back(unhex(std::string_view(l).substr(2)));
  }
  return tokenizerFromEntries([&](GgufWriter& w) {
    std::vector<int64_t> types(tokens.size(), ttNormal);
    if (peer == "llama2") {
      // The llama-2 layout: unk, two controls, 256 byte tokens. The peer
      // ships merge rules, not scores: a piece scores minus the rank of the
      // rule that makes it, which orders merges as the rules do.
      std::vector<float> scores(tokens.size(), -1e9f);
      std::unordered_map<std::string, size_t> idOf;
      for (size_t id = 0; id < tokens.size(); ++id) idOf.try_emplace(tokens[id], id);
      for (size_t r = 0; r < merges.size(); ++r) {
        std::string joined = merges[r];
        joined.erase(joined.find(' '), 1);
        auto it = idOf.find(joined);
        if (it != idOf.end() && scores[it->second] == -1e9f) scores[it->second] = -float(r);
      }
      types[0] = ttUnknown;
      types[1] = types[2] = ttControl;
      for (size_t id = 3; id < 259; ++id) types[id] = ttByte;
      writeSpmEntries(w, tokens, scores, types);
      return;
    }
    const bool llama3 = peer == "llama3";
    for (size_t id = llama3 ? 128000 : 50256; id < tokens.size(); ++id) types[id] = ttControl;
    setKV(w, "tokenizer.ggml.model", gStr("gpt2"));
    setKV(w, "tokenizer.ggml.pre", gStr(llama3 ? "llama-bpe" : "gpt2"));
    setKV(w, "tokenizer.ggml.tokens", gArrStr(tokens));
    setKV(w, "tokenizer.ggml.token_type", gArrI32(types));
    setKV(w, "tokenizer.ggml.merges", gArrStr(merges));
  });
}

}  // namespace varno::llm::test
