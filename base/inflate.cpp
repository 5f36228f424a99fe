#include "base/inflate.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/deflate_tables.h"

// How the engine is fast and still the bit-serial decoder:
// - Bits: a 64-bit buffer refilled a word at a time; the bits above the
//   count are those of the next bytes, in place, so OR-ing them again is
//   harmless. Before a stored block the whole bytes still in the buffer go
//   back to the input.
// - Symbols: a primary table indexed by the next kPrimaryBits bits gives
//   the symbol and its length for every code that short; longer codes (and
//   bit patterns no code owns) continue the canonical walk from there, bit
//   by bit, exactly as the serial decoder would go on. Codes beyond what
//   the length can hold (over-subscribed lengths) are never reachable and
//   are left out of the table, as the canonical walk leaves them out.
// - End of data: a symbol is looked up in the table only when 15 bits are
//   at hand; closer to the end, the serial walk decides between a symbol
//   and "truncated".
// - Fast loop: while 16 input bytes remain (one symbol with its extra bits
//   and distance takes at most 48 bits) and the output has room for a
//   whole match below the limit, no step checks for the end of anything.

namespace varno {

const char* const kInflateMessages[ifFaultCount] = {
    "données compressées tronquées",  // ifTruncated
    "bloc stocké tronqué",            // ifStoredTruncated
    "code de Huffman invalide",       // ifBadCode
    "répétition invalide",            // ifBadRepeat
    "longueur invalide",              // ifBadLength
    "distance invalide",              // ifBadDistanceCode
    "distance hors limites",          // ifDistanceTooFar
    "sortie trop volumineuse",        // ifTooLarge
    "type de bloc invalide",          // ifBadBlockType
};

namespace {

constexpr int kPrimaryBits = 10;
constexpr uint32_t kPrimaryMask = (1u << kPrimaryBits) - 1;

[[noreturn]] void fail(const InflateRules& rules, InflateFault f) {
  rules.raise(kInflateMessages[f]);
  std::abort();
}

// The bytes 0 .. 255 with their bits in reverse order.
constexpr struct ReversedBytes {
  uint8_t v[256] = {};
  constexpr ReversedBytes() {
    for (int b = 0; b < 256; ++b) {
      int r = 0;
      for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
      v[b] = static_cast<uint8_t>(r);
    }
  }
} kReversedBytes;

// The n (at most 16) low bits of v in reverse order: by bytes rather than
// bit by bit, since every code of every table goes through it.
inline uint32_t reverseBits(uint32_t v, int n) {
  const uint32_t r16 = static_cast<uint32_t>(kReversedBytes.v[v & 0xFF]) << 8 | kReversedBytes.v[(v >> 8) & 0xFF];
  return r16 >> (16 - n);
}

struct Table {
  // Entry: symbol << 8 | code length; 0 when no code of at most
  // kPrimaryBits bits owns the pattern.
  uint32_t primary[1u << kPrimaryBits];
  // The canonical walk's state per length: codes of length L are
  // first[L] .. first[L] + count[L] - 1, their symbols from index[L].
  int64_t count[16];
  int64_t first[16];
  int64_t index[16];
  uint16_t symbols[320];
};

void buildTable(Table& t, const uint8_t* lengths, int n) {
  int64_t offs[16] = {};
  std::memset(t.count, 0, sizeof t.count);
  for (int s = 0; s < n; ++s) ++t.count[lengths[s]];
  t.count[0] = 0;
  for (int len = 1; len < 15; ++len) offs[len + 1] = offs[len] + t.count[len];
  for (int s = 0; s < n; ++s)
    if (lengths[s]) t.symbols[offs[lengths[s]]++] = static_cast<uint16_t>(s);
  int64_t first = 0, index = 0;
  for (int len = 1; len <= 15; ++len) {
    t.first[len] = first;
    t.index[len] = index;
    index += t.count[len];
    first = (first + t.count[len]) * 2;
  }
  std::memset(t.primary, 0, sizeof t.primary);
  for (int len = 1; len <= kPrimaryBits; ++len) {
    for (int64_t k = 0; k < t.count[len]; ++k) {
      const int64_t code = t.first[len] + k;
      if (code >= (int64_t{1} << len)) break;  // unreachable: shorter codes own every pattern
      const uint32_t entry = static_cast<uint32_t>(t.symbols[t.index[len] + k]) << 8 | static_cast<uint32_t>(len);
      for (uint32_t p = reverseBits(static_cast<uint32_t>(code), len); p < (1u << kPrimaryBits); p += 1u << len)
        t.primary[p] = entry;
    }
  }
}

struct Input {
  const uint8_t* data;
  size_t len;
  size_t pos;
  uint64_t buf = 0;
  unsigned count = 0;

