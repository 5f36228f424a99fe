// Invariants: the two size tables are indexed by the type number and hold 0
// for every hole; `halfTable` is constant-initialised (no start-up order to
// get wrong); a decoder reads exactly one block's bytes and writes exactly
// its elements.
#include "llm/quant/formats.h"

#include <bit>
#include <cstring>

#include "llm/quant/dispatch.h"

namespace varno::llm {

namespace {

// One past the highest type number, 30. GgmlType is unsigned, so a lookup by enum value needs only
// this upper bound before it indexes a table.
constexpr int kTypeCount = 31;
constexpr int kBlockSize[kTypeCount] = {1, 1, 32, 32, 0, 0, 32, 32, 32, 32, 256, 256, 256, 256, 256, 256,
                                        0, 0, 0,  0,  0, 0, 0,  0,  1,  1,  1,   1,   1,   0,   1};
// Bytes per block, entry for entry with kBlockSize. The strides written out in finiteBlocks repeat
// these numbers, so a change here must be made there too.
constexpr int kTypeSize[kTypeCount] = {4, 2, 18, 20, 0, 0, 22, 24, 34, 36, 84, 110, 144, 176, 210, 292,
                                       0, 0, 0,  0,  0, 0, 0,  0,  1,  2,  4,  8,   8,   0,   2};
constexpr const char* kTypeNames[kTypeCount] = {
    "gtF32",  "gtF16",  "gtQ4_0", "gtQ4_1", "",       "",      "gtQ5_0", "gtQ5_1", "gtQ8_0", "gtQ8_1", "gtQ2_K",
    "gtQ3_K", "gtQ4_K", "gtQ5_K", "gtQ6_K", "gtQ8_K", "",      "",       "",       "",       "",       "",
    "",       "",       "gtI8",   "gtI16",  "gtI32",  "gtI64", "gtF64",  "",       "gtBF16"};

// What each type is to the engine, by type number: kWeight, a type a
// model's matrices may be stored in; kEncoded, one the encoder writes.
constexpr uint8_t kWeight = 1, kEncoded = 2, kBoth = kWeight | kEncoded;
// gtQ2_K, gtQ3_K and gtQ8_K can be read as weights but not encoded. gtQ8_1 has a block size, so it
// is a valid type, yet has neither role.
constexpr uint8_t kTypeRoles[kTypeCount] = {kBoth,   kBoth, kBoth, kBoth, 0,       0, kBoth, kBoth, kBoth, 0, kWeight,
                                            kWeight, kBoth, kBoth, kBoth, kWeight, 0, 0,     0,     0,     0, 0,
                                            0,       0,     0,     0,     0,       0, 0,     0,     kBoth};

bool hasRole(GgmlType t, uint8_t role) {
  const int v = int(t);
  return v < kTypeCount && (kTypeRoles[v] & role) != 0;
}

constexpr float halfToFloatImpl(uint16_t h) {
  const uint32_t s = uint32_t(h >> 15) << 31;
  const uint32_t e = (h >> 10) & 0x1F;
  const uint32_t m = h & 0x3FF;
  // Infinity has m = 0 and stays infinity; a NaN keeps its payload, moved to the top of the wider
  // mantissa, so it stays a NaN.
  if (e == 31) return std::bit_cast<float>(s | 0x7F800000u | (m << 13));
  // Adding 0x38000000 raises the exponent by 112, the difference of the two biases (127 - 15). For
  // 1.0, 0x3C00 << 13 is 0x07800000, and the sum is 0x3F800000.
  if (e != 0) return std::bit_cast<float>(s | ((uint32_t(h & 0x7FFF) << 13) + 0x38000000u));
  // m × 2^-24 is exact in float32; the sign is applied to the bits so that
  // zero keeps it.
  const float mag = float(m) * (1.0f / 16777216.0f);
  return std::bit_cast<float>(std::bit_cast<uint32_t>(mag) | s);
}

constexpr std::array<float, 65536> makeHalfTable() {
  std::array<float, 65536> t{};
  // The counter is wider than the pattern it stands for: a 16-bit one would wrap after 65535 and
  // the loop would not end.
  for (uint32_t h = 0; h < 65536; ++h) t[h] = halfToFloatImpl(uint16_t(h));
  return t;
}

}  // namespace

constinit const std::array<float, 65536> halfTable = makeHalfTable();

void initHalfTable(std::array<float, 65536>& table) {
  for (uint32_t h = 0; h < 65536; ++h) table[h] = halfToFloatSlow(uint16_t(h));
}

float halfToFloatSlow(uint16_t h) { return halfToFloatImpl(h); }

bool isWeightType(GgmlType t) { return hasRole(t, kWeight); }

bool isEncodableType(GgmlType t) { return hasRole(t, kEncoded); }

int blockSize(GgmlType t) {
  const int v = int(t);
  return v < kTypeCount ? kBlockSize[v] : 0;
}

int typeSize(GgmlType t) {
  const int v = int(t);
  return v < kTypeCount ? kTypeSize[v] : 0;
}

// Takes the raw number rather than the enum so that it can be checked before narrowing: 256 cast
// to the enum's one byte would pass for 0, gtF32.
bool isValidType(int64_t v) { return v >= 0 && v < kTypeCount && kBlockSize[v] != 0; }

std::string ggmlTypeName(GgmlType t) {
  const int v = int(t);
  return v < kTypeCount ? kTypeNames[v] : "";
}

// Whole blocks times bytes per block: 4096 elements of gtQ4_K are 16 blocks of 144 bytes, 2304 in
// all. The test for a zero block size has to come first, since the remainder and the division
// below use it as divisor.
int64_t rowBytes(GgmlType t, int64_t n) {
  const int bs = blockSize(t);
  if (bs == 0) throw QuantError("type non supporté : " + ggmlTypeName(t));
  if (n < 0) throw QuantError("longueur négative : " + std::to_string(n));
  if (n % bs != 0)
    throw QuantError("longueur " + std::to_string(n) + " non multiple du bloc " + std::to_string(bs) + " pour " +
                     ggmlTypeName(t));
  int64_t out = 0;
  // With one-element blocks the product can pass the 64-bit range: 2^61 elements of gtF32 would
  // need 2^63 bytes.
  if (__builtin_mul_overflow(n / bs, int64_t(typeSize(t)), &out))
    throw QuantError("taille de rangée hors limites : " + std::to_string(n) + " éléments de " + ggmlTypeName(t));
  return out;
}

namespace {

// A binary16 pattern with its exponent all ones: infinity or NaN.
inline bool halfIsFinite(uint16_t h) { return (h & 0x7c00) != 0x7c00; }

// Every half at offsets `at` (one or two of them) of each block of size
// `stride` bytes. The bits are or-ed into one accumulator per field so the
// loop does not branch per block.
bool finiteHalfFields(const uint8_t* data, int64_t bytes, int stride, int at, int at2) {
  uint32_t bad = 0;
  for (int64_t o = 0; o + stride <= bytes; o += stride) {
    bad |= uint32_t(!halfIsFinite(rdLe16(data + o + at)));
    // A negative at2 means that the block has a single half field.
    if (at2 >= 0) bad |= uint32_t(!halfIsFinite(rdLe16(data + o + at2)));
  }
  return bad == 0;
}

}  // namespace

bool finiteBlocks(GgmlType t, const uint8_t* data, int64_t bytes) {
  switch (t) {
    case GgmlType::gtF32: {
      uint32_t bad = 0;
      for (int64_t o = 0; o + 4 <= bytes; o += 4) bad |= uint32_t((rdLe32(data + o) & 0x7f800000u) == 0x7f800000u);
      return bad == 0;
    }
    case GgmlType::gtF16: {
      uint32_t bad = 0;
      for (int64_t o = 0; o + 2 <= bytes; o += 2) bad |= uint32_t(!halfIsFinite(rdLe16(data + o)));
      return bad == 0;
    }
    case GgmlType::gtBF16: {
      uint32_t bad = 0;
      for (int64_t o = 0; o + 2 <= bytes; o += 2) bad |= uint32_t((rdLe16(data + o) & 0x7f80) == 0x7f80);
      return bad == 0;
    }
    case GgmlType::gtQ4_0: return finiteHalfFields(data, bytes, 18, 0, -1);
    case GgmlType::gtQ4_1: return finiteHalfFields(data, bytes, 20, 0, 2);
    case GgmlType::gtQ5_0: return finiteHalfFields(data, bytes, 22, 0, -1);
    case GgmlType::gtQ5_1: return finiteHalfFields(data, bytes, 24, 0, 2);
    case GgmlType::gtQ8_0: return finiteHalfFields(data, bytes, 34, 0, -1);
    case GgmlType::gtQ2_K: return finiteHalfFields(data, bytes, 84, 80, 82);
    case GgmlType::gtQ3_K: return finiteHalfFields(data, bytes, 110, 108, -1);
    case GgmlType::gtQ4_K: return finiteHalfFields(data, bytes, 144, 0, 2);
    case GgmlType::gtQ5_K: return finiteHalfFields(data, bytes, 176, 0, 2);
    case GgmlType::gtQ6_K: return finiteHalfFields(data, bytes, 210, 208, -1);
    // The scale here is a 32-bit float at the start of each 292-byte block, so the half helper
    // does not apply.
    case GgmlType::gtQ8_K: {
      uint32_t bad = 0;
      for (int64_t o = 0; o + 292 <= bytes; o += 292) bad |= uint32_t((rdLe32(data + o) & 0x7f800000u) == 0x7f800000u);
      return bad == 0;
    }
    default: return true;
  }
}

float bf16ToFloat(uint16_t b) { return std::bit_cast<float>(uint32_t(b) << 16); }

// Sorts by the float32 exponent: NaN and infinity, too large, normal half, subnormal half, then
// too small. The sign is set aside first and or-ed back, so rounding works on magnitudes.
uint16_t floatToHalf(float x) {
  const uint32_t a = std::bit_cast<uint32_t>(x);
  const uint16_t s = uint16_t((a >> 16) & 0x8000);
  const uint32_t e = (a >> 23) & 0xFF;
  const uint32_t m = a & 0x7FFFFF;
  if (e == 255) return uint16_t(s | 0x7C00 | (m != 0 ? 0x0200 : 0));
  // Exponent 143 means 2^16 or more, beyond the largest finite half, 65504.
  if (e >= 143) return uint16_t(s | 0x7C00);
  if (e >= 113) {
    uint32_t h = ((e - 112) << 10) | (m >> 13);
    const uint32_t rest = m & 0x1FFF;
    // Bit 0x2000 of the input is the lowest bit kept, so a tie rounds up only when h is odd. 65520
    // is such a tie: 0x7BFF becomes 0x7C00, infinity.
    if (rest > 0x1000 || (rest == 0x1000 && (a & 0x2000) != 0)) ++h;  // may carry into 0x7C00
    return uint16_t(s | h);
  }
  if (e >= 102) {
    const uint32_t f = m | 0x800000;
    // The result counts units of 2^-24, so the 24-bit significand shifts right by 14 (e = 112) to
    // 24 (e = 102). A round-up from 0x3FF gives 0x400, which is already the pattern of the
    // smallest normal half.
    const uint32_t k = 126 - e;
    uint32_t h = f >> k;
    const uint32_t rest = f & ((1u << k) - 1);
    const uint32_t half = 1u << (k - 1);
    if (rest > half || (rest == half && (h & 1) != 0)) ++h;
    return uint16_t(s | h);
  }
  // Below 2^-25, half the smallest subnormal, everything rounds to a zero that keeps its sign.
  return s;
}

uint16_t floatToBf16(float x) {
  const uint32_t a = std::bit_cast<uint32_t>(x);
  // Setting the quiet bit keeps a NaN whose payload lies only in the low 16 bits, such as
  // 0x7F800001, from being cut down to infinity.
  if ((a & 0x7FFFFFFF) > 0x7F800000) return uint16_t((a >> 16) | 0x0040);
  // Adding 0x7FFF plus the lowest kept bit carries on a tie only if that bit is odd: 0x3F808000
  // gives 0x3F80, 0x3F818000 gives 0x3F82.
  return uint16_t((uint64_t(a) + ((a >> 16) & 1) + 0x7FFF) >> 16);
}

void dequantRow(GgmlType t, const void* src, float* dst, int64_t n) {
  // Comes before the type is looked at, so an empty row of an unsupported type returns without an
  // error.
  if (n <= 0) return;
  const auto* p = static_cast<const uint8_t*>(src);
  switch (t) {
    case GgmlType::gtF32: std::memcpy(dst, p, size_t(n) * 4); return;
    case GgmlType::gtF16: detail::decodeF16(p, dst, n); return;
    case GgmlType::gtBF16: detail::decodeBf16(p, dst, n); return;
    default: break;
  }
  const int bs = blockSize(t);
  // Holes (block size 0) and one-element types not handled above (the integers, gtF64) get a null
  // decoder and end in the QuantError below.
  const detail::BlockRowDecoder decode = bs > 1 ? detail::blockRowDecoder(t) : nullptr;
  if (decode == nullptr) throw QuantError("type non supporté : " + ggmlTypeName(t));
  decode(p, dst, n / bs);
}

std::vector<float> dequantRow(GgmlType t, const void* src, int64_t n) {
  std::vector<float> out(n > 0 ? size_t(n) : 0);
  if (n > 0) dequantRow(t, src, out.data(), n);
  return out;
}

}  // namespace varno::llm
