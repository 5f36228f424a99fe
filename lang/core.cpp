// Values, tables and the counting semaphore.
#include "lang/core.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>

#include "base/text.h"
#include "base/unicase.h"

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

static uint32_t hashBytes(std::string_view s) {
  // FNV-1a, folded so that 0 stays free as the "not computed" mark.
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h ? h : 1;
}

uint32_t LStr::hashCode() const {
  if (hash == 0) hash = hashBytes(view());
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

Value tableV(LTable* t) {
  Value v;
  if (!t) return v;
  retain(t);
  v.kind = vkTable;
  v.t = t;
  return v;
}

Value tableV(const Ref<LTable>& t) { return tableV(t.get()); }

Value funcV(LFunc* f) {
  Value v;
  if (!f) return v;
  retain(f);
  v.kind = vkFunc;
  v.f = f;
  return v;
}

Value userV(HostObject* u) {
  Value v;
  if (!u) return v;
  retain(u);
  v.kind = vkUser;
  v.u = u;
  return v;
}

Value fnV(std::string name, NativeFn fn) {
  Ref<LFunc> f(new LFunc());  // freed if anything below throws
  f->name = std::move(name);
  f->native = true;
  f->nfn = std::move(fn);
  return funcV(f.get());
}

bool rawEquals(const Value& a, const Value& b) {
  if (a.kind == b.kind) {
    switch (a.kind) {
      case vkNil: return true;
      case vkBool: return a.b == b.b;
      case vkInt: return a.i == b.i;
      case vkNum: return a.n == b.n;
      case vkStr: return a.s == b.s || (a.s->len == b.s->len && std::memcmp(a.s->data, b.s->data, a.s->len) == 0);
      default: return a.i == b.i;  // identity of the shared object
    }
  }
  if (a.kind == vkInt && b.kind == vkNum) return double(a.i) == b.n;
  if (a.kind == vkNum && b.kind == vkInt) return a.n == double(b.i);
  return false;
}

static uint64_t mix64(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

uint64_t hash(const Value& v) {
  switch (v.kind) {
    case vkNil: return 0x9e3779b97f4a7c15ULL;
    case vkBool: return mix64(v.b ? 1 : 0);
    case vkInt: return mix64(uint64_t(v.i));
    case vkNum: {
      double x = v.n + 0.0;
      uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      return mix64(bits ^ 0x5bd1e995ULL);
    }
    case vkStr: return v.s->hashCode();
    default: return mix64(uint64_t(v.i));
  }
}

// ---------------------------------------------------------------------------
// Number reading

// Reads a complete decimal float: optional sign, digits with an optional
// point (a mantissa may lack digits if it has the point), optional exponent
// with at least one digit. The whole text must be consumed.
static bool readFloat(std::string_view s, double& out) {
  size_t p = 0;
  bool neg = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) neg = s[p++] == '-';
  std::string canon;
  size_t mantDigits = 0;
  bool point = false;
  while (p < s.size() && (std::isdigit((unsigned char)s[p]) || s[p] == '.')) {
    if (s[p] == '.') {
      if (point) return false;
      point = true;
    } else {
      ++mantDigits;
    }
    canon += s[p++];
  }
  if (mantDigits == 0 && !point) return false;
  std::string expo;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) expo += s[p++];
    size_t d = 0;
    while (p < s.size() && std::isdigit((unsigned char)s[p])) expo += s[p++], ++d;
    if (d == 0) return false;
  }
  if (p != s.size()) return false;
  double x = 0.0;
  if (mantDigits > 0) {
    if (canon.front() == '.') canon.insert(canon.begin(), '0');
    if (!expo.empty()) canon += "e" + expo;
    auto r = std::from_chars(canon.data(), canon.data() + canon.size(), x);
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars refuses overflow and underflow; the float reader gives
      // the infinity or zero of the right sign, as strtod does.
      x = std::strtod(canon.c_str(), nullptr);
    } else if (r.ec != std::errc() || r.ptr != canon.data() + canon.size()) {
      return false;
    }
  }
  out = neg ? -x : x;
  return true;
}