  // Loads whole bytes until at least 56 bits are held or the data end.
  void refill() {
    if (len - pos >= 8) {
      uint64_t w;
      std::memcpy(&w, data + pos, 8);
      buf |= w << count;
      pos += (63 - count) >> 3;
      count |= 56;
    } else {
      while (count <= 56 && pos < len) {
        buf |= static_cast<uint64_t>(data[pos++]) << count;
        count += 8;
      }
    }
  }
  void drop(unsigned n) {
    buf >>= n;
    count -= n;
  }
  uint32_t peek(unsigned n) const { return static_cast<uint32_t>(buf & ((uint64_t{1} << n) - 1)); }
  uint32_t take(unsigned n) {
    const uint32_t v = peek(n);
    drop(n);
    return v;
  }
  uint32_t bits(unsigned n, const InflateRules& rules) {
    if (n == 0) return 0;
    if (count < n) {
      refill();
      if (count < n) fail(rules, ifTruncated);
    }
    return take(n);
  }
  // Hands the whole bytes still in the buffer back and drops the rest of
  // the current byte: the reader then stands on the boundary where the
  // bit-serial reader, which loads a byte only when it needs one, stands.
  void alignToByte() {
    pos -= count >> 3;
    buf = 0;
    count = 0;
  }
};

// The canonical walk from length `len` on, `code` being the first `len`
// bits read most significant first; every bit it reads is at hand.
uint32_t walkFrom(Input& in, const Table& t, int len, int64_t code, const InflateRules& rules) {
  for (;;) {
    if (code - t.count[len] < t.first[len]) {
      in.drop(static_cast<unsigned>(len));
      return t.symbols[t.index[len] + code - t.first[len]];
    }
    if (++len > 15) fail(rules, ifBadCode);
    code = code * 2 + static_cast<int64_t>((in.buf >> (len - 1)) & 1);
  }
}

// The next symbol with all 15 bits at hand.
inline uint32_t decodeHeld(Input& in, const Table& t, const InflateRules& rules) {
  const uint32_t e = t.primary[in.buf & kPrimaryMask];
  if (e & 0xFF) {
    in.drop(e & 0xFF);
    return e >> 8;
  }
  const int64_t code = reverseBits(static_cast<uint32_t>(in.buf & kPrimaryMask), kPrimaryBits);
  // No code of kPrimaryBits bits or fewer matched: the walk at that length
  // has code >= first + count, so resuming there is exact.
  return walkFrom(in, t, kPrimaryBits, code, rules);
}

// The next symbol anywhere in the data.
uint32_t decodeSym(Input& in, const Table& t, const InflateRules& rules) {
  if (in.count < 15) in.refill();
  if (in.count >= 15) return decodeHeld(in, t, rules);
  // Fewer than 15 bits are left in the whole data: walk bit by bit.
  int64_t code = 0;
  for (int len = 1; len <= 15; ++len) {
    if (static_cast<unsigned>(len) > in.count) fail(rules, ifTruncated);
    code |= static_cast<int64_t>((in.buf >> (len - 1)) & 1);
    if (code - t.count[len] < t.first[len]) {
      in.drop(static_cast<unsigned>(len));
      return t.symbols[t.index[len] + code - t.first[len]];
    }
    code *= 2;
  }
  fail(rules, ifBadCode);
}

// The output: `size` bytes kept in `buf`; `total` counts every byte
// produced (more than size only past a discarding limit).
struct Output {
  uint8_t* buf = nullptr;
  size_t size = 0;
  size_t cap = 0;
  int64_t total = 0;
  int64_t keepLimit;  // bytes kept at most (INT64_MAX without a limit or when failing over it)
  int64_t failLimit;  // total allowed after a literal or match (INT64_MAX without)

