// A model's vocabulary and everything derived from it: token texts, scores
// and types, BPE merge rules, lookup tables, the special tokens matched whole
// in text, the end-of-generation ids, and the byte-level alphabet that spells
// every byte with a printable character.
//
// Invariants: once `rebuild` has run, the derived fields (`tokenToId`,
// `mergeRank`, `specials`, `byteToken`, the additions to `eogIds`) agree with
// the lists, `types` and `scores` are at least as long as `tokens`, every id
// in `specials` and `byteToken` is a valid index of `tokens`. The special ids
// `bos`, `eos`, `unk`, `pad` are kept as read and may lie outside the
// vocabulary: every reader of `tokens[id]` checks the id first. A tokenizer
// is only read after `rebuild`, so threads may share it freely.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "llm/gguf/reader.h"
#include "llm/gguf/writer.h"

namespace varno::llm {

enum class TokenizerKind : uint8_t { tkGpt2 = 0, tkLlama = 1 };
enum class PreKind : uint8_t { pkLlamaBpe = 0, pkQwen2 = 1, pkGpt2 = 2 };

// Token types, the GGUF numbering.
enum TokenType : uint8_t {
  ttUndefined = 0,
  ttNormal = 1,
  ttUnknown = 2,
  ttControl = 3,
  ttUserDefined = 4,
  ttUnused = 5,
  ttByte = 6,
};

// Hash of strings that also looks up string_views, so lookups on the hot
// path of encoding build no temporary string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TextIdMap = std::unordered_map<std::string, int64_t, TextHash, std::equal_to<>>;

struct Tokenizer {
  TokenizerKind kind = TokenizerKind::tkGpt2;
  PreKind pre = PreKind::pkGpt2;
  std::vector<std::string> tokens;
  std::vector<float> scores;
  std::vector<uint8_t> types;
  std::vector<std::string> merges;
  TextIdMap tokenToId;
  TextIdMap mergeRank;
  std::vector<int64_t> specials;
  int64_t bos = -1, eos = -1, unk = -1, pad = -1;
  std::unordered_set<int64_t> eogIds;
  bool addBos = false;
  bool addSpacePrefix = false;
  bool ignoreMerges = false;
  std::string chatTemplate;
  std::array<int64_t, 256> byteToken{};
};
using TokenizerRef = std::shared_ptr<Tokenizer>;

// ValueError "modèle de tokeniseur non pris en charge : <model>" or
// "le fichier ne contient pas de vocabulaire".
TokenizerRef tokenizerFromGguf(const GgufFile& g);
TokenizerRef newBpeTokenizer(const std::vector<std::string>& tokens, const std::vector<std::string>& merges,
                             const std::vector<uint8_t>& types, PreKind pre);
void rebuild(Tokenizer& t);
void writeToGguf(const Tokenizer& t, GgufWriter& w);

int64_t vocabSize(const Tokenizer& t);
int64_t tokenId(const Tokenizer& t, std::string_view text);
bool isSpecial(const Tokenizer& t, int64_t id);
// The type of a valid id, ttUndefined for any other.
uint8_t tokenType(const Tokenizer& t, int64_t id);

std::string tokenizerKindName(TokenizerKind k);
std::string preKindName(PreKind p);
// The pre-tokenizer of a tokenizer.ggml.pre name and the ignore-merges flag
// that name implies.
void preKindOfName(const std::string& name, PreKind& pre, bool& ignoreMerges);

// The byte-level alphabet, built once (thread-safe) on first use.
struct ByteAlphabet {
  std::array<std::string, 256> byteToText;
  std::array<uint32_t, 256> byteToCodePoint{};
  // Code point to byte for the 324 code points below U+0144 that the
  // alphabet uses; -1 elsewhere. Every code point of the alphabet is below
  // U+0144, so this array is the whole inverse map.
  std::array<int16_t, 324> codePointToByte{};
};
const ByteAlphabet& byteAlphabet();
// The byte a code point stands for, -1 when it stands for none.
inline int textToByte(uint32_t cp) { return cp < 324 ? byteAlphabet().codePointToByte[cp] : -1; }

}  // namespace varno::llm