std::pair<bool, Value> str2number(std::string_view in) {
  size_t a = 0, b = in.size();
  while (a < b && isAsciiBlank(in[a])) ++a;
  while (b > a && isAsciiBlank(in[b - 1])) --b;
  if (a == b) return {false, Value()};
  std::string text(in.substr(a, b - a));

  size_t commas = 0;
  bool hasPoint = false;
  for (char c : text) {
    if (c == ',') ++commas;
    if (c == '.') hasPoint = true;
  }
  if (commas == 1 && !hasPoint) text[text.find(',')] = '.';

  std::string_view t = text;
  bool neg = false;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }

  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X' || t[1] == 'b' || t[1] == 'B')) {
    bool hex = t[1] == 'x' || t[1] == 'X';
    std::string_view digits = t.substr(2);
    if (digits.empty()) return {false, Value()};
    uint64_t acc = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return {false, Value()};
      if (!hex && d > 1) return {false, Value()};
      acc = hex ? (acc << 4) | uint64_t(d) : (acc << 1) | uint64_t(d);
    }
    if (neg) acc = ~acc + 1;  // wraps, no overflow trap
    return {true, intV(int64_t(acc))};
  }

  if (t.empty()) return {false, Value()};

  bool allDigits = true;
  for (char c : t)
    if (c < '0' || c > '9') {
      allDigits = false;
      break;
    }
  if (allDigits) {
    uint64_t acc = 0;
    bool fits = true;
    for (char c : t) {
      uint64_t d = uint64_t(c - '0');
      if (acc > (uint64_t(INT64_MAX) - d) / 10) {
        fits = false;
        break;
      }
      acc = acc * 10 + d;
    }
    if (fits) return {true, intV(neg ? -int64_t(acc) : int64_t(acc))};
  }

  for (char c : t)
    if (!(std::isdigit((unsigned char)c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
      return {false, Value()};
  double x;
  if (!readFloat(t, x)) return {false, Value()};
  return {true, numV(neg ? -x : x)};
}

static bool floatToInt(double x, int64_t& out) {
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return false;
  if (std::trunc(x) != x) return false;
  out = int64_t(x);
  return true;
}

int64_t toInteger(const Value& v, bool& ok) {
  ok = true;
  switch (v.kind) {
    case vkBool: return v.b ? 1 : 0;
    case vkInt: return v.i;
    case vkNum: {
      int64_t r;
      if (floatToInt(v.n, r)) return r;
      break;
    }
    case vkStr: {
      auto [good, num] = str2number(v.str());
      if (good) return toInteger(num, ok);
      break;
    }
    default: break;
  }
  ok = false;
  return 0;
}

double toFloat(const Value& v, bool& ok) {
  ok = true;
  switch (v.kind) {
    case vkBool: return v.b ? 1.0 : 0.0;
    case vkInt: return double(v.i);
    case vkNum: return v.n;
    case vkStr: {
      auto [good, num] = str2number(v.str());
      if (good) return num.kind == vkInt ? double(num.i) : num.n;
      break;
    }
    default: break;
  }
  ok = false;
  return 0.0;
}

// ---------------------------------------------------------------------------
// Text forms

const char* typeName(const Value& v) {
  switch (v.kind) {
    case vkNil: return "nul";
    case vkBool: return "logique";
    case vkInt:
    case vkNum: return "nombre";
    case vkStr: return "chaine";
    case vkTable: return "table";
    case vkFunc: return "procedure";
    case vkUser: return (v.u && v.u->isTask()) ? "tache" : "objet";
  }
  return "nul";
}

std::string fmtNumber(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (std::trunc(x) == x && std::fabs(x) < 1e15) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, int64_t(x));
    return std::string(buf, r.ptr);
  }
  // Shortest round-trip digits and their exponent, from "d.ddde[+-]x".
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string_view sci(buf, size_t(r.ptr - buf));
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  int nd = int(digits.size());
  int p = exp10 + 1;  // position of the point relative to the digits
  std::string out = x < 0 ? "-" : "";
  if (p >= -6 && p <= 17) {
    if (p <= 0) {
      out += "0.";
      out.append(size_t(-p), '0');
      out += digits;
    } else if (p < nd) {
      out += digits.substr(0, size_t(p));
      out += '.';
      out += digits.substr(size_t(p));
    } else {
      out += digits;
      out.append(size_t(p - nd), '0');
      out += ".0";
    }
  } else {
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out += digits.substr(1);
    }
    int ex = p - 1;
    out += 'e';
    out += ex < 0 ? '-' : '+';
    out += std::to_string(ex < 0 ? -ex : ex);
  }
  return out;
}

