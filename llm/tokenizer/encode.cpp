// Encoding and decoding.
//
// Symbols being merged are contiguous byte spans of the word (a merge keeps
// the left symbol and widens it over the right one), so a symbol is its
// start and length, and a queued pair is stale exactly when the two live
// symbols' lengths no longer add up to what they were when it was queued.
#include "llm/tokenizer/encode.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cmath>

#include "llm/tokenizer/pretokenize.h"

namespace varno::llm {

namespace {

// One node of a doubly linked list stored in a vector, with -1 for no neighbour. Merged-away nodes
// stay in place with alive false, so the indices held by queued pairs keep their meaning.
struct MergeSymbol {
  size_t start = 0;
  size_t len = 0;
  int64_t prev = -1;
  int64_t next = -1;
  bool alive = true;
};

struct BpeCandidate {
  int64_t left, right, rank;
  size_t size;  // byte length of the two texts joined
};
// std heaps pop the greatest: "a after b" makes the first entry greatest.
struct BpeAfter {
  // The lowest rank comes out first, and between equal ranks the leftmost pair, so the merge order
  // is fully determined.
  bool operator()(const BpeCandidate& a, const BpeCandidate& b) const {
    return a.rank != b.rank ? a.rank > b.rank : a.left > b.left;
  }
};

// A queued pair for spmText. Its score is that of the token the two texts form together, where
// bpeWord uses the rank of a merge rule.
struct SpmBigram {
  int64_t left, right;
  float score;
  size_t size;
};
struct SpmAfter {
  // The highest score comes out first, and equal scores go to the leftmost pair.
  bool operator()(const SpmBigram& a, const SpmBigram& b) const {
    if (a.score < b.score) return true;
    if (a.score > b.score) return false;
    if (a.score == b.score) return a.left > b.left;
    return false;  // NaN: neither before nor after
  }
};

// A special segment carries its id and an empty text; a plain one carries -1 and a view into the
// caller's text, which must outlive it.
struct EncodeSegment {
  bool special = false;
  int64_t id = -1;
  std::string_view text;
};

// The id of a text that a plain segment may produce: control tokens only
// come from special matching.
int64_t plainId(const Tokenizer& t, std::string_view text) {
  auto it = t.tokenToId.find(text);
  if (it == t.tokenToId.end()) return -1;
  if (tokenType(t, it->second) == ttControl) return -1;
  return it->second;
}

// Three symbols get prev -1, 0, 1 and next 1, 2, -1.
void linkSymbols(std::vector<MergeSymbol>& syms) {
  for (size_t k = 0; k < syms.size(); ++k) {
    syms[k].prev = int64_t(k) - 1;
    syms[k].next = k + 1 < syms.size() ? int64_t(k + 1) : -1;
  }
}

// The right symbol must directly follow the left one, since only lengths are added. Symbol 0 has
// no left neighbour and so is never absorbed, which is why the output walks can start at index 0.
void mergeInto(std::vector<MergeSymbol>& syms, int64_t left, int64_t right) {
  MergeSymbol& l = syms[size_t(left)];
  MergeSymbol& r = syms[size_t(right)];
  l.len += r.len;
  r.alive = false;
  l.next = r.next;
  if (l.next >= 0) syms[size_t(l.next)].prev = left;
}

void appendBytesFallback(const Tokenizer& t, std::string_view bytes, std::vector<int64_t>& out) {
  for (unsigned char b : bytes) {
    // A byte with neither a byte token nor an unknown token to stand for it adds nothing to the
    // output.
    if (t.byteToken[b] >= 0) {
      out.push_back(t.byteToken[b]);
    } else if (t.unk >= 0) {
      out.push_back(t.unk);
    }
  }
}

// Scans for special texts and emits the plain stretches between them. With "</s>" special,
// "ab</s>c" gives plain "ab", the id, then plain "c": the hit is at pos 2 with pending 0, and both
// move to 6.
std::vector<EncodeSegment> segmentsOf(const Tokenizer& t, std::string_view text, bool parseSpecial) {
  std::vector<EncodeSegment> segs;
  if (!parseSpecial || t.specials.empty()) {
    segs.push_back({false, -1, text});
    return segs;
  }
  // A filter on the first byte spares most positions the walk over the whole list. Taking byte 0
  // needs non-empty texts, which rebuild ensures when it fills specials.
  std::bitset<256> firstBytes;
  for (int64_t id : t.specials) firstBytes.set(uint8_t(t.tokens[size_t(id)][0]));
  size_t pending = 0, pos = 0;
  while (pos < text.size()) {
    int64_t hit = -1;
    if (firstBytes.test(uint8_t(text[pos]))) {
      // The first match wins, and rebuild sorts specials longest first. If both "<a>" and "<a>b"
      // are special, the text "<a>b" therefore gives the longer one.
      for (int64_t id : t.specials) {
        const std::string& s = t.tokens[size_t(id)];
        if (s[0] == text[pos] && text.compare(pos, s.size(), s) == 0) {
          hit = id;
          break;
        }
      }
    }
    if (hit < 0) {
      ++pos;
      continue;
    }
    // When two specials touch, pos equals pending and no empty plain segment is made.
    if (pos > pending) segs.push_back({false, -1, text.substr(pending, pos - pending)});
    segs.push_back({true, hit, {}});
    pos += t.tokens[size_t(hit)].size();
    pending = pos;
  }
  if (text.size() > pending) segs.push_back({false, -1, text.substr(pending)});
  return segs;
}

}  // namespace

std::string byteEncode(std::string_view bytes) {
  const ByteAlphabet& a = byteAlphabet();
  std::string out;
  // Each byte's text is one or two bytes long, as the alphabet stays below U+0800, so this
  // reservation is enough.
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) out += a.byteToText[b];
  return out;
}

