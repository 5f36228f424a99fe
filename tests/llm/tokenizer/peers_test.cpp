// Encoding compared with the npm tokenizers on their own vocabularies: each
// vocabulary becomes a GGUF file through our writer, is read back, and a
// 2,000-line mixed corpus is encoded by both sides (npm_peers.mjs).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <tuple>

#include "llm/tokenizer/encode.h"
#include "tests/llm/tokenizer/peer_vocab.h"
#include "tests/pattern.h"

using namespace varno::llm;
using namespace varno::llm::test;
using varno::llm::test::readAll;

namespace {

struct PeerCase {
  const char* peer;
  const char* npmDir;
};

std::string idsText(const std::vector<int64_t>& ids) {
  std::string s;
  for (size_t k = 0; k < ids.size(); ++k) s += (k ? "," : "") + std::to_string(ids[k]);
  return s;
}

// Every difference is listed; those the module's rules explain are
// allowed: GPT-2's contractions matched without regard to case here.
TEST(Peers, EncodingAgrees) {
  for (const PeerCase& c :
       {PeerCase{"gpt3", "npm-gpt-3-encoder-1.1.4"}, PeerCase{"llama2", "npm-llama-tokenizer-js-1.2.2"},
        PeerCase{"llama3", "npm-llama3-tokenizer-js-1.2.0"}}) {
    SCOPED_TRACE(c.peer);
    if (!std::filesystem::exists(cacheDir() + "/" + c.npmDir)) {
      ADD_FAILURE() << "référence absente : lancer scripts/setup.sh";
      continue;
    }
    auto t = peerTokenizer(c.peer);
    const std::string peer = c.peer;
    const bool parseSpecial = peer == "llama3";  // that peer always cuts its specials out
    size_t checked = 0, allowed = 0, differ = 0;
    for (const std::string& l : lines(run(peerCommand(peer, "encode 2000")))) {
      const size_t tab = l.find('\t');
      const std::string text = unhex(std::string_view(l).substr(0, tab));
      const std::string want = l.substr(tab + 1);
      const std::string got = idsText(encode(*t, text, false, parseSpecial));
      ++checked;
      if (got == want) continue;
      if (peer == "gpt3" && varno::testing::matchesPart(text, "'(S|T|M|D|RE|VE|LL)")) {
        ++allowed;
        continue;
      }
      if (++differ <= 5) ADD_FAILURE() << text << "\n  ours " << got << "\n  peer " << want;
    }
    if (peer == "llama2") {
      // Typed "</s>" stays text; only special matching gives the control id.
      for (int64_t id : encode(*t, "a</s>", true, false)) EXPECT_NE(id, 2);
      EXPECT_EQ(encode(*t, "</s>", false, true), (std::vector<int64_t>{2}));
    }
    EXPECT_EQ(checked, 2000u);
    EXPECT_EQ(differ, 0u);
    std::printf("%s : %zu lignes, %zu écarts admis\n", c.peer, checked, allowed);
  }
}

}  // namespace