static std::string addressText(const void* p) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%012llx", (unsigned long long)(uintptr_t(p) & 0xFFFFFFFFFFFFULL));
  return buf;
}

std::string rawToString(const Value& v) {
  switch (v.kind) {
    case vkNil: return "";
    case vkBool: return v.b ? "vrai" : "faux";
    case vkInt: return std::to_string(v.i);
    case vkNum: return fmtNumber(v.n);
    case vkStr: return std::string(v.str());
    case vkTable: return "table: " + addressText(v.t);
    case vkFunc: return "procedure: " + v.f->name;
    case vkUser: {
      std::string name = v.u->typeName.empty() ? typeName(v) : v.u->typeName;
      return name + ": " + addressText(v.u);
    }
  }
  return "";
}

std::string display(const Value& v) { return v.kind == vkNil ? "nul" : rawToString(v); }

const char* opText(int op) {
  static const char* const texts[] = {"+", "-", "*", "/", "%", "^", "..", "=", "<>", "<", "<=", ">", ">=", "$"};
  return op >= 0 && op < 14 ? texts[op] : "";
}

// ---------------------------------------------------------------------------
// Tables

void ValueArray::setCapacity(size_t n) {
  if (n > SIZE_MAX / sizeof(Value)) throw std::bad_alloc();
  // The values' bytes move with the block: a move for them.
  void* p = std::realloc(static_cast<void*>(p_), n * sizeof(Value));
  if (!p) throw std::bad_alloc();
  p_ = static_cast<Value*>(p);
  cap_ = n;
}

void ValueArray::growPush(Value v) {
  // Doubling, as a vector grows: each value is written a constant number
  // of times on average, and far fewer moves happen (realloc in place).
  setCapacity(cap_ < 4 ? 4 : cap_ * 2);
  new (p_ + n_) Value(std::move(v));
  ++n_;
}

void ValueArray::resize(size_t n) {
  while (n_ > n) pop_back();
  if (n > cap_) setCapacity(n);
  for (; n_ < n; ++n_) new (p_ + n_) Value();
}

ValueArray& ValueArray::operator=(std::vector<Value>&& v) {
  clear();
  reserve(v.size());
  for (Value& x : v) new (p_ + n_++) Value(std::move(x));
  v.clear();
  return *this;
}

Value* ValueArray::insert(Value* pos, const Value& v) {
  const size_t at = size_t(pos - p_);
  Value copy(v);  // v may be one of ours, which the growth moves
  if (n_ == cap_) setCapacity(cap_ < 4 ? 4 : cap_ * 2);
  std::memmove(static_cast<void*>(p_ + at + 1), p_ + at, (n_ - at) * sizeof(Value));
  new (p_ + at) Value(std::move(copy));
  ++n_;
  return p_ + at;
}

Value* ValueArray::erase(Value* pos) {
  const size_t at = size_t(pos - p_);
  Value gone(std::move(p_[at]));  // released once the hole is closed
  std::memmove(static_cast<void*>(p_ + at), p_ + at + 1, (n_ - at - 1) * sizeof(Value));
  --n_;
  return p_ + at;
}

Ref<LTable> newLTable(int64_t capacity) {
  auto t = Ref<LTable>::fresh(new LTable());
  if (capacity > 0) t->arr.reserve(size_t(capacity));
  return t;
}

Value normKey(const Value& k) {
  if (k.kind == vkNum && std::trunc(k.n) == k.n && std::fabs(k.n) <= 9.2e18) return intV(int64_t(k.n));
  return k;
}

// Capacity of a hash part with room for n slots: exact up to the linear
// scan's limit, a power of two past it (the index's mask needs one).
static uint32_t partCapacity(size_t n) {
  if (n <= kLinearSlots) return uint32_t(n);
  if (n > 0x40000000u) throw ValueError("table trop grande");
  uint32_t c = kLinearSlots * 2;
  while (c < n) c <<= 1;
  return c;
}

