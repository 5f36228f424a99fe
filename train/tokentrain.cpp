// BPE tokenizer training; see tokentrain.h.
//
// The merge loop keeps, for every adjacent pair of ids, its count over all
// words (weighted by each word's count) and the words where it has
// occurred; a max-heap of (count, first, second) entries is refreshed
// lazily. A merge touches only the words listed for its pair.
//
// Which pair a step merges is the one of highest count, the smallest first
// id among equal counts, then the smallest second id. Every pair whose
// count changes gets a fresh heap entry, so each pair with a positive
// count always has one entry carrying its current count; stale entries
// (older counts) are put back with the current count when they surface,
// or dropped when the pair is gone. The first current entry to surface is
// therefore that best pair, whatever else the heap holds.
#include "train/tokentrain.h"

#include <cstdio>
#include <queue>
#include <unordered_map>

#include "base/errors.h"
#include "llm/tokenizer/encode.h"
#include "llm/tokenizer/pretokenize.h"

namespace varno::train {

// The three \n are line-feed characters inside Jinja string literals.
const char* const kChatmlTemplate =
    "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\n' + message['content'] + '<|im_end|>' + "
    "'\n'}}{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\n' }}{% endif %}";

namespace bpetrain {

using PairKey = uint64_t;

inline PairKey pairKey(int32_t a, int32_t b) { return (uint64_t(uint32_t(a)) << 32) | uint32_t(b); }
inline int32_t pairFirst(PairKey k) { return int32_t(uint32_t(k >> 32)); }
inline int32_t pairSecond(PairKey k) { return int32_t(uint32_t(k)); }

// Integers hash to themselves in libstdc++; mixing keeps pairs that share
// their first id from landing in neighbouring buckets.
struct PairHash {
  size_t operator()(PairKey k) const noexcept {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return size_t(k);
  }
};

struct HeapEntry {
  int64_t count;
  int32_t first, second;
};
// priority_queue keeps the greatest on top: greatest count, then the
// smallest first id, then the smallest second id.
struct HeapBelow {
  bool operator()(const HeapEntry& a, const HeapEntry& b) const {
    if (a.count != b.count) return a.count < b.count;
    if (a.first != b.first) return a.first > b.first;
    return a.second > b.second;
  }
};

}  // namespace bpetrain

std::vector<std::pair<int32_t, int32_t>> learnMerges(std::vector<BpeWord> words, int64_t maxMerges, int64_t minFreq,
                                                     int64_t firstNewId, bool verbose, int64_t progressTotal) {
  using namespace bpetrain;
  std::vector<std::pair<int32_t, int32_t>> merged;
  if (maxMerges <= 0) return merged;

  std::unordered_map<PairKey, int64_t, PairHash> counts;
  std::unordered_map<PairKey, std::vector<int32_t>, PairHash> places;
  for (size_t w = 0; w < words.size(); ++w) {
    const std::vector<int32_t>& ids = words[w].ids;
    for (size_t k = 1; k < ids.size(); ++k) {
      const PairKey p = pairKey(ids[k - 1], ids[k]);
      counts[p] += words[w].count;
      std::vector<int32_t>& where = places[p];
      if (where.empty() || where.back() != int32_t(w)) where.push_back(int32_t(w));
    }
  }
  std::priority_queue<HeapEntry, std::vector<HeapEntry>, HeapBelow> heap;
  for (const auto& [p, c] : counts)
    if (c > 0) heap.push(HeapEntry{c, pairFirst(p), pairSecond(p)});

  // The merge a word was last rewritten by: a word listed twice for a pair
  // is rewritten once.
  std::vector<int64_t> doneAt(words.size(), -1);
  std::unordered_map<PairKey, int64_t, PairHash> delta;
  std::vector<int32_t> rebuilt;
  int64_t nextId = firstNewId;

  while (int64_t(merged.size()) < maxMerges) {
    if (heap.empty()) break;
    const HeapEntry top = heap.top();
    heap.pop();
    const PairKey p = pairKey(top.first, top.second);
    auto cit = counts.find(p);
    const int64_t w = cit == counts.end() ? 0 : cit->second;
    if (top.count != w) {
      if (w >= 1) heap.push(HeapEntry{w, top.first, top.second});
      continue;
    }
    if (w < minFreq) break;

    const int32_t a = top.first, b = top.second, y = int32_t(nextId++);
    const int64_t step = int64_t(merged.size());
    merged.emplace_back(a, b);
    std::vector<int32_t> where = std::move(places[p]);
    places.erase(p);
    delta.clear();
    for (int32_t wi : where) {
      if (doneAt[size_t(wi)] == step) continue;
      doneAt[size_t(wi)] = step;
      BpeWord& word = words[size_t(wi)];
      std::vector<int32_t>& ids = word.ids;
      bool holds = false;
      for (size_t k = 1; k < ids.size() && !holds; ++k) holds = ids[k - 1] == a && ids[k] == b;
      if (!holds) continue;  // merged away by an earlier step: nothing changes
      for (size_t k = 1; k < ids.size(); ++k) delta[pairKey(ids[k - 1], ids[k])] -= word.count;
      rebuilt.clear();
      for (size_t k = 0; k < ids.size();) {
        if (k + 1 < ids.size() && ids[k] == a && ids[k + 1] == b) {
          rebuilt.push_back(y);
          k += 2;
        } else {
          rebuilt.push_back(ids[k]);
          ++k;
        }
      }
      ids.swap(rebuilt);
      for (size_t k = 1; k < ids.size(); ++k) {
        const PairKey q = pairKey(ids[k - 1], ids[k]);
        delta[q] += word.count;
        // Only pairs holding the new id are new to this word; the others
        // stood next to each other before and are listed already.
        if (ids[k - 1] == y || ids[k] == y) {
          std::vector<int32_t>& list = places[q];
          if (list.empty() || list.back() != wi) list.push_back(wi);
        }
      }
    }
    counts.erase(p);
    delta.erase(p);
    for (const auto& [q, d] : delta) {
      if (d == 0) continue;
      int64_t& c = counts[q];
      c += d;
      if (c > 0) heap.push(HeapEntry{c, pairFirst(q), pairSecond(q)});
    }
    if (verbose && merged.size() % 500 == 0)
      std::printf("  fusions : %lld / %lld\n", static_cast<long long>(merged.size()),
                  static_cast<long long>(progressTotal));
  }
  if (verbose) std::fflush(stdout);
  return merged;
}

int64_t idOf(const llm::Tokenizer& tok, const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates) {
    const int64_t id = llm::tokenId(tok, c);
    if (id >= 0) return id;
  }
  return -1;
}

