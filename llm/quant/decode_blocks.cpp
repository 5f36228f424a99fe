// One decoder per block format, each a straight-line function of one block
// (the reference), and the row loops around them.
//
// Invariants: a K-type element is (d × scale) × quant, the product of the
// scales first; a block's fields are read little-endian at the offsets of
// its layout; nothing here allocates.
#include <cstring>

#include "llm/quant/dispatch.h"
#include "llm/quant/cpu_features.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

// GCC and clang build both versions and pick one when the program loads.
#if defined(__x86_64__) && defined(__GNUC__)
#define VARNO_LLM_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VARNO_LLM_CLONES
#endif

namespace varno::llm::detail {

namespace {

inline float f16At(const uint8_t* p) { return halfToFloat(rdLe16(p)); }

// Low nibbles give elements 0..15 and high nibbles 16..31. One loop per
// half (contiguous stores) vectorises; one loop with two stores per byte
// stayed scalar.
inline void blockQ4_0(const uint8_t* __restrict p, float* __restrict y) {
  const float d = f16At(p);
  const uint8_t* qs = p + 2;
  for (int j = 0; j < 16; ++j) y[j] = float(int(qs[j] & 0x0F) - 8) * d;
  for (int j = 0; j < 16; ++j) y[j + 16] = float(int(qs[j] >> 4) - 8) * d;
}

inline void blockQ4_1(const uint8_t* __restrict p, float* __restrict y) {
  const float d = f16At(p);
  const float m = f16At(p + 2);
  const uint8_t* qs = p + 4;
  for (int j = 0; j < 16; ++j) y[j] = float(qs[j] & 0x0F) * d + m;
  for (int j = 0; j < 16; ++j) y[j + 16] = float(qs[j] >> 4) * d + m;
}

inline void blockQ5_0(const uint8_t* __restrict p, float* __restrict y) {
  const float d = f16At(p);
  const uint32_t qh = rdLe32(p + 2);
  const uint8_t* qs = p + 6;
  for (int j = 0; j < 16; ++j) {
    const int x0 = (qs[j] & 0x0F) | int(((qh >> j) & 1) << 4);
    const int x1 = (qs[j] >> 4) | int(((qh >> (j + 16)) & 1) << 4);
    y[j] = float(x0 - 16) * d;
    y[j + 16] = float(x1 - 16) * d;
  }
}

inline void blockQ5_1(const uint8_t* __restrict p, float* __restrict y) {
  const float d = f16At(p);
  const float m = f16At(p + 2);
  const uint32_t qh = rdLe32(p + 4);
  const uint8_t* qs = p + 8;
  for (int j = 0; j < 16; ++j) {
    const int x0 = (qs[j] & 0x0F) | int(((qh >> j) & 1) << 4);
    const int x1 = (qs[j] >> 4) | int(((qh >> (j + 16)) & 1) << 4);
    y[j] = float(x0) * d + m;
    y[j + 16] = float(x1) * d + m;
  }
}

inline void blockQ8_0(const uint8_t* __restrict p, float* __restrict y) {
  const float d = f16At(p);
  const auto* qs = reinterpret_cast<const int8_t*>(p + 2);
  for (int i = 0; i < 32; ++i) y[i] = float(qs[i]) * d;
}

inline void blockQ8_1(const uint8_t* __restrict p, float* __restrict y) {
  const float d = f16At(p);
  const auto* qs = reinterpret_cast<const int8_t*>(p + 4);
  for (int i = 0; i < 32; ++i) y[i] = float(qs[i]) * d;
}

inline void blockQ8_K(const uint8_t* __restrict p, float* __restrict y) {
  float d;
  std::memcpy(&d, p, 4);
  const auto* qs = reinterpret_cast<const int8_t*>(p + 4);
  for (int i = 0; i < 256; ++i) y[i] = float(qs[i]) * d;
}

inline void blockQ2_K(const uint8_t* __restrict p, float* __restrict y) {
  const uint8_t* scales = p;
  const uint8_t* qs = p + 16;
  const float d = f16At(p + 80);
  const float dmin = f16At(p + 82);
  for (int h = 0; h < 2; ++h) {
    const uint8_t* q = qs + 32 * h;
    for (int k = 0; k < 4; ++k) {
      const int shift = 2 * k;
      float* out = y + 128 * h + 32 * k;
      uint8_t sc = scales[8 * h + 2 * k];
      float dl = d * float(sc & 0x0F);
      float ml = dmin * float(sc >> 4);
      for (int l = 0; l < 16; ++l) out[l] = dl * float((q[l] >> shift) & 3) - ml;
      sc = scales[8 * h + 2 * k + 1];
      dl = d * float(sc & 0x0F);
      ml = dmin * float(sc >> 4);
      for (int l = 0; l < 16; ++l) out[16 + l] = dl * float((q[16 + l] >> shift) & 3) - ml;
    }
  }
}

inline void blockQ3_K(const uint8_t* __restrict p, float* __restrict y) {
  const uint8_t* hmask = p;
  const uint8_t* qs = p + 32;
  const float d = f16At(p + 108);
  const uint32_t a0 = rdLe32(p + 96), a1 = rdLe32(p + 100), t = rdLe32(p + 104);
  const uint32_t w[4] = {(a0 & 0x0F0F0F0Fu) | ((t & 0x03030303u) << 4),
                         (a1 & 0x0F0F0F0Fu) | (((t >> 2) & 0x03030303u) << 4),
                         ((a0 >> 4) & 0x0F0F0F0Fu) | (((t >> 4) & 0x03030303u) << 4),
                         ((a1 >> 4) & 0x0F0F0F0Fu) | (((t >> 6) & 0x03030303u) << 4)};
  int S[16];
  for (int i = 0; i < 16; ++i) S[i] = int((w[i / 4] >> (8 * (i % 4))) & 0xFF) - 32;
  unsigned m = 1;
  for (int h = 0; h < 2; ++h) {
    const uint8_t* q = qs + 32 * h;
    for (int k = 0; k < 4; ++k) {
      const int shift = 2 * k;
      float* out = y + 128 * h + 32 * k;
      float dl = d * float(S[8 * h + 2 * k]);
      for (int l = 0; l < 16; ++l) out[l] = dl * float(int((q[l] >> shift) & 3) - ((hmask[l] & m) ? 0 : 4));
      dl = d * float(S[8 * h + 2 * k + 1]);
      for (int l = 0; l < 16; ++l)
        out[16 + l] = dl * float(int((q[16 + l] >> shift) & 3) - ((hmask[16 + l] & m) ? 0 : 4));
      m <<= 1;
    }
  }
}

// The scales of chunk k (elements 64k .. 64k + 63) of a Q4_K or Q5_K
// block: d × scale and dmin × min for each half of the chunk.
struct ChunkScales {
  float d1, m1, d2, m2;
};

inline ChunkScales chunkScalesK(const uint8_t* p, int k) {
  const float d = f16At(p);
  const float dmin = f16At(p + 2);
  uint8_t sc1, m1, sc2, m2;
  getScaleMinK4(2 * k, p + 4, sc1, m1);
  getScaleMinK4(2 * k + 1, p + 4, sc2, m2);
  return {d * float(sc1), dmin * float(m1), d * float(sc2), dmin * float(m2)};
}

inline void blockQ4_K(const uint8_t* __restrict p, float* __restrict y) {
  const uint8_t* qs = p + 16;
  for (int k = 0; k < 4; ++k) {
    const ChunkScales s = chunkScalesK(p, k);
    const uint8_t* q = qs + 32 * k;
    float* out = y + 64 * k;
    for (int l = 0; l < 32; ++l) out[l] = s.d1 * float(q[l] & 0x0F) - s.m1;
    for (int l = 0; l < 32; ++l) out[32 + l] = s.d2 * float(q[l] >> 4) - s.m2;
  }
}

inline void blockQ5_K(const uint8_t* __restrict p, float* __restrict y) {
  const uint8_t* qh = p + 16;
  const uint8_t* qs = p + 48;
  for (int k = 0; k < 4; ++k) {
    const ChunkScales s = chunkScalesK(p, k);
    const unsigned u1 = 1u << (2 * k), u2 = 2u << (2 * k);
    const uint8_t* q = qs + 32 * k;
    float* out = y + 64 * k;
    for (int l = 0; l < 32; ++l) out[l] = s.d1 * float((q[l] & 0x0F) + ((qh[l] & u1) ? 16 : 0)) - s.m1;
    for (int l = 0; l < 32; ++l) out[32 + l] = s.d2 * float((q[l] >> 4) + ((qh[l] & u2) ? 16 : 0)) - s.m2;
  }
}

inline void blockQ6_K(const uint8_t* __restrict p, float* __restrict y) {
  const float d = f16At(p + 208);
  const auto* scales = reinterpret_cast<const int8_t*>(p + 192);
  for (int h = 0; h < 2; ++h) {
    const uint8_t* ql = p + 64 * h;
    const uint8_t* qh = p + 128 + 32 * h;
    const int8_t* sc = scales + 8 * h;
    float* out = y + 128 * h;
    for (int g = 0; g < 2; ++g) {
      // One scale per run of 16 elements, hoisted out of the run.
      const float s1 = d * float(sc[g]), s2 = d * float(sc[g + 2]);
      const float s3 = d * float(sc[g + 4]), s4 = d * float(sc[g + 6]);
      for (int l = 16 * g; l < 16 * g + 16; ++l) {
        const int q1 = int((ql[l] & 0x0F) | ((qh[l] & 3) << 4)) - 32;
        const int q2 = int((ql[l + 32] & 0x0F) | (((qh[l] >> 2) & 3) << 4)) - 32;
        const int q3 = int((ql[l] >> 4) | (((qh[l] >> 4) & 3) << 4)) - 32;
        const int q4 = int((ql[l + 32] >> 4) | (((qh[l] >> 6) & 3) << 4)) - 32;
        out[l] = s1 * float(q1);
        out[l + 32] = s2 * float(q2);
        out[l + 64] = s3 * float(q3);
        out[l + 96] = s4 * float(q4);
      }
    }
  }
}

// The row loops. The block decoders take restrict pointers: block bytes
// and float output never overlap, and without saying so the compiler
// would keep most decoders scalar (a byte store may alias anything).
#define VARNO_LLM_ROW(name, block, bytes, elems)                                  \
  VARNO_LLM_CLONES void name(const uint8_t* src, float* dst, int64_t nb) {        \
    for (int64_t b = 0; b < nb; ++b) block(src + b * (bytes), dst + b * (elems)); \
  }

VARNO_LLM_ROW(rowQ4_0, blockQ4_0, 18, 32)
VARNO_LLM_ROW(rowQ4_1, blockQ4_1, 20, 32)
VARNO_LLM_ROW(rowQ5_0, blockQ5_0, 22, 32)
VARNO_LLM_ROW(rowQ5_1, blockQ5_1, 24, 32)
VARNO_LLM_ROW(rowQ8_0, blockQ8_0, 34, 32)
VARNO_LLM_ROW(rowQ8_1, blockQ8_1, 36, 32)
VARNO_LLM_ROW(rowQ2_K, blockQ2_K, 84, 256)
VARNO_LLM_ROW(rowQ3_K, blockQ3_K, 110, 256)
VARNO_LLM_ROW(rowQ4_K, blockQ4_K, 144, 256)
VARNO_LLM_ROW(rowQ5_K, blockQ5_K, 176, 256)
VARNO_LLM_ROW(rowQ6_K, blockQ6_K, 210, 256)
VARNO_LLM_ROW(rowQ8_K, blockQ8_K, 292, 256)

#if defined(__x86_64__) && defined(__GNUC__)
// Q4_0 and Q4_1 by hand in AVX2: GCC unrolls their block loops fully and
// then leaves them scalar. The same float32 operations in the same order
// as the block decoders above (no FMA in this target), so the same bits.
__attribute__((target("avx2"))) inline void nibblesTimes(__m128i bytes, __m256i offset, __m256 d, __m256 m,
                                                         bool withMin, float* y) {
  const __m128i mask = _mm_set1_epi8(0x0F);
  const __m128i halves[2] = {_mm_and_si128(bytes, mask), _mm_and_si128(_mm_srli_epi16(bytes, 4), mask)};
  for (int h = 0; h < 2; ++h)
    for (int k = 0; k < 2; ++k) {
      const __m128i q8 = k == 0 ? halves[h] : _mm_srli_si128(halves[h], 8);
      const __m256 q = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_cvtepu8_epi32(q8), offset));
      const __m256 v = withMin ? _mm256_add_ps(_mm256_mul_ps(q, d), m) : _mm256_mul_ps(q, d);
      _mm256_storeu_ps(y + 16 * h + 8 * k, v);
    }
}