static size_t partBytes(uint32_t cap) {
  size_t b = sizeof(HashPart) + size_t(cap) * sizeof(HashEntry);
  if (cap > kLinearSlots) b += size_t(cap) * 2 * sizeof(uint32_t);
  return b;
}

namespace {
size_t tableBlockBytes(uint32_t keys) { return sizeof(LTable) + (keys ? partBytes(keys) : 0); }
}  // namespace

// ---------------------------------------------------------------------------
// Table blocks kept for reuse

namespace {
// Blocks of freed tables, by size class (blockKeys: 0..kLinearSlots), kept
// by each thread for its next tables of the same class; at most kKeep per
// class. Besides, per class, one freed record kept whole (keptRecords,
// see keepRecordWhole): the next record of the same constant keys takes it
// with only its values written. Plain data without constructor or
// destructor (no guard on each use); a thread that kept anything registers
// TableBlocksRelease, which frees it all when the thread ends and lets
// later deletions free their blocks directly.
struct TableBlocks {
  static constexpr uint32_t kKeep = 64;
  void* head[kLinearSlots + 1];
  uint32_t count[kLinearSlots + 1];
  bool registered;
  bool closed;
};
thread_local TableBlocks tableBlocks{};

struct TableBlocksRelease {
  ~TableBlocksRelease() {
    TableBlocks& b = tableBlocks;
    b.closed = true;
    for (uint32_t c = 0; c <= kLinearSlots; ++c) {
      if (LTable* r = std::exchange(detail::keptRecords[c], nullptr)) {
        r->LTable::~LTable();
        std::free(r);
      }
      while (void* p = b.head[c]) {
        b.head[c] = *static_cast<void**>(p);
        std::free(p);
      }
      b.count[c] = 0;
    }
  }
};

[[gnu::noinline]] void registerTableBlocks() {
  thread_local TableBlocksRelease release;
  asm volatile("" : : "r"(&release));  // constructed (and its end registered) here
  tableBlocks.registered = true;
}

inline void* takeTableBlock(uint32_t keys) {
  TableBlocks& b = tableBlocks;
  if (void* p = b.head[keys]) {
    b.head[keys] = *static_cast<void**>(p);
    --b.count[keys];
    return p;
  }
  void* p = std::malloc(tableBlockBytes(keys));
  if (!p) throw std::bad_alloc();
  return p;
}

inline void giveTableBlock(void* p, uint32_t keys) {
  TableBlocks& b = tableBlocks;
  if (b.count[keys] >= TableBlocks::kKeep || b.closed) {
    std::free(p);
    return;
  }
  if (!b.registered) [[unlikely]]
    registerTableBlocks();
  *static_cast<void**>(p) = b.head[keys];
  b.head[keys] = p;
  ++b.count[keys];
}
}  // namespace

void* LTable::operator new(size_t size) {
  if (size != sizeof(LTable)) [[unlikely]] {
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
  }
  return takeTableBlock(0);
}

namespace {
// Whether the dead table t, whose block has a part of `keys` slots, is a
// record that the next newRecord of the same keys can take as it is: that
// part full of text keys and values without counts, nothing else (array
// part, other part, metatable), and this thread's place for such a record
// free. It is then kept undestroyed: it holds nothing alive but its key
// texts, which never change and have no other effect.
inline bool keepRecordWhole(LTable* t, uint32_t keys) {
  TableBlocks& b = tableBlocks;
  if (detail::keptRecords[keys] || b.closed || !t->partInline || t->hp->used != keys || t->live != int32_t(keys) ||
      t->arr.data() || t->meta || t->isWatched())
    return false;
  const HashEntry* e = t->hp->entries();
  for (uint32_t i = 0; i < keys; ++i)
    if (e[i].key.kind != vkStr || e[i].val.kind >= vkStr) return false;
  if (!b.registered) [[unlikely]]
    registerTableBlocks();
  detail::keptRecords[keys] = t;
  return true;
}
}  // namespace

void destroyTable(LTable* t) noexcept {
  // Outside a deletion under way, a record kept whole is all there is to
  // do: it releases nothing, so the dead list stays empty.
  const uint32_t keys = t->blockKeys;
  if (!destroyingShared() && keys != 0 && keepRecordWhole(t, keys)) return;
  destroyShared(t);
}