  ~Output() { std::free(buf); }
  void reserve(size_t more) {
    if (cap - size >= more) return;
    size_t c = cap ? cap : 1024;
    while (c - size < more) c *= 2;
    void* p = std::realloc(buf, c);
    if (!p) throw std::bad_alloc();
    buf = static_cast<uint8_t*>(p);
    cap = c;
  }
};

struct Decoder {
  Decoder(const Input& input, const InflateRules& r) : in(input), rules(r) {}
  Input in;
  Output out;
  const InflateRules& rules;
  Table lit, dist, lengthsTable;

  void literal(uint8_t b) {
    if (out.total < out.keepLimit) {
      out.reserve(1);
      out.buf[out.size++] = b;
    }
    ++out.total;
    if (out.total > out.failLimit) fail(rules, ifTooLarge);
  }

  void match(int64_t length, int64_t distance) {
    if (distance > out.total) fail(rules, ifDistanceTooFar);
    const int64_t keep = std::min(length, std::max<int64_t>(0, out.keepLimit - out.total));
    if (keep > 0) {
      out.reserve(static_cast<size_t>(keep));
      uint8_t* d = out.buf + out.size;
      const uint8_t* s = d - distance;
      for (int64_t k = 0; k < keep; ++k) d[k] = s[k];
      out.size += static_cast<size_t>(keep);
    }
    out.total += length;
    if (out.total > out.failLimit) fail(rules, ifTooLarge);
  }

  void stored() {
    in.alignToByte();
    if (in.len - in.pos < 4) fail(rules, ifStoredTruncated);
    const size_t len = in.data[in.pos] | static_cast<size_t>(in.data[in.pos + 1]) << 8;
    in.pos += 4;
    if (in.len - in.pos < len) fail(rules, ifStoredTruncated);
    const int64_t keep = std::min(static_cast<int64_t>(len), std::max<int64_t>(0, out.keepLimit - out.total));
    if (keep > 0) {
      out.reserve(static_cast<size_t>(keep));
      std::memcpy(out.buf + out.size, in.data + in.pos, static_cast<size_t>(keep));
      out.size += static_cast<size_t>(keep);
    }
    out.total += static_cast<int64_t>(len);
    in.pos += len;
  }

  void readDynamicTables() {
    const unsigned hlit = in.bits(5, rules) + 257;
    const unsigned hdist = in.bits(5, rules) + 1;
    const unsigned hclen = in.bits(4, rules) + 4;
    uint8_t cl[19] = {};
    for (unsigned i = 0; i < hclen; ++i) cl[deflate::kCodeLengthOrder[i]] = static_cast<uint8_t>(in.bits(3, rules));
    buildTable(lengthsTable, cl, 19);
    // Room for the longest repeat past the end, which is dropped.
    uint8_t lengths[288 + 32 + 138];
    unsigned n = 0;
    while (n < hlit + hdist) {
      const uint32_t sym = decodeSym(in, lengthsTable, rules);
      if (sym < 16) {
        lengths[n++] = static_cast<uint8_t>(sym);
      } else if (sym == 16) {
        if (n == 0) fail(rules, ifBadRepeat);
        const uint8_t last = lengths[n - 1];
        for (unsigned k = 3 + in.bits(2, rules); k > 0; --k) lengths[n++] = last;
      } else if (sym == 17) {
        for (unsigned k = 3 + in.bits(3, rules); k > 0; --k) lengths[n++] = 0;
      } else {
        for (unsigned k = 11 + in.bits(7, rules); k > 0; --k) lengths[n++] = 0;
      }
    }
    buildTable(lit, lengths, static_cast<int>(hlit));
    buildTable(dist, lengths + hlit, static_cast<int>(hdist));
  }