std::string byteDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const uint32_t cp = nextCodePoint(text, pos);
    const int b = textToByte(cp);
    if (b >= 0) {
      out += char(b);
    } else {
      // A code point outside the alphabet is copied through unchanged, so tokens holding ordinary
      // text still decode.
      appendCodePoint(out, cp);
    }
  }
  return out;
}

// Expects a word already passed through byteEncode, so that one code point stands for one original
// byte. Merges run from the lowest rank up until no queued pair is left, then each surviving
// symbol is turned into ids.
void bpeWord(const Tokenizer& t, std::string_view word, std::vector<int64_t>& out) {
  // A word that is itself a token is taken whole here, even if the merges would have led to other
  // pieces. A word without a token goes on to the normal merging.
  if (t.ignoreMerges) {
    const int64_t id = plainId(t, word);
    if (id >= 0) {
      out.push_back(id);
      return;
    }
  }
  std::vector<MergeSymbol> syms;
  syms.reserve(word.size());
  for (size_t pos = 0; pos < word.size();) {
    const size_t start = pos;
    nextCodePoint(word, pos);
    syms.push_back({start, pos - start});
  }
  linkSymbols(syms);

  std::vector<BpeCandidate> queue;
  std::string rule;
  auto tryAdd = [&](int64_t left, int64_t right) {
    if (left < 0 || right < 0) return;
    const MergeSymbol& l = syms[size_t(left)];
    const MergeSymbol& r = syms[size_t(right)];
    // The key has the form of a merges entry, "left right". byteEncode maps the space byte to
    // another character, so the separator cannot be confused with the word's own text.
    rule.assign(word.substr(l.start, l.len));
    rule += ' ';
    rule.append(word.substr(r.start, r.len));
    auto it = t.mergeRank.find(rule);
    if (it == t.mergeRank.end()) return;
    queue.push_back({left, right, it->second, l.len + r.len});
    std::push_heap(queue.begin(), queue.end(), BpeAfter{});
  };
  for (size_t k = 1; k < syms.size(); ++k) tryAdd(int64_t(k) - 1, int64_t(k));

  while (!queue.empty()) {
    std::pop_heap(queue.begin(), queue.end(), BpeAfter{});
    const BpeCandidate c = queue.back();
    queue.pop_back();
    const MergeSymbol& l = syms[size_t(c.left)];
    const MergeSymbol& r = syms[size_t(c.right)];
    // Take a, b, c with (a,b) and (b,c) queued at size 2. If (b,c) merges first, b grows to length
    // 2, so (a,b) now adds up to 3 and is dropped; the pair of a with "bc" was queued anew if a
    // rule exists for it.
    if (!l.alive || !r.alive || l.len + r.len != c.size) continue;
    mergeInto(syms, c.left, c.right);
    // Only the two pairs touching the widened symbol are new; all other neighbours are unchanged.
    tryAdd(syms[size_t(c.left)].prev, c.left);
    tryAdd(c.left, syms[size_t(c.left)].next);
  }

  for (int64_t k = syms.empty() ? -1 : 0; k >= 0; k = syms[size_t(k)].next) {
    const std::string_view text = word.substr(syms[size_t(k)].start, syms[size_t(k)].len);
    const int64_t id = plainId(t, text);
    if (id >= 0) {
      out.push_back(id);
    } else {
      // byteToken is indexed by raw byte, so the symbol must leave the byte alphabet before the
      // fallback.
      appendBytesFallback(t, byteDecode(text), out);
    }
  }
}

