// Reading, deriving and writing vocabularies; the byte-level alphabet.
#include "llm/tokenizer/vocab.h"

#include <gtest/gtest.h>

#include "tests/llm/tokenizer/tok_util.h"

using namespace varno::llm;
using varno::llm::test::errorOf;
using varno::llm::test::tokenizerFromEntries;

namespace {

// Gives a file the least vocabulary the reader accepts: without a non-empty token list it throws
// before any default can be looked at. No token types are written, so the reader has to fill them
// in.
void someTokens(GgufWriter& w) { setKV(w, "tokenizer.ggml.tokens", gArrStr({"a", "b", "</s>"})); }

// Recomputes the whole table independently: the moved bytes are 0 to 32 (33 of them), 127 to 160
// (34) and 173, which makes 68, so next must end at 0x100 + 68 = 0x144.
TEST(Vocab, Alphabet) {
  const ByteAlphabet& a = byteAlphabet();
  // The 68 bytes that are not printable take U+0100.. in byte order.
  uint32_t next = 0x100;
  for (int b = 0; b < 256; ++b) {
    const bool moved = b <= 32 || (b >= 127 && b <= 160) || b == 173;
    // The post-increment is sound here because EXPECT_EQ evaluates each argument once; next
    // advances for moved bytes and stays put for the others.
    EXPECT_EQ(a.byteToCodePoint[b], moved ? next++ : uint32_t(b)) << b;
    EXPECT_EQ(textToByte(a.byteToCodePoint[b]), b);
  }
  EXPECT_EQ(next, 0x144u);
  // Byte 10 is the eleventh moved byte, so it takes 0x100 + 10 = U+010A, which is C4 8A in UTF-8.
  // Byte 127 comes after 33 moved ones and takes 0x100 + 33 = 0x121.
  EXPECT_EQ(a.byteToText[10], "\xC4\x8A");
  EXPECT_EQ(a.byteToText[32], "\xC4\xA0");
  EXPECT_EQ(a.byteToCodePoint[127], 0x121u);
  EXPECT_EQ(a.byteToCodePoint[160], 0x142u);
  EXPECT_EQ(a.byteToCodePoint[173], 0x143u);
  // The inverse must reject code points that stand for no byte: a plain space (byte 32 lives at
  // U+0120), the first value past the alphabet, and one far too large to index a table with.
  EXPECT_EQ(textToByte(0x20), -1);
  EXPECT_EQ(textToByte(0x144), -1);
  EXPECT_EQ(textToByte(0x7FFFFFFF), -1);
}

TEST(Vocab, DefaultsWhenReading) {
  struct Case {
    const char* model;  // nullptr: key absent
    const char* pre;
    int addBos;  // -1: absent
    int ignoreMerges;
    TokenizerKind kind;
    PreKind wantPre;
    bool wantIgnore, wantBos, wantSpace;
  };
  // The rows separate what the pre-tokenizer name implies from what a key states. Three names give
  // pkLlamaBpe, but "llama3" alone turns ignoreMerges on by default, so that default depends on
  // the name in the file and not on the PreKind. An explicit key beats the default in both
  // directions, as with ignore_merges 0 for "llama3" and 1 for "gpt-2".
  const Case cases[] = {
      {nullptr, nullptr, -1, -1, TokenizerKind::tkGpt2, PreKind::pkGpt2, false, false, false},
      {"llama", nullptr, -1, -1, TokenizerKind::tkLlama, PreKind::pkGpt2, false, true, true},
      {"gpt2", "llama3", -1, -1, TokenizerKind::tkGpt2, PreKind::pkLlamaBpe, true, true, false},
      {"gpt2", "llama3", -1, 0, TokenizerKind::tkGpt2, PreKind::pkLlamaBpe, false, true, false},
      {"gpt2", "falcon", -1, -1, TokenizerKind::tkGpt2, PreKind::pkLlamaBpe, false, true, false},
      {"gpt2", "qwen2", -1, -1, TokenizerKind::tkGpt2, PreKind::pkQwen2, false, false, false},
      {"gpt2", "deepseek-r1-qwen", 1, -1, TokenizerKind::tkGpt2, PreKind::pkQwen2, false, true, false},
      {"gpt2", "gpt-2", -1, 1, TokenizerKind::tkGpt2, PreKind::pkGpt2, true, false, false},
      {"gpt2", "Llama3", 0, -1, TokenizerKind::tkGpt2, PreKind::pkLlamaBpe, false, false, false},
  };
  for (const Case& c : cases) {
    auto t = tokenizerFromEntries([&](GgufWriter& w) {
      // An absent key is left out of the file altogether, since writing a default value would test
      // the explicit path instead.
      if (c.model) setKV(w, "tokenizer.ggml.model", gStr(c.model));
      if (c.pre) setKV(w, "tokenizer.ggml.pre", gStr(c.pre));
      if (c.addBos >= 0) setKV(w, "tokenizer.ggml.add_bos_token", gBool(c.addBos));
      if (c.ignoreMerges >= 0) setKV(w, "tokenizer.ggml.ignore_merges", gBool(c.ignoreMerges));
      someTokens(w);
    });
    SCOPED_TRACE(std::string(c.model ? c.model : "-") + " " + (c.pre ? c.pre : "-"));
    EXPECT_EQ(t->kind, c.kind);
    EXPECT_EQ(t->pre, c.wantPre);
    EXPECT_EQ(t->ignoreMerges, c.wantIgnore);
    EXPECT_EQ(t->addBos, c.wantBos);
    EXPECT_EQ(t->addSpacePrefix, c.wantSpace);
    // No row writes a bos id, and -1 is how an absent id reads, even where addBos is true.
    EXPECT_EQ(t->bos, -1);
    EXPECT_EQ(t->chatTemplate, "");
  }
}

TEST(Vocab, Refusals) {
  EXPECT_EQ(errorOf([] {
              tokenizerFromEntries([](GgufWriter& w) {
                setKV(w, "tokenizer.ggml.model", gStr("bert"));
                someTokens(w);
              });
            }),
            "modèle de tokeniseur non pris en charge : bert");
  // A missing token list and an empty one are refused with the same message.
  EXPECT_EQ(errorOf([] { tokenizerFromEntries([](GgufWriter& w) { setKV(w, "general.name", gStr("x")); }); }),
            "le fichier ne contient pas de vocabulaire");
  EXPECT_EQ(
      errorOf([] { tokenizerFromEntries([](GgufWriter& w) { setKV(w, "tokenizer.ggml.tokens", gArrStr({})); }); }),
      "le fichier ne contient pas de vocabulaire");
  // Both refusals apply here, an unsupported model and no tokens, so the test requires a
  // ValueError without fixing which message wins.
  try {
    tokenizerFromEntries([](GgufWriter& w) { setKV(w, "tokenizer.ggml.model", gStr("bert")); });
    FAIL();
  } catch (const varno::ValueError&) {
  }
}

TEST(Vocab, TypesScoresAndPadding) {
  auto t = tokenizerFromEntries([](GgufWriter& w) {
    setKV(w, "tokenizer.ggml.model", gStr("llama"));
    setKV(w, "tokenizer.ggml.tokens", gArrStr({"a", "b", "c", "d", "e"}));
    setKV(w, "tokenizer.ggml.token_type", gArrI32({-1, 7, 3, 6}));
    setKV(w, "tokenizer.ggml.scores", gArrF32({-1.5f}));
  });
  // Types outside the known range (-1 and 7) become 1, the normal type, and so does the missing
  // fifth entry; 3 and 6 are kept. Scores that the file lacks are filled with 0.
  EXPECT_EQ(t->types, (std::vector<uint8_t>{1, 1, 3, 6, 1}));
  EXPECT_EQ(t->scores, (std::vector<float>{-1.5f, 0, 0, 0, 0}));
  // Types beyond the token list belong to no token and are dropped.
  auto extra = tokenizerFromEntries([](GgufWriter& w) {
    setKV(w, "tokenizer.ggml.tokens", gArrStr({"a"}));
    setKV(w, "tokenizer.ggml.token_type", gArrI32({1, 3, 3}));
  });
  EXPECT_EQ(extra->types.size(), 1u);
  // Id 1 is one past the single token; had the surplus types been kept, it would count as special.
  EXPECT_FALSE(isSpecial(*extra, 1));
  EXPECT_TRUE(extra->specials.empty());
}

TEST(Vocab, DerivedTables) {
  std::vector<std::string> tokens(12, "");
  tokens[0] = "x";
  tokens[1] = "x";  // duplicate text: the lower id wins
  tokens[2] = "ab";
  tokens[3] = "<|im_end|>";
  tokens[4] = "<|a|>";
  tokens[5] = "<|b|>";
  tokens[6] = "";  // special type, empty text: not listed
  tokens[7] = "</s>";
  tokens[8] = "\xC4\xA0";  // byte 32 in the alphabet
  tokens[9] = "<|x|>";
  tokens[10] = "<unk>";
  tokens[11] = "<eos>";
  std::vector<uint8_t> types = {1, 4, 1, 3, 3, 4, 3, 1, 1, 4, 2, 1};
  auto t = newBpeTokenizer(tokens, {"a b", "b c", "a b"}, types, PreKind::pkGpt2);
  // Id 1 shares the text "x" but keeps its own type 4, so it still appears among the specials
  // below although the lookup by text gives 0.
  EXPECT_EQ(tokenId(*t, "x"), 0);
  EXPECT_EQ(t->types[1], 4);
  EXPECT_EQ(tokenId(*t, "nope"), -1);
  EXPECT_EQ(tokenId(*t, ""), 6);
  // Merges settle duplicates the other way round from tokens: "a b" stands at ranks 0 and 2, and
  // the later rank stays.
  EXPECT_EQ(t->mergeRank.at("a b"), 2);
  // Types 2, 3 and 4 count as special. The order is by text length, longest first, then by id:
  // "<|im_end|>" has 10 bytes, ids 4, 5, 9 and 10 have 5 each, and "x" has 1.
  EXPECT_EQ(t->specials, (std::vector<int64_t>{3, 4, 5, 9, 10, 1}));
  EXPECT_EQ(t->byteToken[32], 8);
  EXPECT_EQ(t->byteToken[65], -1);
  // "</s>" and "<eos>" are normal here: not an end of generation unless eos.
  EXPECT_EQ(t->eogIds, (std::unordered_set<int64_t>{3}));
  // Setting eos does not touch the derived tables; rebuild must follow for eogIds to take it in.
  t->eos = 7;
  rebuild(*t);
  EXPECT_EQ(t->eogIds, (std::unordered_set<int64_t>{3, 7}));
  t->eos = 11;
  rebuild(*t);  // never emptied
  EXPECT_EQ(t->eogIds, (std::unordered_set<int64_t>{3, 7, 11}));
  for (int64_t id : {-1, 12, 1000}) EXPECT_FALSE(isSpecial(*t, id));
  EXPECT_TRUE(isSpecial(*t, 10));
  EXPECT_EQ(vocabSize(*t), 12);
}

TEST(Vocab, SpmByteTokens) {
  // Byte tokens are found by their "<0xNN>" text: 0x0A is byte 10 and 0x41 is byte 65. The
  // lower-case spelling at id 3 does not displace id 1, and type 6 does not make a token special.
  auto t = varno::llm::test::spmTokenizer({"<unk>", "<0x0A>", "<0x41>", "<0x0a>"}, {}, {2, 6, 6, 6});
  EXPECT_EQ(t->byteToken[10], 1);
  EXPECT_EQ(t->byteToken[65], 2);
  EXPECT_EQ(t->byteToken[66], -1);
  EXPECT_EQ(t->specials, (std::vector<int64_t>{0}));
}

TEST(Vocab, NamesOfKinds) {
  EXPECT_EQ(tokenizerKindName(TokenizerKind::tkGpt2), "gpt2");
  EXPECT_EQ(tokenizerKindName(TokenizerKind::tkLlama), "llama");
  // A value outside the enumerators gives an empty name instead of failing.
  EXPECT_EQ(tokenizerKindName(TokenizerKind(7)), "");
  EXPECT_EQ(preKindName(PreKind::pkLlamaBpe), "llama-bpe");
  EXPECT_EQ(preKindName(PreKind::pkQwen2), "qwen2");
  EXPECT_EQ(preKindName(PreKind::pkGpt2), "gpt2");
  EXPECT_EQ(preKindName(PreKind(3)), "");
}

// Makes a full round trip through a real file, so derived tables in the result come from the
// reader and not from t.
TokenizerRef reread(const Tokenizer& t) {
  return tokenizerFromEntries([&](GgufWriter& w) { writeToGguf(t, w); });
}

TEST(Vocab, WriteAndReadBack) {
  auto t = newBpeTokenizer({"a", "b", "ab", "<|im_end|>"}, {"a b"}, {1, 1, 1, 3}, PreKind::pkQwen2);
  t->eos = 3;
  t->chatTemplate = "{{ x }}";
  rebuild(*t);
  auto w = newGgufWriter();
  writeToGguf(*t, *w);
  std::vector<std::string> keys;
  for (const auto& [k, v] : w->metadata) keys.push_back(k);
  // The list is exact, order included. It has no bos id because -1 means none and is not written,
  // whereas add_bos_token is written even when false.
  EXPECT_EQ(keys, (std::vector<std::string>{"tokenizer.ggml.model", "tokenizer.ggml.pre", "tokenizer.ggml.tokens",
                                            "tokenizer.ggml.token_type", "tokenizer.ggml.merges",
                                            "tokenizer.ggml.eos_token_id", "tokenizer.ggml.add_bos_token",
                                            "tokenizer.ggml.add_space_prefix", "tokenizer.chat_template"}));
  auto back = reread(*t);
  EXPECT_EQ(back->kind, t->kind);
  EXPECT_EQ(back->pre, t->pre);
  EXPECT_EQ(back->tokens, t->tokens);
  EXPECT_EQ(back->types, t->types);
  EXPECT_EQ(back->merges, t->merges);
  EXPECT_EQ(back->bos, -1);
  EXPECT_EQ(back->eos, 3);
  EXPECT_EQ(back->addBos, false);
  EXPECT_EQ(back->chatTemplate, "{{ x }}");
  EXPECT_EQ(back->eogIds, t->eogIds);

  // A SentencePiece tokenizer: scores, no pre-tokenizer name, no merges.
  auto s = varno::llm::test::spmTokenizer({"<unk>", "<s>", "</s>", "\xE2\x96\x81"}, {0, 0, 0, -2.5f}, {2, 3, 3, 1});
  s->bos = 1;
  s->eos = 2;
  // Id 0 is a valid id and must be written; a writer that tested for non-zero would lose it.
  s->unk = 0;
  rebuild(*s);
  auto ws = newGgufWriter();
  writeToGguf(*s, *ws);
  EXPECT_FALSE(ws->metadata.contains("tokenizer.ggml.pre"));
  EXPECT_FALSE(ws->metadata.contains("tokenizer.ggml.merges"));
  EXPECT_FALSE(ws->metadata.contains("tokenizer.ggml.ignore_merges"));
  // This line and the next look at w, the byte-level file from the first half, not at ws.
  EXPECT_FALSE(w->metadata.contains("tokenizer.ggml.scores"));
  EXPECT_FALSE(w->metadata.contains("tokenizer.ggml.ignore_merges"));
  auto sb = reread(*s);
  EXPECT_EQ(sb->scores, s->scores);
  EXPECT_EQ(sb->tokens, s->tokens);
  EXPECT_EQ(sb->bos, 1);
  EXPECT_EQ(sb->unk, 0);
  EXPECT_TRUE(sb->addBos);
  EXPECT_TRUE(sb->addSpacePrefix);
  EXPECT_EQ(sb->specials, s->specials);
}

// A flag that the pre-tokenizer name would not give is written, and only
// then: a trained llama-bpe tokenizer without ignore-merges reloads as it was.
// Bytes and specials only: the merges key is still written (empty), which
// llama.cpp needs to load a BPE vocabulary.
TEST(Vocab, ByteLevelWithoutMergesWritesTheKey) {
  auto t = newBpeTokenizer({"a", "b", "<|eos|>"}, {}, {1, 1, 3}, PreKind::pkLlamaBpe);
  auto w = newGgufWriter();
  writeToGguf(*t, *w);
  const GgufValueRef* merges = w->metadata.find("tokenizer.ggml.merges");
  // find gives a null pointer for an absent key, so the test has to stop here before the
  // dereference below.
  ASSERT_NE(merges, nullptr);
  EXPECT_TRUE((*merges)->arr.empty());
  EXPECT_TRUE(reread(*t)->merges.empty());
}

TEST(Vocab, IgnoreMergesSurvivesTheFile) {
  struct Case {
    PreKind pre;
    bool flag;
    bool written;
  };
  // The key is expected exactly when the flag differs from what the written name implies: true for
  // pkLlamaBpe, false for the other two.
  for (const Case& c : {Case{PreKind::pkLlamaBpe, false, true}, Case{PreKind::pkLlamaBpe, true, false},
                        Case{PreKind::pkQwen2, true, true}, Case{PreKind::pkGpt2, false, false}}) {
    auto t = newBpeTokenizer({"a", "b"}, {"a b"}, {}, c.pre);
    // Set after construction, so the row decides the flag whatever newBpeTokenizer chose for this
    // PreKind.
    t->ignoreMerges = c.flag;
    auto w = newGgufWriter();
    writeToGguf(*t, *w);
    EXPECT_EQ(w->metadata.contains("tokenizer.ggml.ignore_merges"), c.written);
    auto back = reread(*t);
    EXPECT_EQ(back->ignoreMerges, c.flag);
    EXPECT_EQ(back->pre, c.pre);
  }
}

}  // namespace
