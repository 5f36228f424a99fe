#include "pictures/zflate.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/deflate_tables.h"
#include "base/errors.h"

// How the compressor stays fast with its output fixed:
// - A 64-bit bit buffer written out 32 bits at a time, and per-length and
//   per-distance tables holding each code already reversed together with
//   its extra bits, so a match costs two table reads and two writes.
// - Match lengths compared a word at a time, and a candidate skipped at
//   once when the byte that would make it longer than the best differs (it
//   cannot then be strictly longer, so the choice is unchanged).
// - The match finder's tables live per thread and take 16 bits a slot
//   (see Finder): 192 KiB in all, of which 64 KiB are cleared per input.
// - The chain links are kept for the last 32768 positions only: every
//   candidate the walk may visit lies within 32768 bytes, and its link was
//   written when it was inserted and not since (the position 32768 further
//   is not inserted yet). A link is a 16-bit distance back, and a second
//   table links each position to the one two back, so the walk, which
//   waits on a load at each step, takes two candidates a step. Positions
//   are 64-bit for inputs of 2^31 bytes or more.
// - The Adler-32 sums 16 bytes a step in SSE2 registers.
// - The fixed block is given up as soon as it passes the stored bound,
//   since the stored blocks then replace it whatever follows.

namespace varno::zflate {

namespace {

constexpr int kWindow = 32768;
constexpr int kMaxCandidates = 48;
constexpr int kMaxMatch = 258;

uint32_t reversed(uint32_t code, int n) {
  uint32_t r = 0;
  for (int i = 0; i < n; ++i) r = (r << 1) | ((code >> i) & 1);
  return r;
}

// A code with its bits in the order they are written, and their number.
struct Code {
  uint32_t bits;
  uint8_t count;
};

struct Codes {
  Code literal[288];
  Code length[kMaxMatch + 1];  // symbol and extra bits, by match length
  uint8_t distLow[256];        // distance code by distance - 1 below 256
  uint8_t distHigh[256];       // by (distance - 1) >> 7 from 256 on
  Code distance[30];           // each distance code, reversed, with its extra bit count

  Codes() {
    for (uint32_t v = 0; v < 288; ++v) {
      // The fixed codes of RFC 1951, most significant bit first.
      const int n = deflate::fixedLitLenLength(static_cast<int>(v));
      const uint32_t code = v < 144 ? 0x30 + v : v < 256 ? 0x190 + (v - 144) : v < 280 ? v - 256 : 0xC0 + (v - 280);
      literal[v] = {reversed(code, n), static_cast<uint8_t>(n)};
    }
    for (int len = 3; len <= kMaxMatch; ++len) {
      int s = 28;
      while (deflate::kLengthBase[s] > len) --s;  // the largest base at most len
      const Code sym = literal[257 + s];
      const uint32_t extra = static_cast<uint32_t>(len - deflate::kLengthBase[s]);
      length[len] = {sym.bits | extra << sym.count, static_cast<uint8_t>(sym.count + deflate::kLengthExtra[s])};
    }
    auto codeOf = [](int distance) {
      int c = 29;
      while (deflate::kDistanceBase[c] > distance) --c;
      return static_cast<uint8_t>(c);
    };
    for (int d = 0; d < 256; ++d) distLow[d] = codeOf(d + 1);
    for (int h = 2; h < 256; ++h) distHigh[h] = codeOf((h << 7) + 1);
    for (uint32_t d = 0; d < 30; ++d)
      distance[d] = {reversed(d, 5), static_cast<uint8_t>(5 + deflate::kDistanceExtra[d])};
  }
};

const Codes& codes() {
  static const Codes c;
  return c;
}

class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out), start_(out) {}
  // Appends the n (at most 32) low bits of value, least significant first.
  // The buffer is stored whole each time and the output moves on by the
  // whole bytes in it, so no branch depends on how full it is; the store
  // may write up to 8 bytes past them, which the caller's room allows.
  void putBits(uint64_t value, unsigned n) {
    buf_ |= value << count_;
    count_ += n;
    std::memcpy(out_, &buf_, 8);  // little-endian: the first bits first
    out_ += count_ >> 3;
    buf_ >>= count_ & ~7u;
    count_ &= 7;
  }
  void put(const Code& c) { putBits(c.bits, c.count); }
  // Writes the pending bits, padded with zeros to whole bytes.
  void flush() {
    while (count_ > 0) {
      *out_++ = static_cast<uint8_t>(buf_);
      buf_ >>= 8;
      count_ = count_ > 8 ? count_ - 8 : 0;
    }
    buf_ = 0;
  }
  size_t written() const { return static_cast<size_t>(out_ - start_); }
  const uint8_t* at() const { return out_; }

 private:
  uint8_t* out_;
  uint8_t* start_;
  uint64_t buf_ = 0;
  unsigned count_ = 0;
};

