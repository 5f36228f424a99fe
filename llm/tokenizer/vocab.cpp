// Reading, deriving and writing a vocabulary; the byte-level alphabet.
#include "llm/tokenizer/vocab.h"

#include <algorithm>
#include <cstdio>

#include "base/errors.h"
#include "base/text.h"

namespace varno::llm {

namespace {

// Handles up to three bytes, so cp must be below 0x10000; the alphabet stops far short of that.
std::string utf8Of(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

// Builds both directions of the mapping between bytes and printable characters, so that any byte
// string can be written as readable text and turned back.
ByteAlphabet makeAlphabet() {
  ByteAlphabet a;
  // -1 marks a code point that stands for no byte; this is why the entries are signed and wider
  // than a byte.
  a.codePointToByte.fill(-1);
  // Printable bytes stand for themselves; the 68 others (controls, space,
  // DEL, the C1 range, no-break space and soft hyphen) take U+0100 onward
  // in ascending byte order.
  uint32_t next = 256;
  for (int b = 0; b < 256; ++b) {
    const bool self = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174);
    // The space, byte 32, follows 32 other replaced bytes and becomes 256 + 32 = U+0120. Byte 173
    // is the last one replaced and becomes U+0143. Changing the order would break the match with
    // existing vocabularies.
    const uint32_t cp = self ? uint32_t(b) : next++;
    a.byteToCodePoint[b] = cp;
    a.byteToText[b] = utf8Of(cp);
    a.codePointToByte[cp] = int16_t(b);
  }
  return a;
}

// Texts that end a turn or a document in common model families. rebuild looks each one up in the
// vocabulary.
const char* const kEogTexts[] = {"<|eot_id|>",    "<|eom_id|>", "<|im_end|>",      "<|end|>", "<end_of_turn>",
                                 "<|endoftext|>", "</s>",       "<|end_of_text|>", "<eos>"};

}  // namespace

const ByteAlphabet& byteAlphabet() {
  // Built on the first call and shared from then on; C++ guarantees that concurrent first calls
  // build it once.
  static const ByteAlphabet alphabet = makeAlphabet();
  return alphabet;
}

std::string tokenizerKindName(TokenizerKind k) {
  switch (k) {
    case TokenizerKind::tkGpt2: return "gpt2";
    case TokenizerKind::tkLlama: return "llama";
  }
  return "";
}

std::string preKindName(PreKind p) {
  switch (p) {
    case PreKind::pkLlamaBpe: return "llama-bpe";
    case PreKind::pkQwen2: return "qwen2";
    case PreKind::pkGpt2: return "gpt2";
  }
  return "";
}

// Sets both outputs in every branch, so callers need not initialise them. An unrecognised name
// gets the llama-bpe rules but without the whole-word shortcut of ignoreMerges.
void preKindOfName(const std::string& name, PreKind& pre, bool& ignoreMerges) {
  if (name == "llama-bpe" || name == "llama3" || name == "smaug-bpe" || name == "dbrx" || name == "tekken") {
    pre = PreKind::pkLlamaBpe;
    ignoreMerges = true;
  } else if (name == "qwen2" || name == "qwen35" || name == "deepseek-r1-qwen") {
    pre = PreKind::pkQwen2;
    ignoreMerges = false;
  } else if (name == "gpt2" || name == "gpt-2" || name == "default") {
    pre = PreKind::pkGpt2;
    ignoreMerges = false;
  } else {
    pre = PreKind::pkLlamaBpe;
    ignoreMerges = false;
  }
}

TokenizerRef tokenizerFromGguf(const GgufFile& g) {
  auto t = std::make_shared<Tokenizer>();
  // A file without this key is read as byte-level BPE.
  const std::string model = getStr(g, "tokenizer.ggml.model", "gpt2");
  if (model == "gpt2") {
    t->kind = TokenizerKind::tkGpt2;
  } else if (model == "llama") {
    t->kind = TokenizerKind::tkLlama;
  } else {
    throw varno::ValueError("modèle de tokeniseur non pris en charge : " + displayableText(model));
  }
  t->tokens = getStrArray(g, "tokenizer.ggml.tokens");
  if (t->tokens.empty()) throw varno::ValueError("le fichier ne contient pas de vocabulaire");
  t->scores = getFloatArray(g, "tokenizer.ggml.scores");
  // Types beyond the token list belong to no token: they are dropped, so
  // no id outside the vocabulary can look special.
  const std::vector<int64_t> rawTypes = getIntArray(g, "tokenizer.ggml.token_type");
  const size_t nTypes = std::min(rawTypes.size(), t->tokens.size());
  t->types.reserve(t->tokens.size());
  for (size_t i = 0; i < nTypes; ++i) {
    const int64_t v = rawTypes[i];
    // Values outside 0 to 6 are treated as normal tokens, not rejected.
    t->types.push_back(v >= 0 && v <= 6 ? uint8_t(v) : uint8_t(ttNormal));
  }
  t->merges = getStrArray(g, "tokenizer.ggml.merges");
  // For all four ids, -1 means that the tokenizer has no such token; encode, the fallback and
  // writeToGguf test for it.
  t->bos = getInt(g, "tokenizer.ggml.bos_token_id", -1);
  t->eos = getInt(g, "tokenizer.ggml.eos_token_id", -1);
  t->unk = getInt(g, "tokenizer.ggml.unknown_token_id", -1);
  t->pad = getInt(g, "tokenizer.ggml.padding_token_id", -1);
  preKindOfName(getStr(g, "tokenizer.ggml.pre", "default"), t->pre, t->ignoreMerges);
  // An explicit key overrides the flag derived from the name. It must be read after preKindOfName,
  // which would overwrite it.
  if (has(g, "tokenizer.ggml.ignore_merges")) t->ignoreMerges = getBool(g, "tokenizer.ggml.ignore_merges", false);
  const bool llama = t->kind == TokenizerKind::tkLlama;
  // The default depends on kind and pre, so both must be settled by now. SentencePiece and
  // llama-bpe vocabularies ask for a start token unless the file says otherwise.
  t->addBos = getBool(g, "tokenizer.ggml.add_bos_token", llama || t->pre == PreKind::pkLlamaBpe);
  t->addSpacePrefix = getBool(g, "tokenizer.ggml.add_space_prefix", llama);
  t->chatTemplate = getStr(g, "tokenizer.chat_template", "");
  // Comes last, because the lookup maps, specials, byte tokens and end ids are all derived from
  // the fields read above.
  rebuild(*t);
  return t;
}

TokenizerRef newBpeTokenizer(const std::vector<std::string>& tokens, const std::vector<std::string>& merges,
                             const std::vector<uint8_t>& types, PreKind pre) {
  auto t = std::make_shared<Tokenizer>();
  t->kind = TokenizerKind::tkGpt2;
  t->pre = pre;
  t->tokens = tokens;
  t->merges = merges;
  t->types = types;
  // Without this call the new tokenizer would have its lists but no lookup maps, and encoding
  // would find no token.
  rebuild(*t);
  return t;
}

// Recomputes what encoding looks up from tokens, merges, types and scores. Call it after changing
// any of these, or the maps will describe the old lists.
void rebuild(Tokenizer& t) {
  const int64_t n = int64_t(t.tokens.size());
  t.tokenToId = TextIdMap();
  t.tokenToId.reserve(size_t(n));
  // If a text occurs twice, try_emplace keeps the lower id; the higher one still decodes but is
  // not found by text.
  for (int64_t id = 0; id < n; ++id) t.tokenToId.try_emplace(t.tokens[size_t(id)], id);

  t.mergeRank = TextIdMap();
  t.mergeRank.reserve(t.merges.size());
  // The position in the list is the rank, so earlier merges go first in bpeWord. For a repeated
  // rule the later position replaces the earlier one.
  for (size_t r = 0; r < t.merges.size(); ++r) t.mergeRank[t.merges[r]] = int64_t(r);

  // Missing entries are padded, which lets the code index types and scores by any id of the
  // vocabulary.
  if (t.types.size() < t.tokens.size()) t.types.resize(t.tokens.size(), ttNormal);
  if (t.scores.size() < t.tokens.size()) t.scores.resize(t.tokens.size(), 0.0f);

  t.specials.clear();
  for (int64_t id = 0; id < n; ++id) {
    // An empty text is left out because segmentsOf reads its first byte and could not move forward
    // on a match of length zero.
    if (isSpecial(t, id) && !t.tokens[size_t(id)].empty()) t.specials.push_back(id);
  }
  // Longest first, so that segmentsOf can stop at its first match; the stable sort keeps ascending
  // ids among equal lengths.
  std::stable_sort(t.specials.begin(), t.specials.end(),
                   [&](int64_t a, int64_t b) { return t.tokens[size_t(a)].size() > t.tokens[size_t(b)].size(); });

  const ByteAlphabet& alphabet = byteAlphabet();
  for (int b = 0; b < 256; ++b) {
    std::string text;
    if (t.kind == TokenizerKind::tkLlama) {
      char buf[8];
      // Two upper-case digits, so byte 10 is looked up as "<0x0A>": six characters and the
      // terminator fit in the buffer.
      std::snprintf(buf, sizeof buf, "<0x%02X>", b);
      text = buf;
    } else {
      text = alphabet.byteToText[size_t(b)];
    }
    auto it = t.tokenToId.find(text);
    // -1 sends the byte to the unknown token in appendBytesFallback.
    t.byteToken[size_t(b)] = it == t.tokenToId.end() ? -1 : it->second;
  }

  for (const char* text : kEogTexts) {
    auto it = t.tokenToId.find(std::string_view(text));
    if (it == t.tokenToId.end()) continue;
    const uint8_t type = t.types[size_t(it->second)];
    // A normal token that happens to have one of these texts does not count as an end.
    if (type == ttControl || type == ttUserDefined) t.eogIds.insert(it->second);
  }
  // The declared end token is added whatever its text or type.
  if (t.eos >= 0) t.eogIds.insert(t.eos);
}

// Uses the keys that tokenizerFromGguf reads, so that a written tokenizer can be loaded again.
// Derived maps are not stored, as rebuild makes them anew.
void writeToGguf(const Tokenizer& t, GgufWriter& w) {
  setKV(w, "tokenizer.ggml.model", gStr(tokenizerKindName(t.kind)));
  // The name written is the one preKindName gives, not the one read: a file that said "llama3" is
  // written as "llama-bpe".
  if (t.kind == TokenizerKind::tkGpt2) setKV(w, "tokenizer.ggml.pre", gStr(preKindName(t.pre)));
  setKV(w, "tokenizer.ggml.tokens", gArrStr(t.tokens));
  std::vector<int64_t> types(t.types.begin(), t.types.end());
  setKV(w, "tokenizer.ggml.token_type", gArrI32(types));
  // Scores drive only spmText, so a byte-level vocabulary is written without them.
  if (t.kind == TokenizerKind::tkLlama) setKV(w, "tokenizer.ggml.scores", gArrF32(t.scores));
  // A byte-level tokenizer always has the key, even without a merge (bytes
  // and specials only): llama.cpp refuses a BPE vocabulary without it.
  if (t.kind == TokenizerKind::tkGpt2 || !t.merges.empty()) setKV(w, "tokenizer.ggml.merges", gArrStr(t.merges));
  // Absent ids are left out, because the fields are unsigned; on reading, the missing key gives -1
  // again.
  if (t.bos >= 0) setKV(w, "tokenizer.ggml.bos_token_id", gU32(t.bos));
  if (t.eos >= 0) setKV(w, "tokenizer.ggml.eos_token_id", gU32(t.eos));
  if (t.unk >= 0) setKV(w, "tokenizer.ggml.unknown_token_id", gU32(t.unk));
  if (t.pad >= 0) setKV(w, "tokenizer.ggml.padding_token_id", gU32(t.pad));
  setKV(w, "tokenizer.ggml.add_bos_token", gBool(t.addBos));
  setKV(w, "tokenizer.ggml.add_space_prefix", gBool(t.addSpacePrefix));
  if (!t.chatTemplate.empty()) setKV(w, "tokenizer.chat_template", gStr(t.chatTemplate));
  // The flag is otherwise taken from the pre-tokenizer name when the file
  // is read back; only a flag that name would not give is written, so a
  // trained tokenizer reloads as it was and every other file keeps its
  // bytes. A SentencePiece file carries no pre name: it reads "default".
  PreKind pre;
  bool implied = false;
  preKindOfName(t.kind == TokenizerKind::tkGpt2 ? preKindName(t.pre) : "default", pre, implied);
  // A file with an unrecognised pre name loads as llama-bpe with the flag false. It is written
  // back as "llama-bpe", which implies true, so the key is written to keep the flag false.
  if (t.ignoreMerges != implied) setKV(w, "tokenizer.ggml.ignore_merges", gBool(t.ignoreMerges));
}

int64_t vocabSize(const Tokenizer& t) { return int64_t(t.tokens.size()); }

// Finds tokens of every type, control tokens included, whereas plainId in the encoder refuses
// those.
int64_t tokenId(const Tokenizer& t, std::string_view text) {
  auto it = t.tokenToId.find(text);
  return it == t.tokenToId.end() ? -1 : it->second;
}

uint8_t tokenType(const Tokenizer& t, int64_t id) {
  // Both lengths are tested because types can be shorter than tokens until rebuild has padded it.
  if (id < 0 || id >= int64_t(t.tokens.size()) || id >= int64_t(t.types.size())) return ttUndefined;
  return t.types[size_t(id)];
}

bool isSpecial(const Tokenizer& t, int64_t id) {
  const uint8_t type = tokenType(t, id);
  // User-defined tokens count as special for matching in the text, though tokenToPiece shows them
  // even when special tokens are hidden.
  return type == ttUnknown || type == ttControl || type == ttUserDefined;
}

}  // namespace varno::llm