  // One symbol step with every check: near the end of the data or of the
  // room below the limit. False at the end of the block.
  bool carefulStep() {
    const uint32_t sym = decodeSym(in, lit, rules);
    if (sym < 256) {
      literal(static_cast<uint8_t>(sym));
      return true;
    }
    if (sym == 256) return false;
    if (sym > 285) fail(rules, ifBadLength);
    const int64_t length = deflate::kLengthBase[sym - 257] + in.bits(deflate::kLengthExtra[sym - 257], rules);
    const uint32_t dsym = decodeSym(in, dist, rules);
    if (dsym > 29) fail(rules, ifBadDistanceCode);
    const int64_t distance = deflate::kDistanceBase[dsym] + in.bits(deflate::kDistanceExtra[dsym], rules);
    match(length, distance);
    return true;
  }

  // The fast loop over one stretch: bits and positions in locals (stores
  // through the output pointer could otherwise alias the reader's fields
  // and force them back to memory on every byte). Returns true at the end
  // of the block.
  bool fastStretch() {
    if (out.cap - out.size < 258 + 8) out.reserve(258 + 8);
    uint8_t* op = out.buf + out.size;
    uint8_t* const start = op;
    // Room for a whole match (and the 7 bytes a word copy may run over)
    // below the end of the buffer and below both limits.
    const int64_t room = std::min(out.keepLimit, out.failLimit) - out.total - 258;
    uint8_t* const bufLimit = out.buf + out.cap - (258 + 8);
    uint8_t* const opLimit = room < bufLimit - op ? op + room : bufLimit;
    const uint8_t* ip = in.data + in.pos;
    const uint8_t* const ipLimit = in.data + in.len - 16;
    uint64_t buf = in.buf;
    unsigned cnt = in.count;
    const uint32_t* const litTable = lit.primary;
    const uint32_t* const distTable = dist.primary;
    bool endOfBlock = false;
    auto save = [&] {
      in.buf = buf;
      in.count = cnt;
      in.pos = static_cast<size_t>(ip - in.data);
    };
    auto load = [&] {
      buf = in.buf;
      cnt = in.count;
      ip = in.data + in.pos;
    };
    auto finish = [&] {
      const int64_t added = op - start;
      out.size += static_cast<size_t>(added);
      out.total += added;
    };
    while (ip <= ipLimit && op <= opLimit) {
      uint64_t w;
      std::memcpy(&w, ip, 8);
      buf |= w << cnt;
      ip += (63 - cnt) >> 3;
      cnt |= 56;
      uint32_t e = litTable[buf & kPrimaryMask];
      uint32_t sym;
      if (e & 0xFF) {
        buf >>= e & 0xFF;
        cnt -= e & 0xFF;
        sym = e >> 8;
        if (sym < 256) {
          *op++ = static_cast<uint8_t>(sym);
          // Up to two more literals from the same refill: at least 26
          // bits remain after three codes of at most 10.
          e = litTable[buf & kPrimaryMask];
          if ((e & 0xFF) && (e >> 8) < 256) {
            buf >>= e & 0xFF;
            cnt -= e & 0xFF;
            *op++ = static_cast<uint8_t>(e >> 8);
            e = litTable[buf & kPrimaryMask];
            if ((e & 0xFF) && (e >> 8) < 256) {
              buf >>= e & 0xFF;
              cnt -= e & 0xFF;
              *op++ = static_cast<uint8_t>(e >> 8);
            }
          }
          continue;
        }
      } else {
        save();
        sym = walkFrom(in, lit, kPrimaryBits, reverseBits(static_cast<uint32_t>(buf & kPrimaryMask), kPrimaryBits),
                       rules);
        load();
        if (sym < 256) {
          *op++ = static_cast<uint8_t>(sym);
          continue;
        }
      }
      if (sym == 256) {
        endOfBlock = true;
        break;
      }
      if (sym > 285) fail(rules, ifBadLength);
      const unsigned lextra = deflate::kLengthExtra[sym - 257];
      const uint32_t length = deflate::kLengthBase[sym - 257] + static_cast<uint32_t>(buf & ((1u << lextra) - 1));
      buf >>= lextra;
      cnt -= lextra;
      uint32_t dsym;
      e = distTable[buf & kPrimaryMask];
      if (e & 0xFF) {
        buf >>= e & 0xFF;
        cnt -= e & 0xFF;
        dsym = e >> 8;
      } else {
        save();
        dsym = walkFrom(in, dist, kPrimaryBits, reverseBits(static_cast<uint32_t>(buf & kPrimaryMask), kPrimaryBits),
                        rules);
        load();
      }
      if (dsym > 29) fail(rules, ifBadDistanceCode);
      const unsigned dextra = deflate::kDistanceExtra[dsym];
      const uint32_t distance = deflate::kDistanceBase[dsym] + static_cast<uint32_t>(buf & ((1u << dextra) - 1));
      buf >>= dextra;
      cnt -= dextra;
      if (distance > out.total + (op - start)) fail(rules, ifDistanceTooFar);
      const uint8_t* src = op - distance;
      uint8_t* const end = op + length;
      if (distance >= 8) {
        // Whole words; the last may run up to 7 bytes past the match,
        // into the room the loop keeps free.
        do {
          std::memcpy(&w, src, 8);
          std::memcpy(op, &w, 8);
          op += 8;
          src += 8;
        } while (op < end);
      } else if (distance == 1) {
        std::memset(op, *src, length);
      } else {
        for (uint8_t* d = op; d < end; ++d) *d = *src++;
      }
      op = end;
    }
    save();
    finish();
    return endOfBlock;
  }

