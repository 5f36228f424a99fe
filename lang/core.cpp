// Values and tables (the table blocks kept for reuse included: they are
// inline on each table's allocation).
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

#include "base/kb_assert.h"
#include "base/text.h"
#include "base/unicase.h"
#include "lang/table_walk.h"

namespace varno {

// ---------------------------------------------------------------------------
// Value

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
  KB_ASSERT(keys <= kLinearSlots);
  TableBlocks& b = tableBlocks;
  if (void* p = b.head[keys]) {
    KB_ASSERT(b.count[keys] > 0);  // the count is the length of the list
    b.head[keys] = *static_cast<void**>(p);
    --b.count[keys];
    return p;
  }
  void* p = std::malloc(tableBlockBytes(keys));
  if (!p) throw std::bad_alloc();
  return p;
}

inline void giveTableBlock(void* p, uint32_t keys) {
  KB_ASSERT(keys <= kLinearSlots);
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
  KB_ASSERT(b.count[keys] <= TableBlocks::kKeep && b.registered);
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
  KB_ASSERT(hp->used <= hp->cap);  // a part never shrinks below its slots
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
  KB_ASSERT(keys >= 1 && keys <= kLinearSlots);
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
  KB_ASSERT(part.used <= part.cap);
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
  KB_ASSERT(hp->cap > kLinearSlots && slot < hp->used);  // only a large part has an index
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
    KB_ASSERT(t.live >= 0 && size_t(t.live) <= t.slotCount());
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
  KB_ASSERT(t.arr.empty() || t.arr.back().kind != vkNil);  // arr ends on a value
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

}  // namespace varno