void LTable::operator delete(LTable* t, std::destroying_delete_t) {
  const uint32_t keys = t->blockKeys;
  if (keys != 0 && keepRecordWhole(t, keys)) return;
  t->LTable::~LTable();  // a final class: no virtual call needed
  giveTableBlock(t, keys);
}

namespace detail {
std::atomic<uint64_t> watchedTablesEpoch{1};
}  // namespace detail

LTable::~LTable() {
  // A cache that read through this table must not take another table
  // later made at its address for it.
  if (isWatched()) detail::watchedChanged();
  if (!hp) return;
  HashEntry* e = hp->entries();
  for (uint32_t i = 0; i < hp->used; ++i) e[i].~HashEntry();
  if (!partInline) std::free(hp);
}

// Moves the slots into a new part of capacity cap (at least used) and
// indexes them there.
void LTable::regrow(uint32_t cap) {
  // Values hold no pointer into themselves: moving their bytes is a move.
  HashPart* np;
  if (hp && !partInline) {
    // The entries keep their place after the header, so the block moves
    // whole with them (cap is never below used); a large part growing at
    // the heap's top grows where it stands instead of standing twice.
    np = static_cast<HashPart*>(std::realloc(static_cast<void*>(hp), partBytes(cap)));
    if (!np) throw std::bad_alloc();
    np->cap = cap;
  } else {
    np = static_cast<HashPart*>(std::malloc(partBytes(cap)));
    if (!np) throw std::bad_alloc();
    np->used = 0;
    np->cap = cap;
    if (hp) {
      std::memcpy(static_cast<void*>(np->entries()), hp->entries(), size_t(hp->used) * sizeof(HashEntry));
      np->used = hp->used;
      // A part allocated with the header stays there, unused, until the
      // table goes.
    }
  }
  if (cap > kLinearSlots) std::memset(np->buckets(), 0, size_t(cap) * 2 * sizeof(uint32_t));
  hp = np;
  partInline = false;
  if (cap > kLinearSlots)
    for (uint32_t i = 0; i < hp->used; ++i) indexInsert(hp->entries()[i].key, i);
}

// Moves the part but keeps every slot's number and contents, so a live
// walk (which holds a slot number, no pointer) reads on unharmed.
void LTable::reserveKeys(size_t n) {
  if (n > slotCount() && (!hp || n > hp->cap)) regrow(partCapacity(n));
}

namespace {
// A new table (count one) in a block with room for a part of `keys`
// slots (1..kLinearSlots) after its header, that part empty.
[[gnu::always_inline]] inline Ref<LTable> tableWithInlinePart(uint32_t keys) {
  static_assert(sizeof(LTable) % alignof(HashEntry) == 0, "the part follows the header");
  void* mem = takeTableBlock(keys);
  Ref<LTable> t = Ref<LTable>::fresh(::new (mem) LTable());
  auto* part = reinterpret_cast<HashPart*>(t.get() + 1);
  part->used = 0;
  part->cap = keys;
  t->hp = part;
  t->partInline = true;
  t->blockKeys = uint8_t(keys);
  return t;
}
}  // namespace

Ref<LTable> newLTableWithKeys(int64_t capacity, size_t keys) {
  if (keys == 0 || keys > kLinearSlots) {
    auto t = newLTable(capacity);
    t->reserveKeys(keys);
    return t;
  }
  Ref<LTable> t = tableWithInlinePart(uint32_t(keys));
  if (capacity > 0) t->arr.reserve(size_t(capacity));
  return t;
}

namespace detail {
constinit thread_local LTable* keptRecords[kLinearSlots + 1] = {};
}  // namespace detail

Ref<LTable> newRecordTable(const Value* keys, const Value* vals, size_t n) {
  if (n == 0 || n > kLinearSlots) {
    // A larger record needs the index: the ordinary writes build it.
    Ref<LTable> t = newLTableWithKeys(0, n);
    for (size_t i = 0; i < n; ++i) hset(*t, keys[i], vals[i]);
    return t;
  }
  // A fresh table has no walks and no index below kLinearSlots keys, and
  // its part has room for all n: the entries are written in place.
  Ref<LTable> t = tableWithInlinePart(uint32_t(n));
  HashPart& part = *t->hp;
  for (size_t i = 0; i < n; ++i) {
    if (vals[i].kind == vkNil) continue;
    new (&part.entries()[part.used]) HashEntry{keys[i], vals[i]};
    ++part.used;
  }
  t->live = int32_t(part.used);
  return t;
}