__attribute__((target("avx2"))) void rowQ4_0Avx2(const uint8_t* src, float* dst, int64_t nb) {
  const __m256i eight = _mm256_set1_epi32(8);
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* p = src + b * 18;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    nibblesTimes(bytes, eight, _mm256_set1_ps(f16At(p)), _mm256_setzero_ps(), false, dst + b * 32);
  }
}

__attribute__((target("avx2"))) void rowQ4_1Avx2(const uint8_t* src, float* dst, int64_t nb) {
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* p = src + b * 20;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    nibblesTimes(bytes, _mm256_setzero_si256(), _mm256_set1_ps(f16At(p)), _mm256_set1_ps(f16At(p + 2)), true,
                 dst + b * 32);
  }
}

// Q4_K and Q8_K in AVX-512, sixteen floats per store: the decoders of the
// biggest rows, memory-bound once compiled well, which GCC's own
// vectorisation of the block loops above is not. Same float32 operations
// in the same order as blockQ4_K and blockQ8_K (d × scale first, no FMA).
#define VARNO_DEC512 __attribute__((target("avx512f,avx512bw,avx512vl,f16c")))

// GCC 12 takes the AVX-512 headers' deliberately undefined operands
// (_mm512_undefined_*) for uninitialised reads.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

VARNO_DEC512 inline void dec512Nibbles(__m128i bytes, __m512 scale, __m512 min, float* y) {
  const __m512 q = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes));
  _mm512_storeu_ps(y, _mm512_sub_ps(_mm512_mul_ps(scale, q), min));
}