llm::TokenizerRef trainBpe(const std::vector<std::string>& texts, int64_t vocabSize,
                           const std::vector<std::string>& specials, int64_t minFreq, llm::PreKind pre, bool verbose) {
  // Words keyed by their raw bytes: the byte-level text of a pre-token is
  // its bytes spelled one character each, so the byte values are the ids
  // of those characters and the two keyings count the same words.
  std::unordered_map<std::string, int64_t> wordCounts;
  for (const std::string& text : texts)
    for (std::string& piece : llm::preTokenize(text, pre)) ++wordCounts[std::move(piece)];

  std::vector<BpeWord> words;
  words.reserve(wordCounts.size());
  for (auto& [bytes, count] : wordCounts) {
    BpeWord w;
    w.count = count;
    w.ids.reserve(bytes.size());
    for (unsigned char c : bytes) w.ids.push_back(int32_t(c));
    words.push_back(std::move(w));
  }
  wordCounts.clear();

  const llm::ByteAlphabet& alphabet = llm::byteAlphabet();
  std::vector<std::string> tokens(alphabet.byteToText.begin(), alphabet.byteToText.end());
  const int64_t target = vocabSize - int64_t(specials.size());
  const std::vector<std::pair<int32_t, int32_t>> merged =
      learnMerges(std::move(words), target - 256, minFreq, 256, verbose, target - 256);

  std::vector<std::string> merges;
  merges.reserve(merged.size());
  for (const auto& [a, b] : merged) {
    merges.push_back(tokens[size_t(a)] + " " + tokens[size_t(b)]);
    tokens.push_back(tokens[size_t(a)] + tokens[size_t(b)]);
  }
  std::vector<uint8_t> types(tokens.size(), llm::ttNormal);
  for (const std::string& s : specials) {
    tokens.push_back(s);
    types.push_back(llm::ttControl);
  }

  llm::TokenizerRef tok = llm::newBpeTokenizer(tokens, merges, types, pre);
  tok->bos = idOf(*tok, {"<|bos|>", "<s>", "<|begin_of_text|>"});
  tok->eos = idOf(*tok, {"<|eos|>", "</s>", "<|end_of_text|>", "<|endoftext|>"});
  tok->pad = idOf(*tok, {"<|pad|>"});
  tok->addBos = tok->bos >= 0;
  if (llm::tokenId(*tok, "<|im_start|>") >= 0) tok->chatTemplate = kChatmlTemplate;
  llm::rebuild(*tok);
  return tok;
}

llm::TokenizerRef byteLevelTokenizer(const std::vector<std::string>& specials) {
  return trainBpe({std::string()}, 256 + int64_t(specials.size()), specials, 2, llm::PreKind::pkLlamaBpe, false);
}

}  // namespace varno::train
