/*
 * Inflates raw deflate data by drawing bits one at a time from a small buffer, so running out
 * shows at the exact bit. The loop in inflateSerial handles a stored block itself and sends the
 * two Huffman kinds to inflateCodes with fixed or freshly read tables. Reader and output carry
 * over from block to block, so a match may reach back into earlier blocks. Faults leave through
 * fail, which does not return.
 */
#include "base/inflate_serial.h"

#include <cstdlib>

#include "base/deflate_tables.h"

namespace varno::serial {

namespace {

[[noreturn]] void fail(const InflateRules& rules, InflateFault f) {
  rules.raise((*rules.messages)[size_t(f)]);
  std::abort();
}

// The output with the limit rules: `total` counts every byte produced,
// `out` holds those under a discarding limit.
struct Output {
  std::string out;
  int64_t total = 0;
  const InflateRules& rules;

  bool keeps() const { return rules.maxOut < 0 || rules.failOverLimit || total < rules.maxOut; }
  void put(char c) {
    if (keeps()) out.push_back(c);
    // Dropped bytes count too, so distance checks see the full output: with maxOut 4 and
    // discarding, the fifth byte finds total at 4, is not stored, and total becomes 5.
    ++total;
  }
  // The limit test of compressed blocks, after each literal and match.
  void checkLimit() const {
    if (rules.failOverLimit && rules.maxOut >= 0 && total > rules.maxOut) fail(rules, InflateFault::TooLarge);
  }
};

HuffTable fixedLitLen() {
  int lengths[288];
  for (int s = 0; s < 288; ++s) lengths[s] = deflate::fixedLitLenLength(s);
  return build(lengths, 288);
}

// Only 30 symbols get a code, so the 5-bit patterns 30 and 31 match nothing and lead to BadCode,
// not BadDistanceCode.
HuffTable fixedDistance() {
  int lengths[30];
  for (int& l : lengths) l = 5;
  return build(lengths, 30);
}

void readDynamicTables(BitReader& r, const InflateRules& rules, HuffTable& lit, HuffTable& dist) {
  const int hlit = static_cast<int>(bits(r, 5, rules)) + 257;
  const int hdist = static_cast<int>(bits(r, 5, rules)) + 1;
  const int hclen = static_cast<int>(bits(r, 4, rules)) + 4;
  int clLengths[19] = {};
  for (int i = 0; i < hclen; ++i) clLengths[deflate::kCodeLengthOrder[i]] = static_cast<int>(bits(r, 3, rules));
  const HuffTable cl = build(clLengths, 19);
  std::vector<int> lengths;
  const size_t wanted = static_cast<size_t>(hlit + hdist);
  // One run of lengths serves both tables, so a repeat may begin in the literal lengths and carry
  // on into the distance lengths.
  while (lengths.size() < wanted) {
    const int64_t sym = decode(r, cl, rules);
    if (sym < 16) {
      lengths.push_back(static_cast<int>(sym));
    } else if (sym == 16) {
      if (lengths.empty()) fail(rules, InflateFault::BadRepeat);
      const int last = lengths.back();
      for (int64_t k = 3 + bits(r, 2, rules); k > 0; --k) lengths.push_back(last);
    } else if (sym == 17) {
      for (int64_t k = 3 + bits(r, 3, rules); k > 0; --k) lengths.push_back(0);
    } else {
      for (int64_t k = 11 + bits(r, 7, rules); k > 0; --k) lengths.push_back(0);
    }
  }
  lit = build(lengths.data(), hlit);
  dist = build(lengths.data() + hlit, hdist);
}

void inflateCodes(BitReader& r, const InflateRules& rules, const HuffTable& lit, const HuffTable& dist, Output& o) {
  for (;;) {
    const int64_t sym = decode(r, lit, rules);
    if (sym < 256) {
      o.put(static_cast<char>(sym));
      o.checkLimit();
      continue;
    }
    if (sym == 256) return;
    // The fixed table has 288 symbols and hlit can reach 31 + 257 = 288, so 286 and 287 can decode
    // and must stop here, before they index the length tables.
    if (sym > 285) fail(rules, InflateFault::BadLength);
    const int64_t len = deflate::kLengthBase[sym - 257] + bits(r, deflate::kLengthExtra[sym - 257], rules);
    const int64_t dsym = decode(r, dist, rules);
    if (dsym > 29) fail(rules, InflateFault::BadDistanceCode);
    const int64_t d = deflate::kDistanceBase[dsym] + bits(r, deflate::kDistanceExtra[dsym], rules);
    if (d > o.total) fail(rules, InflateFault::DistanceTooFar);
    // Going byte by byte lets a match overlap its own output: with d = 1 and len = 4, the last
    // byte is repeated four times.
    for (int64_t k = 0; k < len; ++k) {
      // A byte not kept lies past the limit, after every byte a kept byte
      // copies from.
      const int64_t from = o.total - d;
      o.put(o.keeps() ? o.out[static_cast<size_t>(from)] : 0);
    }
    o.checkLimit();
  }
}

}  // namespace

void need(BitReader& r, int64_t n, const InflateRules& rules) {
  while (r.bitCount < n) {
    if (r.pos >= static_cast<int64_t>(r.data.size())) fail(rules, InflateFault::Truncated);
    r.bitBuf |= static_cast<uint32_t>(static_cast<uint8_t>(r.data[static_cast<size_t>(r.pos)])) << r.bitCount;
    ++r.pos;
    r.bitCount += 8;
  }
}

int64_t bits(BitReader& r, int64_t n, const InflateRules& rules) {
  if (n == 0) return 0;
  need(r, n, rules);
  const uint32_t v = r.bitBuf & ((uint32_t{1} << n) - 1);
  r.bitBuf >>= n;
  r.bitCount -= n;
  return v;
}

HuffTable build(const int* lengths, int n) {
  HuffTable t;
  for (int s = 0; s < n; ++s) ++t.counts[lengths[s]];
  t.counts[0] = 0;
  int64_t offs[16] = {};
  // Gives the slot of the first symbol of each length: lengths 2, 1, 0, 2 make offs[1] = 0 and
  // offs[2] = 1, and symbols ends as 1, 0, 3.
  for (int len = 1; len < 15; ++len) offs[len + 1] = offs[len] + t.counts[len];
  t.symbols.assign(static_cast<size_t>(offs[15] + t.counts[15]), 0);
  for (int s = 0; s < n; ++s)
    if (lengths[s] > 0) t.symbols[static_cast<size_t>(offs[lengths[s]]++)] = s;
  return t;
}

int64_t decode(BitReader& r, const HuffTable& t, const InflateRules& rules) {
  int64_t code = 0, first = 0, index = 0;
  for (int len = 1; len <= 15; ++len) {
    code |= bits(r, 1, rules);
    const int64_t count = t.counts[len];
    // Here first is the lowest code of this length and index the slot of its symbol. A miss means
    // code >= first + count, so code never falls below the next first. With lengths 2, 1, 0, 2,
    // the bits 1, 0 miss at length 1, then give code 2, first 2, index 1: symbols[1], which is 0.
    if (code - count < first) return t.symbols[static_cast<size_t>(index + code - first)];
    index += count;
    first = (first + count) * 2;
    code *= 2;
  }
  fail(rules, InflateFault::BadCode);
}

std::string inflateSerial(std::string_view data, std::size_t start, const InflateRules& rules) {
  BitReader r;
  r.data = data;
  r.pos = static_cast<int64_t>(start < data.size() ? start : data.size());
  const HuffTable fixedLit = fixedLitLen(), fixedDist = fixedDistance();
  Output o{{}, 0, rules};
  for (;;) {
    const int64_t final = bits(r, 1, rules);
    const int64_t type = bits(r, 2, rules);
    if (type == 0) {
      // Bytes are loaded only on demand, so fewer than 8 bits remain, all from the byte before
      // pos. Dropping them aligns the reader: a first block has used 3 bits of its byte, loses the
      // other 5, and finds its length in the next byte.
      r.bitBuf = 0;
      r.bitCount = 0;
      const int64_t size = static_cast<int64_t>(data.size());
      if (size - r.pos < 4) fail(rules, InflateFault::StoredTruncated);
      const auto byteAt = [&](int64_t i) {
        return static_cast<int64_t>(static_cast<uint8_t>(data[static_cast<size_t>(i)]));
      };
      const int64_t len = byteAt(r.pos) | byteAt(r.pos + 1) << 8;
      r.pos += 4;
      if (size - r.pos < len) fail(rules, InflateFault::StoredTruncated);
      for (int64_t k = 0; k < len; ++k) o.put(data[static_cast<size_t>(r.pos + k)]);
      r.pos += len;
    } else if (type == 1) {
      inflateCodes(r, rules, fixedLit, fixedDist, o);
    } else if (type == 2) {
      HuffTable lit, dist;
      readDynamicTables(r, rules, lit, dist);
      inflateCodes(r, rules, lit, dist, o);
    } else {
      fail(rules, InflateFault::BadBlockType);
    }
    if (final) return std::move(o.out);
  }
}

}  // namespace varno::serial
