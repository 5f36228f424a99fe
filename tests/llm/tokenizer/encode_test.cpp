// Encoding and decoding on small vocabularies whose results can be worked
// out by hand.
#include "llm/tokenizer/encode.h"

#include <gtest/gtest.h>

#include <random>

#include "llm/tokenizer/pretokenize.h"
#include "tests/llm/tokenizer/tok_util.h"

using namespace varno::llm;
using Ids = std::vector<int64_t>;

namespace {

const std::string kSp = "\xE2\x96\x81";  // ▁

// A byte-level vocabulary: every single byte, a few merges, two specials.
TokenizerRef byteLevel(PreKind pre, bool ignoreMerges) {
  const ByteAlphabet& a = byteAlphabet();
  std::vector<std::string> tokens(a.byteToText.begin(), a.byteToText.end());  // ids 0..255 = bytes
  std::vector<uint8_t> types(256, ttNormal);
  auto add = [&](const std::string& text, uint8_t type) {
    tokens.push_back(text);
    types.push_back(type);
    return int64_t(tokens.size() - 1);
  };
  add("aa", ttNormal);                         // 256
  add("he", ttNormal);                         // 257
  add("hel", ttNormal);                        // 258
  add("hello", ttNormal);                      // 259
  add("<|im_end|>", ttControl);                // 260
  add("<|im_end|>x", ttUserDefined);           // 261
  add(a.byteToText[' '] + "hello", ttNormal);  // 262
  add("ll", ttNormal);                         // 263
  add("llo", ttNormal);                        // 264
  add("hex", ttNormal);                        // 265: whole word, no merge path
  auto t =
      newBpeTokenizer(tokens, {"a a", "h e", "he l", "l l", "ll o", "hel lo", a.byteToText[' '] + " h"}, types, pre);
  t->ignoreMerges = ignoreMerges;
  t->bos = 260;
  return t;
}

TEST(Encode, ByteLevelMerges) {
  auto t = byteLevel(PreKind::pkGpt2, false);
  // "a a": of the two equal-rank candidates in "aaa" the left one merges.
  EXPECT_EQ(encode(*t, "aaa", false, false), (Ids{256, 'a'}));
  EXPECT_EQ(encode(*t, "aaaa", false, false), (Ids{256, 256}));
  // "hello": he first, then he+l (rank 2) takes the l that "l l" wanted.
  EXPECT_EQ(encode(*t, "hello", false, false), (Ids{258, 'l', 'o'}));
  EXPECT_EQ(encode(*t, "", true, false), (Ids{260}));
  EXPECT_EQ(encode(*t, "", false, true), (Ids{}));
  // A lone 0xE9 is a truncated sequence: U+FFFD. The byte's own token
  // decodes to the raw byte.
  EXPECT_EQ(encode(*t, "\xE9", false, false), (Ids{0xEF, 0xBF, 0xBD}));
  EXPECT_EQ(decode(*t, {0xE9}, false), "\xE9");
  // ignoreMerges: a pre-token that is a whole token is that token.
  EXPECT_EQ(encode(*t, "hex", false, false), (Ids{257, 'x'}));
  auto im = byteLevel(PreKind::pkLlamaBpe, true);
  EXPECT_EQ(encode(*im, "hex", false, false), (Ids{265}));
}

TEST(Encode, SpecialTokens) {
  auto t = byteLevel(PreKind::pkGpt2, false);
  // Longest special first, found inside words; off: plain text.
  EXPECT_EQ(encode(*t, "a<|im_end|>xa<|im_end|>", false, true), (Ids{'a', 261, 'a', 260}));
  const Ids plain = encode(*t, "<|im_end|>", false, false);
  EXPECT_EQ(plain.size(), 10u);
  for (int64_t id : plain) EXPECT_LT(id, 256);
  EXPECT_EQ(decode(*t, {260, 'a'}, false), "a");
  EXPECT_EQ(decode(*t, {260, 'a'}, true), "<|im_end|>a");
  EXPECT_EQ(decode(*t, {261}, false), "<|im_end|>x");
}

// Typed text never becomes a control token, neither through the
// whole-word rule nor through the final lookup.
TEST(Encode, TypedTextIsNotControl) {
  const ByteAlphabet& a = byteAlphabet();
  std::vector<std::string> tokens(a.byteToText.begin(), a.byteToText.end());
  std::vector<uint8_t> types(256, ttNormal);
  // One pre-token of marks, reachable by merges and as a whole word.
  tokens.push_back("<<>>");
  types.push_back(ttControl);
  auto t = newBpeTokenizer(tokens, {"< <", "> >", "<< >>"}, types, PreKind::pkLlamaBpe);
  t->ignoreMerges = true;
  rebuild(*t);
  EXPECT_EQ(encode(*t, "<<>>", false, false), (Ids{'<', '<', '>', '>'}));
  EXPECT_EQ(encode(*t, "<<>>", false, true), (Ids{256}));

  // SentencePiece: "</s>" scores 0, above every piece: merging would pick it.
  auto s = varno::llm::test::spmTokenizer({"<unk>", "<s>", "</s>", "</", "s>", "<", "/", "s", ">", kSp},
                                          {0, 0, 0, -1, -1, -5, -5, -5, -5, -1}, {2, 3, 3, 1, 1, 1, 1, 1, 1, 1});
  s->addSpacePrefix = false;
  EXPECT_EQ(encode(*s, "</s>", false, false), (Ids{3, 4}));
  EXPECT_EQ(encode(*s, "</s>", false, true), (Ids{2}));
}

TokenizerRef smallSpm() {
  // 0 unk, 1 bos, 2 eos, 3..: pieces; byte tokens for 0xE2 0x82 0xAC only.
  return varno::llm::test::spmTokenizer(
      {"<unk>",   "<s>", "</s>",   kSp + "Hello", kSp + "H", "ello",  "ll",     "el",
       kSp,       "H",   "e",      "l",           "o",       "w",     "r",      "d",
       kSp + "w", "or",  "<0xE2>", "<0x82>",      "<0xAC>",  "<|x|>", "<0xZZ>", "ell"},
      {0, 0, 0, -1, -3, -4, -2, -5, -6, -9, -9, -9, -9, -9, -9, -9, -7, -6, 0, 0, 0, 0, 0, -3.5f},
      {2, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 6, 6, 6, 4, 6, 1});
}

TEST(Encode, SentencePiece) {
  auto t = smallSpm();
  t->bos = 1;
  t->eos = 2;
  EXPECT_EQ(encode(*t, "Hello", true, false), (Ids{1, 3}));
  // ▁w + or + l + d: every piece by score, no re-splitting.
  EXPECT_EQ(encode(*t, "Hello world", false, false), (Ids{3, 16, 17, 11, 15}));
  // After a special the text gets its own ▁.
  EXPECT_EQ(encode(*t, "Hello<|x|>Hello", false, true), (Ids{3, 21, 3}));
  EXPECT_EQ(encode(*t, "<|x|>", false, true), (Ids{21}));
  // An unknown three-byte character: its byte tokens in order; without a
  // byte token, unk per byte, or nothing without unk.
  EXPECT_EQ(encode(*t, "H\xE2\x82\xAC", false, false), (Ids{4, 18, 19, 20}));
  EXPECT_EQ(encode(*t, "H\xC3\xA9", false, false), (Ids{4}));
  t->unk = 0;
  EXPECT_EQ(encode(*t, "H\xC3\xA9", false, false), (Ids{4, 0, 0}));

  EXPECT_EQ(decode(*t, {3}, false), "Hello");
  EXPECT_EQ(decode(*t, {1, 3}, false), " Hello");
  EXPECT_EQ(decode(*t, {3, 3}, false), "Hello Hello");
  EXPECT_EQ(decode(*t, {18, 19, 20}, false), "\xE2\x82\xAC");
  EXPECT_EQ(decode(*t, {1, 3, 2}, true), "<s> Hello</s>");
  EXPECT_EQ(tokenToPiece(*t, 22, false), "<0xZZ>");  // not hexadecimal: ordinary
  EXPECT_EQ(tokenToPiece(*t, 21, false), "<|x|>");
  for (int64_t id : {int64_t(-1), vocabSize(*t), int64_t(1) << 40}) EXPECT_EQ(tokenToPiece(*t, id, true), "");
  // Only position 0 loses its space, even when its piece is empty.
  EXPECT_EQ(decode(*t, {-5, 3, 99}, false), " Hello");
}

// Malformed UTF-8 is cut by the lead byte alone and kept raw.
TEST(Encode, SentencePieceRawBytes) {
  auto t = smallSpm();
  t->addSpacePrefix = false;
  EXPECT_EQ(encode(*t, "\xE2\x82", false, false), (Ids{18, 19}));
  // E2 announces three bytes: "\xE2H" is one symbol; H has no byte token.
  EXPECT_EQ(encode(*t,
                   "\xE2"
                   "H",
                   false, false),
            (Ids{18}));
}

// Text round-trips through byte-level BPE: any well-formed UTF-8, also
// with control bytes and code points of every length. Malformed input does
// not: the pre-tokenizer reads it leniently (a stray 0xE9 becomes U+FFFD),
// but it still encodes without error to ids that all decode.
TEST(Encode, ByteLevelRoundTrip) {
  auto t = byteLevel(PreKind::pkLlamaBpe, true);
  std::mt19937 rng(7);
  const uint32_t pool[] = {'a', 'h', 'e', 'l', ' ', '\n', '\t', 0, 0x7F, 0xA0, 0xE9, 0x2581, 0x3000, 0xFFFD, 0x1F600};
  for (int round = 0; round < 2000; ++round) {
    std::string s, junk(size_t(rng() % 40), '\0');
    for (size_t k = rng() % 30; k > 0; --k) {
      const uint32_t cp = rng() % 3 ? pool[rng() % std::size(pool)] : 1 + rng() % 0x10FFFF;
      appendCodePoint(s, cp >= 0xD800 && cp < 0xE000 ? 'x' : cp);
    }
    for (char& c : junk) c = char(rng());
    for (PreKind pre : {PreKind::pkLlamaBpe, PreKind::pkQwen2, PreKind::pkGpt2}) {
      t->pre = pre;
      EXPECT_EQ(decode(*t, encode(*t, s, false, true), true), s);
      for (int64_t id : encode(*t, junk, true, true)) EXPECT_TRUE(id >= 0 && id < vocabSize(*t));
    }
  }
}

TEST(Encode, ByteSpelling) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  EXPECT_EQ(byteDecode(byteEncode(all)), all);
  EXPECT_EQ(byteEncode(" \n"), "\xC4\xA0\xC4\x8A");
  EXPECT_EQ(byteDecode("\xE2\x82\xAC"), "\xE2\x82\xAC");  // not in the alphabet: kept
}

}  // namespace