inline uint32_t hashAt(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0] & 0x1F) << 10) ^ (static_cast<uint32_t>(p[1]) << 5) ^ p[2];
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The number of equal bytes at a and b, at most maxLen.
inline size_t matchLength(const uint8_t* a, const uint8_t* b, size_t maxLen) {
  size_t len = 0;
  while (len + 8 <= maxLen) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (const uint64_t diff = x ^ y) return len + (static_cast<size_t>(__builtin_ctzll(diff)) >> 3);
    len += 8;
  }
  while (len < maxLen && a[len] == b[len]) ++len;
  return len;
}

// The fixed-Huffman block of data into out (room for bound + 16 bytes, where
// the bit writer's word stores past its last whole byte still fall);
// false, as soon as it is known, when it would pass `bound` bytes.
// The match finder's tables, kept per thread so that a small input (a
// page's content) pays for no allocation. All take 16 bits a slot, so
// together they take 192 KiB and mostly stay in the nearer caches:
// - head: per hash, the newest position p as p - origin + 1, 0 for none.
//   The origin trails the positions by more than a window: before a step
//   could insert a position that would no longer fit (at most a whole
//   match past the position looked up), every entry moves down by
//   kHeadShift, a little less than a window (those that fall below 1 were
//   then more than a window back from anything looked up later, and
//   become none). "None" reads as origin - 1, more than a window back from
//   any position looked up, so the window test alone turns it down.
//   Cleared for each input (64 KiB).
// - link: per position modulo the window, the distance back to the
//   previous position of the same hash, kFar when there is none within
//   the window (the walk stops there either way, since it stops past the
//   window). A link is only read for a position inserted in this call,
//   so the links need no clearing.
// - link2: the distance back to the position before that one (the
//   previous position's own link added, kFar past 16 bits), so the walk
//   finds two candidates with one wait for memory. While the previous
//   position is within the window its link is still its own (the slot is
//   only taken again a window later), so link2 is always link plus the
//   previous position's link wherever the walk reads it.
struct Finder {
  uint16_t head[kWindow];
  uint16_t link[kWindow];
  uint16_t link2[kWindow];  // two links at once: to the position before the previous one
};

Finder& finder() {
  thread_local std::unique_ptr<Finder> f(new Finder());  // zeroed once: every slot is then a defined value
  return *f;
}

// The head entries move down by kHeadShift when the position looked up is
// kHeadShiftAt past the origin. The entries that fall below 1 lie at least
// kHeadShiftAt - kHeadShift + 1 back from it, more than a window, and so
// does the new origin; a step inserts positions up to a whole match on,
// which still fit in 16 bits until the next move.
constexpr int kHeadShift = kWindow - 512;
constexpr int kHeadShiftAt = 0xFFFF - kMaxMatch;
static_assert(kHeadShiftAt - kHeadShift + 1 > kWindow && kHeadShiftAt - kHeadShift > kWindow);

// Moves every head entry down by kHeadShift, saturating at none.
void moveHeadsDown(uint16_t* head) {
  const __m128i window = _mm_set1_epi16(static_cast<int16_t>(kHeadShift));
  for (int k = 0; k < kWindow; k += 8) {
    auto* at = reinterpret_cast<__m128i*>(head + k);
    _mm_storeu_si128(at, _mm_subs_epu16(_mm_loadu_si128(at), window));
  }
}