Ref<LTable> newRecordIntsTable(const Value* keys, const int64_t* ints, size_t n) {
  Value few[kLinearSlots];
  std::vector<Value> many;
  Value* vals = few;
  if (n > kLinearSlots) {
    many.resize(n);
    vals = many.data();
  }
  for (size_t i = 0; i < n; ++i) vals[i] = intV(ints[i]);
  return newRecordTable(keys, vals, n);
}

void LTable::indexInsert(const Value& key, uint32_t slot) {
  uint32_t* buckets = hp->buckets();
  size_t mask = size_t(hp->cap) * 2 - 1;
  size_t h = size_t(hash(key)) & mask;
  while (buckets[h] != 0) h = (h + 1) & mask;
  buckets[h] = slot + 1;
}

void LTable::appendSlot(const Value& key, Value val) {
  beforeChange(*this);  // a new pair: live walks must not see it
  // Copied first: key may be a slot of the part about to move.
  HashEntry fresh{key, std::move(val)};
  if (!hp || hp->used == hp->cap) {
    size_t used = slotCount();
    if (used >= 0x7FFFFFFEu) throw ValueError("table trop grande");
    regrow(partCapacity(std::max<size_t>(4, used * 2)));
  }
  uint32_t slot = hp->used;
  new (&hp->entries()[slot]) HashEntry{std::move(fresh)};
  hp->used = slot + 1;
  if (hp->cap > kLinearSlots) indexInsert(hp->entries()[slot].key, slot);
}

void LTable::compactSlots() {
  if (!hp) return;
  beforeChange(*this);  // slots move: a live walk's position would be wrong
  HashEntry* e = hp->entries();
  uint32_t w = 0;
  for (uint32_t r = 0; r < hp->used; ++r) {
    if (e[r].val.kind == vkNil) {
      e[r].~HashEntry();
    } else if (w != r) {
      std::memcpy(static_cast<void*>(&e[w++]), &e[r], sizeof(HashEntry));
    } else {
      ++w;
    }
  }
  hp->used = w;
  live = int32_t(w);
  // A smaller part, as most of it was removed; the index is rebuilt
  // either way, as slots moved.
  regrow(partCapacity(std::max<size_t>(4, size_t(w) * 2)));
}

int64_t LTable::findSlot(const Value& key) const {
  if (!hp) return -1;
  const HashEntry* e = hp->entries();
  if (hp->cap <= kLinearSlots) {
    if (key.kind == vkStr) return findStrKey(key.s);
    for (uint32_t i = 0; i < hp->used; ++i)
      if (e[i].key.kind == key.kind && rawEquals(e[i].key, key)) return int64_t(i);
    return -1;
  }
  const uint32_t* buckets = hp->buckets();
  size_t mask = size_t(hp->cap) * 2 - 1;
  size_t h = size_t(hash(key)) & mask;
  for (;;) {
    uint32_t b = buckets[h];
    if (b == 0) return -1;
    const Value& k = e[b - 1].key;
    if (k.kind == key.kind && rawEquals(k, key)) return int64_t(b - 1);
    h = (h + 1) & mask;
  }
}

int64_t LTable::findStr(std::string_view key) const {
  if (!hp) return -1;
  const HashEntry* e = hp->entries();
  if (hp->cap <= kLinearSlots) {
    for (uint32_t i = 0; i < hp->used; ++i)
      if (e[i].key.kind == vkStr && e[i].key.str() == key) return int64_t(i);
    return -1;
  }
  const uint32_t* buckets = hp->buckets();
  size_t mask = size_t(hp->cap) * 2 - 1;
  size_t h = size_t(hashBytes(key)) & mask;
  for (;;) {
    uint32_t b = buckets[h];
    if (b == 0) return -1;
    const Value& k = e[b - 1].key;
    if (k.kind == vkStr && k.str() == key) return int64_t(b - 1);
    h = (h + 1) & mask;
  }
}