VARNO_DEC512 void rowQ4_KAvx512(const uint8_t* src, float* dst, int64_t nb) {
  const __m256i m4 = _mm256_set1_epi8(0x0F);
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* p = src + b * 144;
    float* y = dst + b * 256;
    for (int k = 0; k < 4; ++k) {
      const ChunkScales s = chunkScalesK(p, k);
      const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16 + 32 * k));
      const __m256i lo = _mm256_and_si256(q, m4), hi = _mm256_and_si256(_mm256_srli_epi16(q, 4), m4);
      const __m512 d1 = _mm512_set1_ps(s.d1), m1 = _mm512_set1_ps(s.m1);
      const __m512 d2 = _mm512_set1_ps(s.d2), m2 = _mm512_set1_ps(s.m2);
      float* out = y + 64 * k;
      dec512Nibbles(_mm256_castsi256_si128(lo), d1, m1, out);
      dec512Nibbles(_mm256_extracti128_si256(lo, 1), d1, m1, out + 16);
      dec512Nibbles(_mm256_castsi256_si128(hi), d2, m2, out + 32);
      dec512Nibbles(_mm256_extracti128_si256(hi, 1), d2, m2, out + 48);
    }
  }
}

VARNO_DEC512 void rowQ8_KAvx512(const uint8_t* src, float* dst, int64_t nb) {
  for (int64_t b = 0; b < nb; ++b) {
    const uint8_t* p = src + b * 292;
    float d;
    std::memcpy(&d, p, 4);
    const __m512 dv = _mm512_set1_ps(d);
    float* y = dst + b * 256;
    for (int i = 0; i < 16; ++i) {
      const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 + 16 * i));
      _mm512_storeu_ps(y + 16 * i, _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(q)), dv));
    }
  }
}