template <class Pos>
bool fixedBlock(const uint8_t* data, Pos n, uint8_t* out, size_t bound, size_t& written) {
  const Codes& c = codes();
  Finder& f = finder();
  uint16_t* const head = f.head;
  uint16_t* const link = f.link;
  uint16_t* const link2 = f.link2;
  std::memset(head, 0, sizeof f.head);
  Pos origin = -kWindow;
  // The newest position of a hash (origin - 1 for none).
  auto headOf = [&](uint32_t h) { return static_cast<Pos>(origin + head[h] - 1); };
  auto setHead = [&](uint32_t h, Pos p) { head[h] = static_cast<uint16_t>(p - origin + 1); };
  // kFar: no previous position within the window; as a distance back it
  // leads past the window, so the walk's window test ends the chain.
  constexpr uint16_t kFar = 0xFFFF;
  auto setLink = [&](Pos p, Pos before) {
    const Pos back = p - before;
    // The previous position's own link is read before this one is
    // written: at a whole window back, both have the same slot.
    const uint32_t two = static_cast<uint32_t>(back) + link[before & (kWindow - 1)];
    const bool near = back <= kWindow;
    link[p & (kWindow - 1)] = near ? static_cast<uint16_t>(back) : kFar;
    link2[p & (kWindow - 1)] = near && two < kFar ? static_cast<uint16_t>(two) : kFar;
  };
  auto insert = [&](Pos p) {
    const uint32_t h = hashAt(data + p);
    setLink(p, headOf(h));
    setHead(h, p);
  };
  BitWriter w(out);
  w.putBits(1 | 1 << 1, 3);  // BFINAL 1, BTYPE 1
  const uint8_t* const giveUp = out + bound;
  Pos j = 0;
  // The hash of position hashedAt, made a step ahead.
  Pos hashedAt = -1;
  uint32_t hashAhead = 0;
  while (j < n) {
    if (w.at() > giveUp) return false;
    if (j + 2 >= n) {
      w.put(c.literal[data[j]]);
      ++j;
      continue;
    }
    if (j - origin >= kHeadShiftAt) {
      moveHeadsDown(head);
      origin += kHeadShift;
    }
    const uint32_t h = hashedAt == j ? hashAhead : hashAt(data + j);
    Pos cand = headOf(h);
    // The next position's head, for when this one gives a literal.
    if (j + 3 < n) {
      hashedAt = j + 1;
      hashAhead = hashAt(data + j + 1);
      __builtin_prefetch(head + hashAhead);
    }
    const Pos windowStart = j - kWindow;
    if (cand < windowStart) {
      w.put(c.literal[data[j]]);
      setLink(j, cand);
      setHead(h, j);
      ++j;
      continue;
    }
    const size_t maxLen = static_cast<size_t>(n - j) < kMaxMatch ? static_cast<size_t>(n - j) : kMaxMatch;
    const uint8_t* here = data + j;
    size_t best = 0;
    Pos bestDist = 0;
    // Candidates two at a time: the second's position is the first's link
    // and the third's is the pair link, both loaded at once, so the walk
    // waits on one load per two candidates.
    int left = kMaxCandidates;
    // Matches shorter than 3 are never taken, and leaving them out of the
    // best changes nothing taken: so the best is 0 or at least 3, and a
    // first match needs the 3 bytes of `here` (a word read at a candidate
    // stays within the data: here + 3 is at most its end).
    const uint32_t here3 =
        static_cast<uint32_t>(here[0]) | static_cast<uint32_t>(here[1]) << 8 | static_cast<uint32_t>(here[2]) << 16;
    auto tryCandidate = [&](Pos at) {
      const uint8_t* there = data + at;
      // From 3 on, a candidate can only be strictly longer than the best
      // when it agrees on the byte just past the best length (and the three
      // before it, tested in the same word).
      if (best == 0 ? (load32(there) & 0xFFFFFF) == here3 : load32(there + best - 3) == load32(here + best - 3)) {
        const size_t len = matchLength(there, here, maxLen);
        if (len > best) {
          best = len;
          bestDist = j - at;
          if (len >= maxLen) return false;
        }
      }
      return --left > 0;
    };
    for (;;) {
      const Pos second = cand - link[cand & (kWindow - 1)];
      const Pos third = cand - link2[cand & (kWindow - 1)];
      if (!tryCandidate(cand) || second < windowStart) break;
      if (!tryCandidate(second) || third < windowStart) break;
      cand = third;
    }
    if (best < 3) {
      w.put(c.literal[data[j]]);
      setLink(j, headOf(h));
      setHead(h, j);
      ++j;
      continue;
    }
    // The length and the distance in one write: at most 13 + 18 bits.
    const Code& lengthCode = c.length[best];
    const uint32_t d = static_cast<uint32_t>(bestDist) - 1;
    const int code = d < 256 ? c.distLow[d] : c.distHigh[d >> 7];
    const uint64_t distanceBits = c.distance[code].bits | static_cast<uint64_t>(bestDist - deflate::kDistanceBase[code])
                                                              << 5;
    w.putBits(lengthCode.bits | distanceBits << lengthCode.count, lengthCode.count + c.distance[code].count);
    const Pos end = j + static_cast<Pos>(best);
    const Pos lastInsert = end < n - 2 ? end : n - 2;  // p + 2 < n
    for (Pos p = j; p < lastInsert; ++p) insert(p);
    j = end;
  }
  w.put(c.literal[256]);
  w.flush();
  written = w.written();
  return written <= bound;
}

[[noreturn]] void raiseValue(const char* message) { throw ValueError(message); }

}  // namespace