// Works on text whose spaces encode has already replaced. Unlike bpeWord it needs no merge list:
// two neighbours may join whenever their joined text is a token that plainId accepts.
void spmText(const Tokenizer& t, std::string_view text, std::vector<int64_t>& out) {
  std::vector<MergeSymbol> syms;
  syms.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const auto b = uint8_t(text[pos]);
    // The lead byte alone sets the length and continuation bytes are not checked; a stray
    // continuation byte becomes a symbol of its own.
    size_t len = b < 0x80             ? 1
                 : (b & 0xE0) == 0xC0 ? 2
                 : (b & 0xF0) == 0xE0 ? 3
                 : (b & 0xF8) == 0xF0 ? 4
                 : (b & 0xFC) == 0xF8 ? 5
                 : (b & 0xFE) == 0xFC ? 6
                                      : 1;
    // A sequence cut off by the end of the text takes what is left, so no span runs past the end.
    len = std::min(len, text.size() - pos);
    syms.push_back({pos, len});
    pos += len;
  }
  linkSymbols(syms);

  std::vector<SpmBigram> queue;
  auto tryAdd = [&](int64_t left, int64_t right) {
    if (left < 0 || right < 0) return;
    const MergeSymbol& l = syms[size_t(left)];
    const MergeSymbol& r = syms[size_t(right)];
    // The symbols are neighbours: their joined text is one span.
    const int64_t id = plainId(t, text.substr(l.start, l.len + r.len));
    if (id < 0) return;
    // rebuild pads scores to the vocabulary's size, which keeps this index in range.
    queue.push_back({left, right, t.scores[size_t(id)], l.len + r.len});
    std::push_heap(queue.begin(), queue.end(), SpmAfter{});
  };
  for (size_t k = 1; k < syms.size(); ++k) tryAdd(int64_t(k) - 1, int64_t(k));

  while (!queue.empty()) {
    std::pop_heap(queue.begin(), queue.end(), SpmAfter{});
    const SpmBigram b = queue.back();
    queue.pop_back();
    const MergeSymbol& l = syms[size_t(b.left)];
    const MergeSymbol& r = syms[size_t(b.right)];
    if (!l.alive || !r.alive || l.len + r.len != b.size) continue;
    mergeInto(syms, b.left, b.right);
    tryAdd(syms[size_t(b.left)].prev, b.left);
    tryAdd(b.left, syms[size_t(b.left)].next);
  }

  for (int64_t k = syms.empty() ? -1 : 0; k >= 0; k = syms[size_t(k)].next) {
    const std::string_view piece = text.substr(syms[size_t(k)].start, syms[size_t(k)].len);
    const int64_t id = plainId(t, piece);
    if (id >= 0) {
      out.push_back(id);
    } else {
      // No byteDecode here, unlike bpeWord: the symbols already hold the raw bytes.
      appendBytesFallback(t, piece, out);
    }
  }
}