// Keys of different kinds never meet in the index: normalised integral
// floats are integers, and an integer and a non-integral float are never
// equal. A float key beyond 9.2e18 may equal an integer by value, but
// stays a distinct key, as the kind test in findSlot keeps it.

Value rawGet(const LTable& t, const Value& key) {
  Value k = normKey(key);
  if (k.kind == vkNil) return Value();
  if (k.kind == vkInt && k.i >= 1 && uint64_t(k.i) <= t.arr.size()) return t.arr[size_t(k.i - 1)];
  int64_t s = t.findSlot(k);
  return s < 0 ? Value() : t.valAt(size_t(s));
}

Value rawGetStr(const LTable& t, std::string_view key) {
  int64_t s = t.findStr(key);
  return s < 0 ? Value() : t.valAt(size_t(s));
}

Value rawGetInt(const LTable& t, int64_t k) {
  if (k >= 1 && uint64_t(k) <= t.arr.size()) return t.arr[size_t(k - 1)];
  return rawGet(t, intV(k));
}

void compact(LTable& t) { t.compactSlots(); }

void hset(LTable& t, const Value& key, const Value& val) {
  beforeChange(t);
  int64_t s = t.findSlot(key);
  if (s >= 0) {
    Value& slot = t.valAt(size_t(s));
    bool wasNil = slot.kind == vkNil, isNil = val.kind == vkNil;
    if (wasNil && isNil) return;
    if (!wasNil && isNil) --t.live;
    if (wasNil && !isNil) ++t.live;
    slot = val;
    return;
  }
  if (val.kind == vkNil) return;
  if (t.slotCount() > 16 && 2 * size_t(t.live) < t.slotCount()) compact(t);
  t.appendSlot(key, val);
  ++t.live;
}

void rawSet(LTable& t, const Value& key, const Value& val) {
  Value k = normKey(key);
  if (k.kind == vkNil) throw ValueError("clef de table nulle");
  if (k.kind == vkNum && std::isnan(k.n)) throw ValueError("clef de table invalide (nan)");
  beforeChange(t);
  if (k.kind != vkInt) return hset(t, k, val);
  int64_t n = int64_t(t.arr.size());
  int64_t ki = k.i;
  if (ki <= 0 || ki > n + 1) return hset(t, k, val);
  if (ki == n + 1) {
    if (val.kind == vkNil) return hset(t, k, val);
    t.arr.push_back(val);
    if (t.live > 0) {
      hset(t, k, Value());
      for (int64_t j = ki + 1;; ++j) {
        Value jk = intV(j);
        int64_t s = t.findSlot(jk);
        if (s < 0 || t.valAt(size_t(s)).kind == vkNil) break;
        t.arr.push_back(t.valAt(size_t(s)));
        hset(t, jk, Value());
      }
    }
    return;
  }
  if (val.kind == vkNil && ki < n) {
    for (int64_t j = ki + 1; j <= n; ++j) {
      Value& e = t.arr[size_t(j - 1)];
      if (e.kind != vkNil) hset(t, intV(j), e);
    }
    t.arr.resize(size_t(ki - 1));
    return;
  }
  t.arr[size_t(ki - 1)] = val;
  if (ki == n && val.kind == vkNil)
    while (!t.arr.empty() && t.arr.back().kind == vkNil) t.arr.pop_back();
}

int64_t rawLen(const LTable& t) {
  if (!t.arr.empty()) return int64_t(t.arr.size());
  if (t.live == 0) return 0;
  int64_t m = 0;
  for (;;) {
    int64_t s = t.findSlot(intV(m + 1));
    if (s < 0 || t.valAt(size_t(s)).kind == vkNil) return m;
    ++m;
  }
}

int64_t count(const LTable& t) {
  int64_t c = t.live;
  for (const Value& v : t.arr)
    if (v.kind != vkNil) ++c;
  return c;
}

std::vector<std::pair<Value, Value>> snapshotPairs(const LTable& t) {
  std::vector<std::pair<Value, Value>> out;
  out.reserve(t.arr.size() + size_t(t.live));
  for (size_t i = 0; i < t.arr.size(); ++i)
    if (t.arr[i].kind != vkNil) out.emplace_back(intV(int64_t(i + 1)), t.arr[i]);
  for (size_t i = 0; i < t.slotCount(); ++i)
    if (t.valAt(i).kind != vkNil) out.emplace_back(t.keyAt(i), t.valAt(i));
  return out;
}