uint32_t adler32(std::string_view data) {
  constexpr uint32_t kMod = 65521;
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t left = data.size();
  uint64_t a = 1, b = 0;
  // Over a run of 16-byte chunks x_0..x_{m-1} entering with sums (a, b):
  //   a' = a + sum of all bytes
  //   b' = b + 16 m a + 16 * (sum over chunks of the byte sums before it)
  //          + sum over chunks of sum_i (16 - i) x_i
  // The weighted lanes stay below 2^32 over runs of 2^15 chunks (a lane
  // adds less than 12,000 a chunk); the rest is done in 64 bits and
  // reduced once a run.
  constexpr size_t kRunChunks = 1 << 15;
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (left >= 16) {
    const size_t chunks = std::min(left / 16, kRunChunks);
    __m128i byteSums = zero;    // two 64-bit lanes
    __m128i sumsBefore = zero;  // two 64-bit lanes
    __m128i weighted = zero;    // four 32-bit lanes
    for (size_t k = 0; k < chunks; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      sumsBefore = _mm_add_epi64(sumsBefore, byteSums);
      byteSums = _mm_add_epi64(byteSums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
      p += 16;
    }
    uint64_t lanes[2], before[2];
    uint32_t w[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), byteSums);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(before), sumsBefore);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), weighted);
    const uint64_t bytes = lanes[0] + lanes[1];
    b = (b + 16 * chunks * a + 16 * (before[0] + before[1]) + w[0] + w[1] + w[2] + w[3]) % kMod;
    a = (a + bytes) % kMod;
    left -= chunks * 16;
  }
  while (left-- > 0) {
    a += *p++;
    b += a;
  }
  return static_cast<uint32_t>(b % kMod) << 16 | static_cast<uint32_t>(a % kMod);
}

namespace {

std::string compress(std::string_view input, bool wide) {
  const auto* data = reinterpret_cast<const uint8_t*>(input.data());
  const size_t n = input.size();
  const size_t bound = n + n / 64 + 16;
  std::string out;
  out.resize(2 + bound + 16 + 4);
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  o[0] = 0x78;
  o[1] = 0x9C;
  size_t written = 0;
  const bool fixed = n < (size_t{1} << 31) - kWindow && !wide
                         ? fixedBlock<int32_t>(data, static_cast<int32_t>(n), o + 2, bound, written)
                         : fixedBlock<int64_t>(data, static_cast<int64_t>(n), o + 2, bound, written);
  if (!fixed) {
    const size_t blocks = n == 0 ? 1 : (n + 65534) / 65535;
    out.resize(2 + n + 5 * blocks + 4);
    o = reinterpret_cast<uint8_t*>(out.data());
    uint8_t* p = o + 2;
    size_t at = 0;
    for (size_t b = 0; b < blocks; ++b) {
      const size_t len = n - at < 65535 ? n - at : 65535;
      *p++ = b + 1 == blocks ? 1 : 0;
      p[0] = static_cast<uint8_t>(len);
      p[1] = static_cast<uint8_t>(len >> 8);
      p[2] = static_cast<uint8_t>(~len);
      p[3] = static_cast<uint8_t>(~len >> 8);
      p += 4;
      std::memcpy(p, data + at, len);
      p += len;
      at += len;
    }
    written = static_cast<size_t>(p - (o + 2));
  }
  const uint32_t sum = adler32(input);
  uint8_t* t = o + 2 + written;
  t[0] = static_cast<uint8_t>(sum >> 24);
  t[1] = static_cast<uint8_t>(sum >> 16);
  t[2] = static_cast<uint8_t>(sum >> 8);
  t[3] = static_cast<uint8_t>(sum);
  out.resize(2 + written + 4);
  return out;
}

}  // namespace

std::string zlibCompress(std::string_view input) { return compress(input, false); }

std::string detail::zlibCompressWide(std::string_view input) { return compress(input, true); }

// This codec's words: a stored block cut short is a truncated stream like
// any other, and a distance past the start is as invalid as a distance
// code that does not exist.
InflateMessages kZflateMessages = {
    "flux deflate tronqué",      // InflateFault::Truncated
    "flux deflate tronqué",      // InflateFault::StoredTruncated
    "code de Huffman invalide",  // InflateFault::BadCode
    "longueurs invalides",       // InflateFault::BadRepeat
    "longueur invalide",         // InflateFault::BadLength
    "distance invalide",         // InflateFault::BadDistanceCode
    "distance invalide",         // InflateFault::DistanceTooFar
    "sortie trop volumineuse",   // InflateFault::TooLarge, not met (see below)
    "bloc deflate invalide",     // InflateFault::BadBlockType
};

InflateRules inflateRules(int64_t maxOut) {
  // Past the limit the rest is decoded and dropped (failOverLimit false),
  // so InflateFault::TooLarge is not met here.
  InflateRules r{};
  r.raise = raiseValue;
  r.messages = &kZflateMessages;
  r.maxOut = maxOut;
  r.failOverLimit = false;
  return r;
}

std::string inflateRaw(std::string_view data, int64_t start, int64_t maxOut) {
  return inflateEngine(data, start < 0 ? 0 : static_cast<size_t>(start), inflateRules(maxOut));
}

std::string zlibDecompress(std::string_view data, int64_t maxOut) {
  if (data.size() < 2) throw ValueError("flux zlib vide");
  return inflateRaw(data, 2, maxOut);
}

}  // namespace varno::zflate
