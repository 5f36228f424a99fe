// Strings: LStr, the language's immutable counted byte string, its
// counting, and StrBuilder, a string value written in place.
//
// Invariants: an LStr's bytes never change once another reference can see
// them (appendOwned is for the single owner only); data[len] is a NUL; hash
// is 0 until computed, never 0 after; a count of kStrForever marks a text
// that is never freed and whose copies are not counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/kb_assert.h"

namespace varno {

struct Value;

// ---------------------------------------------------------------------------
// LStr: an immutable, counted byte string. Values behave as if strings were
// copied; sharing the bytes is invisible because they never change. The hash
// is computed once, on first use as a table key.
struct LStr {
  std::atomic<int32_t> refs;
  mutable uint32_t hash;  // 0: not computed yet
  size_t len;
  char data[1];  // len bytes, then a NUL (handy for C calls)

  static LStr* make(std::string_view s);
  // The string a + b, written once into its own allocation.
  static LStr* make(std::string_view a, std::string_view b);
  std::string_view view() const { return {data, len}; }
  uint32_t hashCode() const;
  // s + b, written into s's own allocation when it has room, else into a
  // larger one (grown by half, so that a text built piece by piece is
  // copied a logarithmic number of times). Only for a string nobody else
  // sees: the caller holds its single reference. Returns the string, which
  // may have moved; its hash is forgotten.
  static LStr* appendOwned(LStr* s, std::string_view b);
};

// The count of a text that is never freed (constStrV): copies of it skip
// the two atomic operations of counting, which matter where a native puts
// the same constant keys into a new record on every call.
inline constexpr int32_t kStrForever = -0x40000000;

// FNV-1a over the bytes, folded so that 0 stays free as LStr's "not
// computed" mark. Inline: table lookups by text hash their key with it.
inline uint32_t hashBytes(std::string_view s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h ? h : 1;
}

inline void strRetain(LStr* s) {
  if (s->refs.load(std::memory_order_relaxed) != kStrForever) s->refs.fetch_add(1, std::memory_order_relaxed);
}
inline void strRelease(LStr* s) {
  if (s->refs.load(std::memory_order_relaxed) == kStrForever) return;
  KB_ASSERT(s->refs.load(std::memory_order_relaxed) > 0);  // released once too often
  if (s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) std::free(s);
}

// StrBuilder: a string value written in place, for bytes whose final length
// is not known beforehand (network bodies): they go straight into the
// value's own allocation, grown by realloc, so a large text is held once
// and never copied. Invariant: bytes [0, size()) are written, capacity is
// at least size(); take() hands the value over and leaves the builder empty.
class StrBuilder {
 public:
  StrBuilder() = default;
  StrBuilder(const StrBuilder&) = delete;
  StrBuilder& operator=(const StrBuilder&) = delete;
  StrBuilder(StrBuilder&& o) noexcept;
  StrBuilder& operator=(StrBuilder&& o) noexcept;
  ~StrBuilder();
  // Room for at least n more bytes after the written ones; write them
  // there, then commit how many were written.
  char* room(size_t n);
  void commit(size_t n) {
    KB_ASSERT(n <= cap_ - len_);  // never past the room asked for
    len_ += n;
  }
  void append(std::string_view s);
  void clear() { len_ = 0; }
  size_t size() const { return len_; }
  std::string_view view() const { return p_ ? std::string_view(p_->data, len_) : std::string_view(); }
  Value take();

 private:
  LStr* p_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
};

}  // namespace varno
