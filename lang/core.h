// Values, tables and function values: the data model every other part of
// the runtime works with, over the strings (lang/string.h). Its other parts
// have headers of their own, included where they are used: number reading
// and text forms (lang/number_text.h), walks over tables and the hook every
// change calls (lang/table_walk.h) and the counting semaphore
// (lang/semaphore.h).
#pragma once

#include "base/errors.h"
#include "base/shared.h"
#include "lang/string.h"
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varno {

struct Interp;
struct Proto;
struct LTable;
struct LFunc;
struct HostObject;
struct Value;

// Shared objects (base/shared.h): tables, functions, host objects and
// semaphores are counted and freed without recursion.
//
// The same for a table whose last reference goes: a record the thread can
// keep whole for its next one (see newRecord) is parked without the
// dead-list round and the virtual deletion.
void destroyTable(LTable* t) noexcept;

// ---------------------------------------------------------------------------
// Value: one language value. A kind byte and one payload word; nil is the
// all-zero record. Strings, tables, functions and host objects hold a
// counted reference; numbers and booleans are held inline and never
// allocate.
enum ValueKind : uint8_t {
  vkNil = 0,
  vkBool = 1,
  vkInt = 2,
  vkNum = 3,
  vkStr = 4,
  vkTable = 5,
  vkFunc = 6,
  vkUser = 7,
};

struct Value {
  ValueKind kind = vkNil;
  union {
    bool b;
    int64_t i;
    double n;
    LStr* s;
    LTable* t;
    LFunc* f;
    HostObject* u;
  };

  Value() : i(0) {}
  // Numbers, booleans and nil are copied without the call that counts a
  // reference.
  Value(const Value& o) : kind(o.kind), i(o.i) {
    if (kind >= vkStr) ref();
  }
  Value(Value&& o) noexcept : kind(o.kind), i(o.i) {
    o.kind = vkNil;
    o.i = 0;
  }
  ~Value() {
    if (kind >= vkStr) unref();
  }
  Value& operator=(const Value& o) {
    if (this != &o) {
      Value tmp(o);
      swap(tmp);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    swap(o);
    return *this;
  }
  void swap(Value& o) noexcept {
    std::swap(kind, o.kind);
    std::swap(i, o.i);
  }

  bool isNil() const { return kind == vkNil; }
  bool isNumber() const { return kind == vkInt || kind == vkNum; }
  // The bytes of a vkStr value (empty view for other kinds).
  std::string_view str() const { return kind == vkStr ? s->view() : std::string_view(); }

 private:
  void ref() const {
    if (kind == vkStr)
      strRetain(s);
    else if (kind >= vkTable)
      retain(shared());
  }
  // Inline (defined below, once the payload types are complete): every
  // copy and destruction of a value passes here.
  inline void unref();
  inline Shared* shared() const;
};

static_assert(sizeof(Value) <= 16, "Value must stay two words");

using ValueList = std::vector<Value>;

// A native function: called with the interpreter and the argument list,
// returns the result list (usually one value).
using NativeFn = std::function<ValueList(Interp&, const ValueList&)>;
// The one-result form of a native function (see LFunc::single).
using NativeFn1 = Value (*)(Interp&, const ValueList&);

// LFunc: a function value. A native function carries its closure; a
// script function carries the prototype the parser made.
// The direct form of a native __INDEX handler (see LFunc::indexFn): the
// value of obj[key], `data` being the handler's indexData.
using IndexFn = Value (*)(Interp&, const void* data, const Value& obj, const Value& key);

struct LFunc : Shared {
  std::string name;
  bool native = false;
  NativeFn nfn;  // native only
  // A native function that always gives exactly one result may also be
  // reachable as a plain pointer: calls from script code then build no
  // result list (a heap block per call). nfn answers the same, wrapped in a
  // list, for every other caller.
  NativeFn1 single = nullptr;
  std::shared_ptr<Proto> proto;  // script only
  // A native __INDEX handler of host objects may describe its lookup, so
  // that field reads and method calls skip its argument and result lists:
  // a text key with a non-nil entry in `indexMethods` reads that entry,
  // any other key gives indexFn(interp, indexData, object, key). Together
  // they must answer as nfn does; nfn still serves explicit calls.
  Ref<LTable> indexMethods;
  IndexFn indexFn = nullptr;
  const void* indexData = nullptr;
};

// HostObject: the base of every native object handed to programs.
struct HostObject : Shared {
  Ref<LTable> meta;
  std::string typeName;
  // A task object shows as "tache" to typeName().
  virtual bool isTask() const { return false; }
};

// Table operations (bad keys, bad positions) raise base/'s ValueError; the
// interpreter turns it into a run-time error of the language.

// Constructors.
inline Value intV(int64_t x) {
  Value v;
  v.kind = vkInt;
  v.i = x;
  return v;
}
inline Value numV(double x) {
  Value v;
  v.kind = vkNum;
  v.n = x;
  return v;
}
inline Value boolV(bool x) {
  Value v;
  v.kind = vkBool;
  v.i = 0;
  v.b = x;
  return v;
}
Value strV(std::string_view s);
// A text that lives until the process ends and is shared by every thread,
// its hash computed up front (threads then only read it). For the constant
// keys of natives (names of methods, properties, record fields): one string
// object per text for the whole process, so that two such strings with
// different objects have different texts, and key lookups compare them by
// address.
Value constStrV(std::string_view s);
// The string constStrV made for the text, or nil when none was made.
Value findConstStr(std::string_view s);
Value strV(std::string_view a, std::string_view b);  // a + b

Value tableV(LTable* t);
Value tableV(const Ref<LTable>& t);
// Takes t's reference over. Inline: natives return their new tables so.
inline Value tableV(Ref<LTable>&& t) {
  Value v;
  if (!t) return v;
  v.kind = vkTable;
  v.t = t.detach();
  return v;
}
Value fnV(std::string name, NativeFn fn);
Value funcV(LFunc* f);
Value userV(HostObject* u);

// Queries and conversions.
inline bool truthy(const Value& v) { return !(v.kind == vkNil || (v.kind == vkBool && !v.b)); }
bool rawEquals(const Value& a, const Value& b);
inline bool operator==(const Value& a, const Value& b) { return rawEquals(a, b); }
uint64_t hash(const Value& v);
// Number reading and text forms: lang/number_text.h (included below).

// ---------------------------------------------------------------------------
// LTable: the language's table. Invariants:
//  - arr holds keys 1..arr.size(); rawSet never leaves nil in it.
//  - the hash part holds the other keys in insertion order, each slot a key
//    and its value; a removed entry keeps its slot with a nil value until
//    compact(). Slots [0, slotCount()) are taken, no key twice.
//  - live counts the slots whose value is not nil.
//  - keys are normalised (integral floats within 9.2e18 become integers);
//    nil and NaN are never keys.
//  - walks() lists the loops reading the live contents (TableWalk below);
//    every change to arr, the hash part's slots or live calls
//    beforeChange(t) first, which hands those loops the pairs they have
//    still to see.
// The hash part is one block (HashPart) allocated on the first key, so an
// empty table is its header alone; a table made with its number of keys
// known (a constructor, a record) has its part in the header's own
// allocation, right after it. Up to kLinearSlots slots a lookup scans the keys (faster
// than hashing for records, and no index to pay for); a larger part has
// a power-of-two capacity and, after its entries, an open-addressing index
// of 2 * capacity buckets holding slot+1 (0 = empty).
struct HashEntry {
  Value key;
  Value val;
};

// The block behind a table's hash part: this header, `cap` entries (the
// first `used` constructed), then the index when cap > kLinearSlots.
struct HashPart {
  uint32_t used;
  uint32_t cap;
  HashEntry* entries() { return reinterpret_cast<HashEntry*>(this + 1); }
  const HashEntry* entries() const { return reinterpret_cast<const HashEntry*>(this + 1); }
  uint32_t* buckets() { return reinterpret_cast<uint32_t*>(entries() + cap); }
  const uint32_t* buckets() const { return reinterpret_cast<const uint32_t*>(entries() + cap); }
};
static_assert(sizeof(HashPart) % alignof(HashEntry) == 0, "entries follow the header");

inline constexpr uint32_t kLinearSlots = 8;

// ValueArray: a table's array part, values [0, size()) constructed in one
// malloc'd block of capacity() values (none before the first). It grows
// by realloc, which moving values allows (they hold no pointer into
// themselves): a long list growing at the heap's top is extended where it
// stands, where a vector would copy it into a second block twice as large
// while the first still stood (a list of 1M values then took two and a
// half times its size at its peak). The interface is the part of
// std::vector's that tables use.
class ValueArray {
 public:
  ValueArray() = default;
  ValueArray(const ValueArray&) = delete;
  ValueArray& operator=(const ValueArray&) = delete;
  ~ValueArray() {
    clear();
    std::free(p_);
  }
  // Takes the values of v over (moved in); the former ones are released.
  ValueArray& operator=(std::vector<Value>&& v);

  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  size_t capacity() const { return cap_; }
  Value* data() { return p_; }
  const Value* data() const { return p_; }
  Value& operator[](size_t i) { return p_[i]; }
  const Value& operator[](size_t i) const { return p_[i]; }
  Value* begin() { return p_; }
  Value* end() { return p_ + n_; }
  const Value* begin() const { return p_; }
  const Value* end() const { return p_ + n_; }
  Value& back() { return p_[n_ - 1]; }
  const Value& back() const { return p_[n_ - 1]; }

  // Room for at least n values without another growth.
  void reserve(size_t n) {
    if (n > cap_) setCapacity(n);
  }
  void push_back(const Value& v) {
    if (n_ == cap_) [[unlikely]]
      return growPush(Value(v));  // v may be one of ours: copied first
    new (p_ + n_) Value(v);
    ++n_;
  }
  void push_back(Value&& v) {
    if (n_ == cap_) [[unlikely]]
      return growPush(std::move(v));
    new (p_ + n_) Value(std::move(v));
    ++n_;
  }
  template <class... A>
  Value& emplace_back(A&&... a) {
    push_back(Value(std::forward<A>(a)...));
    return back();
  }
  void pop_back() { p_[--n_].~Value(); }
  // Drops the values from n on, or appends nils up to n.
  void resize(size_t n);
  // Releases every value; the block stays for the next ones.
  void clear() {
    while (n_ > 0) pop_back();
  }
  Value* insert(Value* pos, const Value& v);
  Value* erase(Value* pos);

 private:
  void growPush(Value v);
  void setCapacity(size_t n);

  Value* p_ = nullptr;
  size_t n_ = 0;
  size_t cap_ = 0;
};

class TableWalk;
struct LTable final : Shared {
  ValueArray arr;
  HashPart* hp = nullptr;  // null until the first key
  int32_t live = 0;
  bool partInline = false;  // hp is the part allocated with the header
  // The slots of the part allocated with the header, whether or not hp
  // still points there (0: the header alone): the size of the block.
  uint8_t blockKeys = 0;
  // A call site caches an answer read through this table (a host class's
  // metatable, method table or property index): every change to it, and
  // its end, moves watchedTablesEpoch on, which turns those caches stale.
  // Atomic: a class's tables may be shared by threads that cache through
  // them at once (relaxed: it only ever goes from false to true).
  std::atomic<bool> watched{false};
  void watch() { watched.store(true, std::memory_order_relaxed); }
  bool isWatched() const { return watched.load(std::memory_order_relaxed); }
  Ref<LTable> meta;

  LTable() = default;
  ~LTable() override;
  // Tables live in malloc'd blocks, some longer than the header (see
  // newLTableWithKeys). A thread keeps a few freed blocks of each small
  // size for its next tables (a record made and dropped on every call of a
  // native then costs no allocation): the deletion, which knows the
  // block's size, destroys the table and hands the block back itself.
  static void* operator new(size_t size);
  static void operator delete(LTable* t, std::destroying_delete_t);
  // Only for a construction that failed (no block size recorded yet).
  static void operator delete(void* p) { std::free(p); }

  // The hash part's slots, in insertion order.
  size_t slotCount() const { return hp ? hp->used : 0; }
  Value& keyAt(size_t i) { return hp->entries()[i].key; }
  const Value& keyAt(size_t i) const { return hp->entries()[i].key; }
  Value& valAt(size_t i) { return hp->entries()[i].val; }
  const Value& valAt(size_t i) const { return hp->entries()[i].val; }
  // Room for at least n slots in the hash part, so that filling it with n
  // keys never regrows it (a constructor knows how many keys it holds).
  void reserveKeys(size_t n);

  // Head of the walks on this table, or null. Kept in the dead-list link,
  // which a live table does not use (a table with walks is alive: each
  // walk's caller holds a reference), so that the many small tables of a
  // program do not grow by a word for the rare ones being walked.
  TableWalk* walks() const { return reinterpret_cast<TableWalk*>(nextDead); }
  void setWalks(TableWalk* w) { nextDead = reinterpret_cast<Shared*>(w); }

  int64_t findSlot(const Value& normKey) const;  // -1 when absent
  int64_t findStr(std::string_view key) const;   // string key lookup
  // String key lookup for the evaluator's hot paths: skips the byte
  // comparison when the stored key is the very same string object.
  int64_t findStrKey(const LStr* k) const {
    if (!hp) return -1;
    const HashEntry* e = hp->entries();
    if (hp->cap <= kLinearSlots) {
      for (uint32_t i = 0; i < hp->used; ++i)
        if (e[i].key.kind == vkStr && e[i].key.s == k) return int64_t(i);
      // Two constant texts are equal only as the same object (constStrV).
      const bool kConst = k->refs.load(std::memory_order_relaxed) == kStrForever;
      for (uint32_t i = 0; i < hp->used; ++i) {
        const Value& key = e[i].key;
        if (key.kind == vkStr && key.s->len == k->len &&
            !(kConst && key.s->refs.load(std::memory_order_relaxed) == kStrForever) &&
            std::memcmp(key.s->data, k->data, k->len) == 0)
          return int64_t(i);
      }
      return -1;
    }
    const uint32_t* buckets = hp->buckets();
    size_t mask = size_t(hp->cap) * 2 - 1;
    size_t h = size_t(k->hash ? k->hash : k->hashCode()) & mask;
    for (;;) {
      uint32_t b = buckets[h];
      if (b == 0) return -1;
      const Value& key = e[b - 1].key;
      if (key.kind == vkStr && (key.s == k || (key.s->len == k->len && std::memcmp(key.s->data, k->data, k->len) == 0)))
        return int64_t(b - 1);
      h = (h + 1) & mask;
    }
  }
  // Appends a slot for a key not in the table (grows the part when full);
  // keeps live as it was.
  void appendSlot(const Value& key, Value val);
  // Rebuilds the part with the live slots only, in their order.
  void compactSlots();

 private:
  void regrow(uint32_t cap);
  void indexInsert(const Value& key, uint32_t slot);
};

inline Shared* Value::shared() const {
  switch (kind) {
    case vkTable: return t;
    case vkFunc: return f;
    case vkUser: return u;
    default: return nullptr;
  }
}

inline void Value::unref() {
  if (kind == vkStr) {
    strRelease(s);
  } else if (kind == vkTable && t->refs.load(std::memory_order_acquire) == 1) {
    // The last reference (a record a native returned, read once): nobody
    // else can take one from it, and no code keeps a table by a plain
    // pointer to revive it later, so no atomic decrement is needed.
    destroyTable(t);
  } else {
    release(shared());
  }
}

Ref<LTable> newLTable(int64_t capacity = 0);
// A table with room for `capacity` items in its array part and `keys`
// slots in its hash part, the latter in the header's own allocation when
// few (one allocation for a small record instead of two).
Ref<LTable> newLTableWithKeys(int64_t capacity, size_t keys);
// A new table holding the n pairs keys[i] = vals[i], in that order, for a
// native building a record with fixed keys. The keys must be distinct
// texts already in table form (cle); nil values are left out, as a raw
// write would leave them. Skips the lookups of n separate writes.
// newRecordTable always makes a new table; newRecord (inline, as natives
// make such a record on every call) first takes the one this thread kept.
Ref<LTable> newRecordTable(const Value* keys, const Value* vals, size_t n);
// The same for n integer values (a colour, a size, a point).
Ref<LTable> newRecordIntsTable(const Value* keys, const int64_t* ints, size_t n);
namespace detail {
// One dead record per size (1..kLinearSlots keys) that this thread kept
// whole when it was dropped (lang/core.cpp, keepRecordWhole): its text keys
// and values without counts, nothing else, its count and walks link free
// to be set again.
extern constinit thread_local LTable* keptRecords[kLinearSlots + 1];
// The record of the keys keys[0..n) that this thread kept, taken from its
// place, or null. Its values are to be written over without a release.
[[gnu::always_inline]] inline LTable* takeKeptRecord(const Value* keys, size_t n) {
  if (n - 1 >= kLinearSlots) return nullptr;
  LTable* r = keptRecords[n];
  if (!r) return nullptr;
  const HashEntry* e = r->hp->entries();
  for (size_t i = 0; i < n; ++i)
    if (e[i].key.s != keys[i].s) return nullptr;  // keys: texts (above)
  keptRecords[n] = nullptr;
  r->setWalks(nullptr);  // the link the dead list used
  return r;
}
}  // namespace detail
[[gnu::always_inline]] inline Ref<LTable> newRecord(const Value* keys, const Value* vals, size_t n) {
  // The kept record serves when no value is nil (a nil value leaves its
  // key out): only the values change.
  size_t live = 0;
  while (live < n && !vals[live].isNil()) ++live;
  if (live == n) {
    if (LTable* r = detail::takeKeptRecord(keys, n)) {
      HashEntry* e = r->hp->entries();
      for (size_t i = 0; i < n; ++i) new (&e[i].val) Value(vals[i]);
      return Ref<LTable>::fresh(r);
    }
  }
  return newRecordTable(keys, vals, n);
}
[[gnu::always_inline]] inline Ref<LTable> newRecordInts(const Value* keys, const int64_t* ints, size_t n) {
  if (LTable* r = detail::takeKeptRecord(keys, n)) {
    HashEntry* e = r->hp->entries();
    for (size_t i = 0; i < n; ++i) {
      e[i].val.kind = vkInt;
      e[i].val.i = ints[i];
    }
    return Ref<LTable>::fresh(r);
  }
  return newRecordIntsTable(keys, ints, n);
}
Value normKey(const Value& k);
Value rawGet(const LTable& t, const Value& key);
Value rawGetStr(const LTable& t, std::string_view key);
Value rawGetInt(const LTable& t, int64_t k);
void rawSet(LTable& t, const Value& key, const Value& val);
void hset(LTable& t, const Value& key, const Value& val);
void compact(LTable& t);
int64_t rawLen(const LTable& t);
int64_t count(const LTable& t);
std::vector<std::pair<Value, Value>> snapshotPairs(const LTable& t);
void insertAt(LTable& t, int64_t pos, const Value& v);
Value removeAt(LTable& t, int64_t pos);
Ref<LTable> copyTable(const LTable& t);
std::string cle(std::string_view name);

}  // namespace varno