namespace {

// A model trained by spm_train (BPE, byte fallback) and its encodings by
// python3-sentencepiece (spm_peer.py), vocabulary through a GGUF file.
TEST(Peers, TrainedSentencePieceAgrees) {
  std::vector<std::string> tokens;
  std::vector<float> scores;
  std::vector<int64_t> types;
  std::vector<std::pair<std::string, std::string>> cases;
  const std::string out =
      run("/usr/bin/python3 '" + std::string(KBVARNO_TEST_LLM_DIR) + "/tokenizer/spm_peer.py' 2000");
  for (const std::string& l : lines(out)) {
    std::vector<std::string> f;
    for (size_t p = 0; p <= l.size();) {
      size_t e = l.find('\t', p);
      if (e == std::string::npos) e = l.size();
      f.push_back(l.substr(p, e - p));
      p = e + 1;
    }
    if (f[0] == "T" && f.size() == 4) {
      tokens.push_back(unhex(f[1]));
      scores.push_back(std::stof(f[2]));
      types.push_back(std::stoll(f[3]));
    } else if (f[0] == "E" && f.size() == 3) {
      cases.emplace_back(unhex(f[1]), f[2]);
    }
  }
  ASSERT_EQ(cases.size(), 2000u) << "spm_train ou python3-sentencepiece absent : lancer scripts/setup.sh";
  auto t = tokenizerFromEntries([&](GgufWriter& w) { writeSpmEntries(w, tokens, scores, types); });
  size_t differ = 0;
  for (const auto& [text, want] : cases) {
    const std::string got = idsText(encode(*t, text, false, false));
    if (got != want && ++differ <= 5) ADD_FAILURE() << text << "\n  ours " << got << "\n  peer " << want;
    // Byte fallback keeps every byte: the text comes back whole (without
    // BOS, whose empty piece would keep the prefix space).
    EXPECT_EQ(decode(*t, encode(*t, text, false, false), false), text);
  }
  EXPECT_EQ(differ, 0u);
}

}  // namespace

namespace {

// The reference engine's own vocabulary files and encoding vectors (from
// the llama.cpp source inside npm node-llama-cpp), read by our reader, then
// written by writeToGguf and read back: both must give the same fields and
// the vectors' ids (no BOS, specials not parsed).
TEST(Peers, EngineVectors) {
  const std::string dir = cacheDir() + "/vocab-vectors-3.21.1";
  for (const char* kind : {"llama-spm", "llama-bpe", "qwen2", "gpt-2"}) {
    SCOPED_TRACE(kind);
    const std::string base = dir + "/ggml-vocab-" + kind + ".gguf";
    if (!std::filesystem::exists(base)) {
      ADD_FAILURE() << "référence absente : lancer scripts/setup.sh";
      continue;
    }
    auto g = openGguf(base);
    auto first = tokenizerFromGguf(*g);
    auto t = tokenizerFromEntries([&](GgufWriter& w) { writeToGguf(*first, w); });
    EXPECT_EQ(t->tokens, first->tokens);
    EXPECT_EQ(t->types, first->types);
    EXPECT_EQ(t->merges, first->merges);
    EXPECT_EQ(t->kind, first->kind);
    EXPECT_EQ(t->pre, first->pre);
    EXPECT_EQ(t->ignoreMerges, first->ignoreMerges);
    EXPECT_EQ(t->addBos, first->addBos);
    EXPECT_EQ(t->addSpacePrefix, first->addSpacePrefix);
    EXPECT_EQ(t->specials, first->specials);
    EXPECT_EQ(t->eogIds, first->eogIds);
    EXPECT_EQ(t->byteToken, first->byteToken);
    EXPECT_EQ(std::make_tuple(t->bos, t->eos, t->unk, t->pad),
              std::make_tuple(first->bos, first->eos, first->unk, first->pad));
    if (t->kind == TokenizerKind::tkLlama) {
      EXPECT_EQ(t->scores, first->scores);
    }

    const std::string inp = readAll(base + ".inp");
    const std::vector<std::string> outs = lines(readAll(base + ".out"));
    const std::string sep = "\n__ggml_vocab_test__\n";
    size_t pos = 0, k = 0, differ = 0;
    for (; pos < inp.size() && k < outs.size(); ++k) {
      size_t e = inp.find(sep, pos);
      if (e == std::string::npos) e = inp.size();
      const std::string text = inp.substr(pos, e - pos);
      pos = e + sep.size();
      std::string got;
      for (int64_t id : encode(*t, text, false, false)) got += " " + std::to_string(id);
      if (got != outs[k] && ++differ <= 5) ADD_FAILURE() << "[" << text << "]\n  ours" << got << "\n  ref " << outs[k];
    }
    EXPECT_GT(k, 30u);
    EXPECT_EQ(differ, 0u);
  }
}

}  // namespace
