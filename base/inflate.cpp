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
// - Symbols: a primary table indexed by the next 11 (distances: 10) bits
//   gives, in one word, what the symbol means (literal, base and extra
//   bits, end of block, forbidden) and how many bits it takes; longer
//   codes (and bit patterns no code owns) continue the canonical walk from
//   there, bit by bit, exactly as the serial decoder would go on. Codes
//   beyond what the length can hold (over-subscribed lengths) are never
//   reachable and are left out of the table, as the canonical walk leaves
//   them out. The fixed codes' tables are built once per process.
// - End of data: a symbol is looked up in the table only when 15 bits are
//   at hand; closer to the end, the serial walk decides between a symbol
//   and "truncated".
// - Fast loop: while 16 input bytes remain (one symbol with its extra bits
//   and distance takes at most 48 bits) and the output has room for a
//   whole step below the limit, no step checks for the end of anything;
//   matches are copied a word at a time into slack kept past the output.
//   It is compiled twice, once for processors with BMI2, chosen at run
//   time.

namespace varno {

InflateMessages kInflateMessages = {
    "données compressées tronquées",  // InflateFault::Truncated
    "bloc stocké tronqué",            // InflateFault::StoredTruncated
    "code de Huffman invalide",       // InflateFault::BadCode
    "répétition invalide",            // InflateFault::BadRepeat
    "longueur invalide",              // InflateFault::BadLength
    "distance invalide",              // InflateFault::BadDistanceCode
    "distance hors limites",          // InflateFault::DistanceTooFar
    "sortie trop volumineuse",        // InflateFault::TooLarge
    "type de bloc invalide",          // InflateFault::BadBlockType
};

namespace {

// Primary table widths: 11 bits hold nearly every literal/length code of
// real data, 10 bits nearly every distance code, while the tables stay
// small enough to fill for each dynamic block.
constexpr int kLitBits = 11;
constexpr int kDistBits = 10;
constexpr int kMaxPrimaryBits = 11;

[[noreturn]] void fail(const InflateRules& rules, InflateFault f) {
  rules.raise((*rules.messages)[size_t(f)]);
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

// An entry says all the decode loop needs of a symbol in one word:
//   bits 0-4   bits to drop: the code and the extra bits after it
//   bits 8-11  the code's length alone
//   bit 14     the end of the block; bit 15 a symbol the format forbids
//              (length 286, 287, distance 30, 31)
//   bits 16-31 the literal byte, the base length or distance, or (for the
//              code length code) the symbol itself; bit 31 marks a literal
// Bits 5 and 12-13 stay clear so that the low six bits of the word, and of
// the word shifted by 8, are shift counts as they are: the fast loop
// shifts by the entry itself and subtracts it whole from its bit count
// (whose low six bits alone it reads).
// An entry of 0 in a primary table: no code that short owns the pattern.
constexpr uint32_t kEndOfBlock = 1u << 14;
constexpr uint32_t kForbidden = 1u << 15;
constexpr uint32_t kLiteral = 1u << 31;

inline unsigned entryDrop(uint32_t e) { return e & 31; }
inline unsigned entryCodeLength(uint32_t e) { return (e >> 8) & 15; }
inline unsigned entryExtra(uint32_t e) { return entryDrop(e) - entryCodeLength(e); }
inline uint32_t entryValue(uint32_t e) { return (e >> 16) & 0x7FFF; }

enum class Alphabet { codeLengths, litLen, distance };

// The entry of `sym` as if its code were `len` bits long.
uint32_t entryOf(Alphabet a, uint32_t sym, unsigned len) {
  const uint32_t code = len << 8 | len;
  switch (a) {
    case Alphabet::codeLengths: return sym << 16 | code;
    case Alphabet::litLen:
      if (sym < 256) return sym << 16 | kLiteral | code;
      if (sym == 256) return kEndOfBlock | code;
      if (sym > 285) return kForbidden | code;
      return static_cast<uint32_t>(deflate::kLengthBase[sym - 257]) << 16 | (code + deflate::kLengthExtra[sym - 257]);
    case Alphabet::distance:
      if (sym > 29) return kForbidden | code;
      return static_cast<uint32_t>(deflate::kDistanceBase[sym]) << 16 | (code + deflate::kDistanceExtra[sym]);
  }
  return 0;
}

struct Table {
  Alphabet alphabet = Alphabet::codeLengths;
  int bits = 0;  // primary index width
  uint32_t primary[1u << kMaxPrimaryBits];
  // The canonical walk's state per length: codes of length L are
  // first[L] .. first[L] + count[L] - 1, their symbols from index[L].
  int64_t count[16];
  int64_t first[16];
  int64_t index[16];
  uint16_t symbols[320];
};

void buildTable(Table& t, Alphabet alphabet, int bits, const uint8_t* lengths, int n) {
  t.alphabet = alphabet;
  t.bits = bits;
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
  // The table grows by doubling, from one entry to 2^bits: a copy of the
  // lower half keeps every shorter code in all the patterns that begin
  // with it, then each code of the new length takes its one slot. Lengths
  // are placed in canonical order, so no code overwrites a shorter one.
  t.primary[0] = 0;
  for (int len = 1; len <= bits; ++len) {
    const uint32_t half = 1u << (len - 1);
    std::memcpy(t.primary + half, t.primary, half * sizeof t.primary[0]);
    for (int64_t k = 0; k < t.count[len]; ++k) {
      const int64_t code = t.first[len] + k;
      if (code >= (int64_t{1} << len)) break;  // unreachable: shorter codes own every pattern
      t.primary[reverseBits(static_cast<uint32_t>(code), len)] =
          entryOf(alphabet, t.symbols[t.index[len] + k], static_cast<unsigned>(len));
    }
  }
}

// The fixed codes' tables, built once: every call that inflates a fixed
// block (all the reports' own streams) would otherwise build them again.
struct FixedTables {
  Table lit, dist;
  FixedTables() {
    uint8_t l[288], d[30];
    for (int s = 0; s < 288; ++s) l[s] = static_cast<uint8_t>(deflate::fixedLitLenLength(s));
    std::memset(d, 5, sizeof d);
    buildTable(lit, Alphabet::litLen, kLitBits, l, 288);
    buildTable(dist, Alphabet::distance, kDistBits, d, 30);
  }
};

const FixedTables& fixedTables() {
  static const FixedTables t;
  return t;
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
      if (count < n) fail(rules, InflateFault::Truncated);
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
// bits read most significant first; every bit it reads is at hand. Drops
// the code's bits and returns the symbol's entry with a code length of 0
// (its extra bits still to drop).
uint32_t walkFrom(Input& in, const Table& t, int len, int64_t code, const InflateRules& rules) {
  for (;;) {
    if (code - t.count[len] < t.first[len]) {
      in.drop(static_cast<unsigned>(len));
      return entryOf(t.alphabet, t.symbols[t.index[len] + code - t.first[len]], 0);
    }
    if (++len > 15) fail(rules, InflateFault::BadCode);
    code = code * 2 + static_cast<int64_t>((in.buf >> (len - 1)) & 1);
  }
}

// A code longer than the primary table: the walk resumes at the table's
// width, where no code matched, so code >= first + count there.
uint32_t walkPastPrimary(Input& in, const Table& t, const InflateRules& rules) {
  const uint32_t low = static_cast<uint32_t>(in.buf & ((1u << t.bits) - 1));
  return walkFrom(in, t, t.bits, reverseBits(low, t.bits), rules);
}

// The next symbol's entry with all 15 bits at hand; its code is dropped,
// its extra bits are not.
inline uint32_t decodeHeld(Input& in, const Table& t, const InflateRules& rules) {
  const uint32_t e = t.primary[in.buf & ((1u << t.bits) - 1)];
  if (e) {
    in.drop(entryCodeLength(e));
    return e;
  }
  return walkPastPrimary(in, t, rules);
}

// The next symbol's entry anywhere in the data.
uint32_t decodeSym(Input& in, const Table& t, const InflateRules& rules) {
  if (in.count < 15) in.refill();
  if (in.count >= 15) return decodeHeld(in, t, rules);
  // Fewer than 15 bits are left in the whole data: walk bit by bit.
  int64_t code = 0;
  for (int len = 1; len <= 15; ++len) {
    if (static_cast<unsigned>(len) > in.count) fail(rules, InflateFault::Truncated);
    code |= static_cast<int64_t>((in.buf >> (len - 1)) & 1);
    if (code - t.count[len] < t.first[len]) {
      in.drop(static_cast<unsigned>(len));
      return entryOf(t.alphabet, t.symbols[t.index[len] + code - t.first[len]], 0);
    }
    code *= 2;
  }
  fail(rules, InflateFault::BadCode);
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

// The fast loop's margins: one step writes at most two literals and a
// whole match, and a match copy may store up to kOverrun bytes past its end.
constexpr int64_t kStepOut = 2 + 258;
constexpr size_t kOverrun = 32;
constexpr uint64_t kLitMask = (1u << kLitBits) - 1;
constexpr uint64_t kDistMask = (1u << kDistBits) - 1;

// For a distance below 8: the smallest multiple of it that is at least 8,
// the distance at which whole words repeat the same pattern.
constexpr uint8_t kWordPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};

inline uint64_t lowBits(uint64_t v, unsigned n) { return v & ((uint64_t{1} << n) - 1); }

inline void copyWord(uint8_t* d, const uint8_t* s) {
  uint64_t w;
  std::memcpy(&w, s, 8);
  std::memcpy(d, &w, 8);
}

struct Decoder;
bool fastStretchPlain(Decoder& d);
bool fastStretchBmi2(Decoder& d);

struct Decoder {
  Decoder(const Input& input, const InflateRules& r) : in(input), rules(r) {}
  Input in;
  Output out;
  const InflateRules& rules;
  Table dynLit, dynDist, lengthsTable;
  const Table* lit = nullptr;
  const Table* dist = nullptr;

  void literal(uint8_t b) {
    if (out.total < out.keepLimit) {
      out.reserve(1);
      out.buf[out.size++] = b;
    }
    ++out.total;
    if (out.total > out.failLimit) fail(rules, InflateFault::TooLarge);
  }

  void match(int64_t length, int64_t distance) {
    if (distance > out.total) fail(rules, InflateFault::DistanceTooFar);
    const int64_t keep = std::min(length, std::max<int64_t>(0, out.keepLimit - out.total));
    if (keep > 0) {
      out.reserve(static_cast<size_t>(keep));
      uint8_t* d = out.buf + out.size;
      const uint8_t* s = d - distance;
      for (int64_t k = 0; k < keep; ++k) d[k] = s[k];
      out.size += static_cast<size_t>(keep);
    }
    out.total += length;
    if (out.total > out.failLimit) fail(rules, InflateFault::TooLarge);
  }

  void stored() {
    in.alignToByte();
    if (in.len - in.pos < 4) fail(rules, InflateFault::StoredTruncated);
    const size_t len = in.data[in.pos] | static_cast<size_t>(in.data[in.pos + 1]) << 8;
    in.pos += 4;
    if (in.len - in.pos < len) fail(rules, InflateFault::StoredTruncated);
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
    buildTable(lengthsTable, Alphabet::codeLengths, 7, cl, 19);
    // Room for the longest repeat past the end, which is dropped.
    uint8_t lengths[288 + 32 + 138];
    unsigned n = 0;
    while (n < hlit + hdist) {
      const uint32_t sym = entryValue(decodeSym(in, lengthsTable, rules));
      if (sym < 16) {
        lengths[n++] = static_cast<uint8_t>(sym);
      } else if (sym == 16) {
        if (n == 0) fail(rules, InflateFault::BadRepeat);
        const uint8_t last = lengths[n - 1];
        for (unsigned k = 3 + in.bits(2, rules); k > 0; --k) lengths[n++] = last;
      } else if (sym == 17) {
        for (unsigned k = 3 + in.bits(3, rules); k > 0; --k) lengths[n++] = 0;
      } else {
        for (unsigned k = 11 + in.bits(7, rules); k > 0; --k) lengths[n++] = 0;
      }
    }
    buildTable(dynLit, Alphabet::litLen, kLitBits, lengths, static_cast<int>(hlit));
    buildTable(dynDist, Alphabet::distance, kDistBits, lengths + hlit, static_cast<int>(hdist));
    lit = &dynLit;
    dist = &dynDist;
  }

  // One symbol step with every check: near the end of the data or of the
  // room below the limit. False at the end of the block.
  bool carefulStep() {
    const uint32_t e = decodeSym(in, *lit, rules);
    if (e & kLiteral) {
      literal(static_cast<uint8_t>(entryValue(e)));
      return true;
    }
    if (e & kEndOfBlock) return false;
    if (e & kForbidden) fail(rules, InflateFault::BadLength);
    const int64_t length = entryValue(e) + in.bits(entryExtra(e), rules);
    const uint32_t de = decodeSym(in, *dist, rules);
    if (de & kForbidden) fail(rules, InflateFault::BadDistanceCode);
    const int64_t distance = entryValue(de) + in.bits(entryExtra(de), rules);
    match(length, distance);
    return true;
  }

  // The fast loop over one stretch: bits and positions in locals (stores
  // through the output pointer could otherwise alias the reader's fields
  // and force them back to memory on every byte). Returns true at the end
  // of the block. Inlined into one copy per instruction set.
  [[gnu::always_inline]] inline bool fastStretch() {
    constexpr size_t kRoom = kStepOut + kOverrun;
    if (out.cap - out.size < kRoom) out.reserve(kRoom);
    uint8_t* op = out.buf + out.size;
    uint8_t* const start = op;
    // Read once: a store through op may alias the field, which would make
    // the compiler load it again after every byte written.
    const int64_t totalAtStart = out.total;
    // Room for a whole step (and what a copy may store past it) below the
    // end of the buffer and below both limits.
    const int64_t room = std::min(out.keepLimit, out.failLimit) - out.total - kStepOut;
    uint8_t* const bufLimit = out.buf + out.cap - kRoom;
    uint8_t* const opLimit = room < bufLimit - op ? op + room : bufLimit;
    const uint8_t* ip = in.data + in.pos;
    const uint8_t* const ipLimit = in.data + in.len - 16;
    uint64_t buf = in.buf;
    unsigned cnt = in.count;
    const uint32_t* const litTable = lit->primary;
    const uint32_t* const distTable = dist->primary;
    bool endOfBlock = false;
#define KB_INFLATE_SAVE()                       \
  do {                                          \
    in.buf = buf;                               \
    in.count = cnt & 63;                        \
    in.pos = static_cast<size_t>(ip - in.data); \
  } while (0)
#define KB_INFLATE_LOAD()  \
  do {                     \
    buf = in.buf;          \
    cnt = in.count;        \
    ip = in.data + in.pos; \
  } while (0)
    // The bits above the count are those of the next bytes, in place, so
    // OR-ing them in again changes nothing.
// Only the low six bits of the count are kept exact (entries are
// subtracted whole), so the count is read through & 63.
#define KB_INFLATE_REFILL()     \
  do {                          \
    uint64_t w;                 \
    std::memcpy(&w, ip, 8);     \
    buf |= w << (cnt & 63);     \
    ip += 7 - ((cnt >> 3) & 7); \
    cnt |= 56;                  \
  } while (0)
#define KB_INFLATE_CONSUME(entry) \
  do {                            \
    buf >>= (entry)&63;           \
    cnt -= (entry);               \
  } while (0)
    // Each turn starts refilled and with the entry of the next bits looked
    // up: the lookup of the next symbol is issued before the current one's
    // bytes are stored, so its latency hides behind the stores. Looking up
    // ahead of a refill is sound: the word loaded holds the real next bits
    // up to bit 63, and a step consumes at most 48 of them.
    if (ip <= ipLimit && op <= opLimit) {
      KB_INFLATE_REFILL();
      uint32_t e = litTable[buf & kLitMask];
      do {
        if (e & kLiteral) {
          // Up to two more literals from the same refill: three codes take
          // at most 33 bits.
          KB_INFLATE_CONSUME(e);
          *op++ = static_cast<uint8_t>(e >> 16);
          e = litTable[buf & kLitMask];
          if (e & kLiteral) {
            KB_INFLATE_CONSUME(e);
            *op++ = static_cast<uint8_t>(e >> 16);
            e = litTable[buf & kLitMask];
            if (e & kLiteral) {
              KB_INFLATE_CONSUME(e);
              *op++ = static_cast<uint8_t>(e >> 16);
              e = litTable[buf & kLitMask];
              KB_INFLATE_REFILL();
              continue;
            }
          }
          // A match takes up to 48 bits: load again (the bits the entry was
          // looked up with stay where they are).
          KB_INFLATE_REFILL();
        }
        if (!e) {
          KB_INFLATE_SAVE();
          e = walkPastPrimary(in, *lit, rules);
          KB_INFLATE_LOAD();
          if (e & kLiteral) {
            *op++ = static_cast<uint8_t>(e >> 16);
            e = litTable[buf & kLitMask];
            KB_INFLATE_REFILL();
            continue;
          }
        }
        if (e & kEndOfBlock) {
          KB_INFLATE_CONSUME(e);
          endOfBlock = true;
          break;
        }
        if (e & kForbidden) fail(rules, InflateFault::BadLength);
        const uint32_t length = (e >> 16) + static_cast<uint32_t>(lowBits(buf, e & 63) >> ((e >> 8) & 63));
        KB_INFLATE_CONSUME(e);
        uint32_t de = distTable[buf & kDistMask];
        if (!de) {
          KB_INFLATE_SAVE();
          de = walkPastPrimary(in, *dist, rules);
          KB_INFLATE_LOAD();
        }
        if (de & kForbidden) fail(rules, InflateFault::BadDistanceCode);
        const uint32_t distance = (de >> 16) + static_cast<uint32_t>(lowBits(buf, de & 63) >> ((de >> 8) & 63));
        KB_INFLATE_CONSUME(de);
        if (distance > totalAtStart + (op - start)) fail(rules, InflateFault::DistanceTooFar);
        e = litTable[buf & kLitMask];
        const uint8_t* src = op - distance;
        uint8_t* const end = op + length;
        // Whole words: the last may store up to kOverrun bytes past the
        // match, into the room the loop keeps free, later overwritten.
        if (distance >= 8) {
          copyWord(op, src);
          copyWord(op + 8, src + 8);
          copyWord(op + 16, src + 16);
          copyWord(op + 24, src + 24);
          if (length > 32) {
            op += 32;
            src += 32;
            do {
              copyWord(op, src);
              op += 8;
              src += 8;
            } while (op < end);
          }
        } else if (distance == 1) {
          const uint64_t w = *src * uint64_t{0x0101010101010101};
          do {
            std::memcpy(op, &w, 8);
            op += 8;
          } while (op < end);
        } else {
          // Byte by byte until the pattern has a whole period of at least
          // a word, then words at that period.
          const uint32_t period = kWordPeriod[distance];
          uint8_t* const head = op + std::min(period, length);
          for (; op < head; ++op) *op = op[-static_cast<ptrdiff_t>(distance)];
          src = op - period;
          while (op < end) {
            copyWord(op, src);
            op += 8;
            src += 8;
          }
        }
        op = end;
        KB_INFLATE_REFILL();
      } while (ip <= ipLimit && op <= opLimit);
    }
#undef KB_INFLATE_REFILL
#undef KB_INFLATE_CONSUME
#undef KB_INFLATE_LOAD
    KB_INFLATE_SAVE();
#undef KB_INFLATE_SAVE
    const int64_t added = op - start;
    out.size += static_cast<size_t>(added);
    out.total += added;
    return endOfBlock;
  }

  void codes() {
    // BMI2's shifts and bit extraction take a cycle or two off every
    // symbol; the same loop compiled for it runs where the processor has it.
    static const bool bmi2 = __builtin_cpu_supports("bmi2");
    for (;;) {
      while (in.len - in.pos >= 16 && out.total + kStepOut <= out.keepLimit && out.total + kStepOut <= out.failLimit) {
        if (bmi2 ? fastStretchBmi2(*this) : fastStretchPlain(*this)) return;
      }
      if (!carefulStep()) return;
    }
  }

  void run() {
    for (;;) {
      const uint32_t final = in.bits(1, rules);
      const uint32_t type = in.bits(2, rules);
      if (type == 0) {
        stored();
      } else if (type == 1) {
        lit = &fixedTables().lit;
        dist = &fixedTables().dist;
        codes();
      } else if (type == 2) {
        readDynamicTables();
        codes();
      } else {
        fail(rules, InflateFault::BadBlockType);
      }
      if (final) return;
    }
  }
};

bool fastStretchPlain(Decoder& d) { return d.fastStretch(); }

[[gnu::target("bmi2")]] bool fastStretchBmi2(Decoder& d) { return d.fastStretch(); }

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