void insertAt(LTable& t, int64_t pos, const Value& v) {
  if (v.kind == vkNil) return;
  int64_t n = rawLen(t);
  if (pos <= 0 || pos > n + 1) throw ValueError("position d'insertion hors limites : " + std::to_string(pos));
  beforeChange(t);
  if (n == int64_t(t.arr.size())) {
    t.arr.insert(t.arr.begin() + (pos - 1), v);
    if (t.live > 0) hset(t, intV(int64_t(t.arr.size())), Value());
    return;
  }
  for (int64_t k = n; k >= pos; --k) rawSet(t, intV(k + 1), rawGetInt(t, k));
  rawSet(t, intV(pos), v);
}

Value removeAt(LTable& t, int64_t pos) {
  int64_t n = rawLen(t);
  if (n == 0) return Value();
  if (pos <= 0 || pos > n) throw ValueError("position de retrait hors limites : " + std::to_string(pos));
  beforeChange(t);
  Value r = rawGetInt(t, pos);
  if (n == int64_t(t.arr.size())) {
    t.arr.erase(t.arr.begin() + (pos - 1));
    return r;
  }
  for (int64_t k = pos; k <= n - 1; ++k) rawSet(t, intV(k), rawGetInt(t, k + 1));
  rawSet(t, intV(n), Value());
  return r;
}

Ref<LTable> copyTable(const LTable& t) {
  auto c = newLTable(int64_t(t.arr.size()));
  for (size_t i = 0; i < t.arr.size(); ++i)
    if (t.arr[i].kind != vkNil) rawSet(*c, intV(int64_t(i + 1)), t.arr[i]);
  c->reserveKeys(size_t(t.live));
  for (size_t i = 0; i < t.slotCount(); ++i)
    if (t.valAt(i).kind != vkNil) rawSet(*c, t.keyAt(i), t.valAt(i));
  c->meta = t.meta;
  return c;
}

std::string cle(std::string_view name) { return upperUtf8(name); }

// ---------------------------------------------------------------------------
// Walks

void TableWalk::detach() {
  // Built aside and committed at the end: a copy that fails for want of
  // memory leaves the walk attached and untouched.
  const LTable& t = *table_;
  const size_t n = t.arr.size(), end = n + t.slotCount();
  std::vector<std::pair<Value, Value>> rest;
  rest.reserve(end - std::min(pos_, end));
  for (size_t i = pos_; i < n; ++i)
    if (!t.arr[i].isNil()) rest.emplace_back(intV(int64_t(i + 1)), t.arr[i]);
  for (size_t i = std::max(pos_, n); i < end; ++i)
    if (!t.valAt(i - n).isNil()) rest.emplace_back(t.keyAt(i - n), t.valAt(i - n));
  rest_ = std::move(rest);
  pos_ = 0;
  table_ = nullptr;
}

void TableWalk::leave() noexcept {
  if (!table_) return;
  if (table_->walks() == this) {
    table_->setWalks(nextWalk_);
  } else {
    for (TableWalk* w = table_->walks(); w; w = w->nextWalk_) {
      if (w->nextWalk_ == this) {
        w->nextWalk_ = nextWalk_;
        break;
      }
    }
  }
  table_ = nullptr;
}

void detachWalks(LTable& t) {
  // A walk that fails to copy goes back at the head of the list, still
  // attached, and the change that asked does not happen (the error leaves
  // through it before it touches the table).
  while (TableWalk* w = t.walks()) {
    t.setWalks(w->nextWalk_);
    w->nextWalk_ = nullptr;
    try {
      w->detach();
    } catch (...) {
      w->nextWalk_ = t.walks();
      t.setWalks(w);
      throw;
    }
  }
}

// ---------------------------------------------------------------------------
// Semaphore

void Sem::post() {
  std::lock_guard<std::mutex> lk(mu);
  ++count;
  cv.notify_one();
}

void Sem::wait() {
  std::unique_lock<std::mutex> lk(mu);
  while (count <= 0) cv.wait(lk);
  --count;
}

Ref<Sem> newSem(int64_t initial) { return makeRef<Sem>(initial); }

}  // namespace varno
