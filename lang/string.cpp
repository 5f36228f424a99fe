// Strings: counted byte strings, string values, constant texts and the
// builder of a string value written in place.
#include "lang/string.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "lang/core.h"

namespace varno {

// ---------------------------------------------------------------------------
// Strings

LStr* LStr::make(std::string_view s) { return make(s, std::string_view()); }

LStr* LStr::make(std::string_view a, std::string_view b) {
  if (b.size() > std::numeric_limits<size_t>::max() - sizeof(LStr) - a.size()) throw std::bad_alloc();
  size_t len = a.size() + b.size();
  // The header, the bytes and the NUL, without the padding that ends
  // sizeof(LStr): short texts then take one allocation class less.
  auto* p = static_cast<LStr*>(std::malloc(offsetof(LStr, data) + len + 1));
  if (!p) throw std::bad_alloc();
  new (&p->refs) std::atomic<int32_t>(1);
  p->hash = 0;
  p->len = len;
  if (!a.empty()) std::memcpy(p->data, a.data(), a.size());
  if (!b.empty()) std::memcpy(p->data + a.size(), b.data(), b.size());
  p->data[len] = '\0';
  return p;
}

LStr* LStr::appendOwned(LStr* s, std::string_view b) {
  // Only the single owner may write: another reference would see the bytes
  // change.
  KB_ASSERT(s->refs.load(std::memory_order_relaxed) == 1);
  if (b.empty()) return s;
  constexpr size_t kHead = offsetof(LStr, data);
  if (b.size() > std::numeric_limits<size_t>::max() / 2 - kHead - s->len) throw std::bad_alloc();
  size_t len = s->len + b.size();
  // The allocator's block is often larger than asked for: that slack is the
  // string's spare room, without a capacity field in every string.
  if (malloc_usable_size(s) < kHead + len + 1) {
    size_t want = kHead + len + len / 2 + 1;
    auto* p = static_cast<LStr*>(std::realloc(s, want));
    if (!p) throw std::bad_alloc();
    s = p;
  }
  std::memcpy(s->data + s->len, b.data(), b.size());
  s->len = len;
  s->data[len] = '\0';
  s->hash = 0;
  return s;
}

uint32_t LStr::hashCode() const {
  if (hash == 0) hash = hashBytes(view());
  KB_ASSERT(hash != 0 && data[len] == '\0');
  return hash;
}

// ---------------------------------------------------------------------------
// Value

// The kind is set only once the payload exists: if making it throws, the
// value under construction is still nil and its destructor frees nothing.
Value strV(std::string_view s) {
  Value v;
  v.s = LStr::make(s);
  v.kind = vkStr;
  return v;
}

namespace {
// The texts made by constStrV, one string object per text: views into
// those strings (which are never freed) to them. Never destroyed, so that
// threads still running at process exit can use it.
struct ConstKeys {
  std::mutex mu;
  std::unordered_map<std::string_view, LStr*> byText;
};
ConstKeys& constKeys() {
  static auto* keys = new ConstKeys;
  return *keys;
}
}  // namespace

Value constStrV(std::string_view s) {
  ConstKeys& ck = constKeys();
  std::lock_guard<std::mutex> lock(ck.mu);
  Value v;
  if (auto it = ck.byText.find(s); it != ck.byText.end()) {
    v.s = it->second;  // forever: a copy needs no count
  } else {
    v.s = LStr::make(s);
    v.s->hashCode();
    v.s->refs.store(kStrForever, std::memory_order_relaxed);
    ck.byText.emplace(v.s->view(), v.s);
  }
  v.kind = vkStr;
  return v;
}

Value findConstStr(std::string_view s) {
  ConstKeys& ck = constKeys();
  std::lock_guard<std::mutex> lock(ck.mu);
  Value v;
  if (auto it = ck.byText.find(s); it != ck.byText.end()) {
    v.s = it->second;
    v.kind = vkStr;
  }
  return v;
}

Value strV(std::string_view a, std::string_view b) {
  Value v;
  v.s = LStr::make(a, b);
  v.kind = vkStr;
  return v;
}

namespace {

// Large texts are written once, page after page, and a fault per 4 KB page
// dominates the time of a 100 MB download on a virtual machine: the grown
// part of a large builder is faulted in by one call. Only a hint; a kernel
// without it leaves the pages to fault one by one. (Huge pages would stop
// realloc from moving the block with mremap, and cost a copy instead.)
void adviseLarge(char* base, size_t from, size_t to) {
  constexpr size_t kLarge = 8u << 20;
  if (to < kLarge) return;
  constexpr uintptr_t kPage = 4096;
  uintptr_t start = (reinterpret_cast<uintptr_t>(base) + from + kPage - 1) & ~(kPage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(base) + to) & ~(kPage - 1);
  if (end <= start) return;
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
  madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

}  // namespace

StrBuilder::StrBuilder(StrBuilder&& o) noexcept : p_(o.p_), len_(o.len_), cap_(o.cap_) {
  o.p_ = nullptr;
  o.len_ = o.cap_ = 0;
}

StrBuilder& StrBuilder::operator=(StrBuilder&& o) noexcept {
  std::swap(p_, o.p_);
  std::swap(len_, o.len_);
  std::swap(cap_, o.cap_);
  return *this;
}

StrBuilder::~StrBuilder() { std::free(p_); }

char* StrBuilder::room(size_t n) {
  if (cap_ - len_ < n) {
    size_t want = len_ + n;
    size_t cap = cap_ < 4096 ? 4096 : cap_ * 2;
    if (cap < want) cap = want;
    // sizeof(LStr) already counts one byte: the terminating NUL's.
    auto* p = static_cast<LStr*>(std::realloc(p_, sizeof(LStr) + cap));
    if (!p) throw std::bad_alloc();
    size_t old = cap_;
    p_ = p;
    cap_ = cap;
    adviseLarge(p_->data, old, cap);
  }
  return p_->data + len_;
}

void StrBuilder::append(std::string_view s) {
  if (s.empty()) return;
  std::memcpy(room(s.size()), s.data(), s.size());
  len_ += s.size();
}

Value StrBuilder::take() {
  if (!p_) room(1);  // the empty text still needs its NUL
  LStr* p = p_;
  if (cap_ > len_ + 4096) {  // give back what the doubling left unused
    if (auto* q = static_cast<LStr*>(std::realloc(p, sizeof(LStr) + len_))) p = q;
  }
  new (&p->refs) std::atomic<int32_t>(1);
  p->hash = 0;
  p->len = len_;
  p->data[len_] = '\0';
  p_ = nullptr;
  len_ = cap_ = 0;
  Value v;
  v.kind = vkStr;
  v.s = p;
  return v;
}

}  // namespace varno