std::vector<int64_t> encode(const Tokenizer& t, std::string_view text, bool addBos, bool parseSpecial) {
  std::vector<int64_t> out;
  // A tokenizer without a start token ignores the request.
  if (addBos && t.bos >= 0) out.push_back(t.bos);
  bool first = true;
  std::string buf;
  for (const EncodeSegment& seg : segmentsOf(t, text, parseSpecial)) {
    if (seg.special) {
      out.push_back(seg.id);
      // Text that follows a special token counts as a new beginning and gets the space prefix
      // again.
      first = true;
      continue;
    }
    if (seg.text.empty()) continue;
    if (t.kind == TokenizerKind::tkLlama) {
      buf.clear();
      // These three bytes are U+2581, the visible mark SentencePiece uses for a space. With the
      // prefix on, "a b" reaches spmText as mark, a, mark, b.
      if (first && t.addSpacePrefix) buf += "\xE2\x96\x81";
      for (char c : seg.text) {
        if (c == ' ') {
          buf += "\xE2\x96\x81";
        } else {
          buf += c;
        }
      }
      spmText(t, buf, out);
    } else {
      // The cut must come before byteEncode: the scanner needs the real characters, and an encoded
      // space is U+0120, which is a letter.
      for (const std::string& word : preTokenize(seg.text, t.pre)) bpeWord(t, byteEncode(word), out);
    }
    first = false;
  }
  return out;
}

std::string tokenToPiece(const Tokenizer& t, int64_t id, bool showSpecial) {
  if (id < 0 || id >= vocabSize(t)) return "";
  const std::string& text = t.tokens[size_t(id)];
  const uint8_t type = tokenType(t, id);
  if (type == ttUnknown || type == ttControl) return showSpecial ? text : "";
  if (type == ttUserDefined) return text;
  if (t.kind == TokenizerKind::tkLlama) {
    // A byte token such as "<0x0A>" gives the single byte 10. Both digits are checked first
    // because std::stoi throws when it finds no number.
    if (type == ttByte && text.size() == 6 && text.compare(0, 3, "<0x") == 0 && std::isxdigit(uint8_t(text[3])) &&
        std::isxdigit(uint8_t(text[4]))) {
      return std::string(1, char(std::stoi(text.substr(3, 2), nullptr, 16)));
    }
    // A byte token whose digits are not hexadecimal is an ordinary token.
    std::string piece;
    piece.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
      if (text.compare(k, 3, "\xE2\x96\x81") == 0) {
        piece += ' ';
        // Two here and one from the loop skip the mark's three bytes.
        k += 2;
      } else {
        piece += text[k];
      }
    }
    return piece;
  }
  return byteDecode(text);
}

std::string decode(const Tokenizer& t, const std::vector<int64_t>& ids, bool showSpecial) {
  std::string out;
  for (size_t k = 0; k < ids.size(); ++k) {
    std::string piece = tokenToPiece(t, ids[k], showSpecial);
    // Undoes the prefix added by encode, so "a" does not come back as " a". Only the first id's
    // piece is touched, and it loses one space at most.
    if (k == 0 && t.kind == TokenizerKind::tkLlama && t.addSpacePrefix && !piece.empty() && piece[0] == ' ') {
      piece.erase(0, 1);
    }
    out += piece;
  }
  return out;
}

}  // namespace varno::llm