  void codes() {
    for (;;) {
      while (in.len - in.pos >= 16 && out.total + 258 <= out.keepLimit && out.total + 258 <= out.failLimit) {
        if (fastStretch()) return;
      }
      if (!carefulStep()) return;
    }
  }

  void run() {
    Table* fixed = nullptr;
    for (;;) {
      const uint32_t final = in.bits(1, rules);
      const uint32_t type = in.bits(2, rules);
      if (type == 0) {
        stored();
      } else if (type == 1) {
        if (!fixed) {
          uint8_t l[288], d[30];
          for (int s = 0; s < 288; ++s) l[s] = static_cast<uint8_t>(deflate::fixedLitLenLength(s));
          std::memset(d, 5, sizeof d);
          buildTable(lit, l, 288);
          buildTable(dist, d, 30);
          fixed = &lit;
        }
        codes();
      } else if (type == 2) {
        fixed = nullptr;  // the dynamic tables take the place of the fixed ones
        readDynamicTables();
        codes();
      } else {
        fail(rules, ifBadBlockType);
      }
      if (final) return;
    }
  }
};

}  // namespace

std::string inflateEngine(std::string_view data, std::size_t start, const InflateRules& rules) {
  constexpr int64_t kNoLimit = INT64_MAX;
  auto d = std::make_unique<Decoder>(
      Input{reinterpret_cast<const uint8_t*>(data.data()), data.size(), start < data.size() ? start : data.size()},
      rules);
  const bool limited = rules.maxOut >= 0;
  d->out.keepLimit = limited && !rules.failOverLimit ? rules.maxOut : kNoLimit;
  d->out.failLimit = limited && rules.failOverLimit ? rules.maxOut : kNoLimit;
  // Most deflate data expand two to four times; the buffer doubles from
  // there, so a large input does not claim its guess all at once.
  size_t guess = std::min<size_t>(data.size(), size_t{16} << 20) * 4 + 1024;
  if (limited) guess = std::min(guess, static_cast<size_t>(rules.maxOut) + 1024);
  d->out.reserve(guess);
  d->run();
  return std::string(reinterpret_cast<const char*>(d->out.buf), d->out.size);
}

}  // namespace varno