#undef VARNO_DEC512
#pragma GCC diagnostic pop

// Read once at load; __builtin_cpu_init makes it safe before other
// constructors have run.
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
const bool kHasAvx512 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && cpuHasF16c();
}();
#else
constexpr bool kHasAvx2 = false, kHasAvx512 = false;
constexpr BlockRowDecoder rowQ4_0Avx2 = nullptr, rowQ4_1Avx2 = nullptr;
constexpr BlockRowDecoder rowQ4_KAvx512 = nullptr, rowQ8_KAvx512 = nullptr;
#endif

}  // namespace

BlockRowDecoder blockRowDecoder(GgmlType t) {
  switch (t) {
    case GgmlType::gtQ4_0: return kHasAvx2 ? rowQ4_0Avx2 : rowQ4_0;
    case GgmlType::gtQ4_1: return kHasAvx2 ? rowQ4_1Avx2 : rowQ4_1;
    case GgmlType::gtQ5_0: return rowQ5_0;
    case GgmlType::gtQ5_1: return rowQ5_1;
    case GgmlType::gtQ8_0: return rowQ8_0;
    case GgmlType::gtQ8_1: return rowQ8_1;
    case GgmlType::gtQ2_K: return rowQ2_K;
    case GgmlType::gtQ3_K: return rowQ3_K;
    case GgmlType::gtQ4_K: return kHasAvx512 ? rowQ4_KAvx512 : rowQ4_K;
    case GgmlType::gtQ5_K: return rowQ5_K;
    case GgmlType::gtQ6_K: return rowQ6_K;
    case GgmlType::gtQ8_K: return kHasAvx512 ? rowQ8_KAvx512 : rowQ8_K;
    default: return nullptr;
  }
}

VARNO_LLM_CLONES void decodeF16(const uint8_t* src, float* dst, int64_t n) {
  for (int64_t i = 0; i < n; ++i) dst[i] = halfTable[rdLe16(src + 2 * i)];
}

VARNO_LLM_CLONES void decodeBf16(const uint8_t* src, float* dst, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    uint16_t v;
    std::memcpy(&v, src + 2 * i, 2);  // little-endian host
    uint32_t bits = uint32_t(v) << 16;
    std::memcpy(dst + i, &bits, 4);
  }
}

}  // namespace varno::llm::detail
