// Indexing and metatables: the ready-made metamethod keys and the key
// pool, reading t[k] and writing t[k] = v through the __INDEX and
// __NEWINDEX chains, and the metamethod lookups the operators use.
//
// Invariant: a chain examines at most kMetaChainLimit values (the indexed
// one first), so a cycle of metatables ends in an error; between two hops
// of a chain no script code runs, so the pointers it follows into tables
// stay valid.
#include "lang/code.h"
#include "lang/eval_support.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicase.h"
#include "lang/number_text.h"
#include "lang/table_walk.h"

namespace varno {

using namespace detail;

namespace detail {

namespace {

std::vector<const MetaKey*>& allMetaKeys() {
  static auto* keys = new std::vector<const MetaKey*>();
  return *keys;
}

const MetaKey& makeMetaKey(const char* upper) {
  auto* k = new MetaKey{constStrV(upper), constStrV(asciiLower(upper))};
  allMetaKeys().push_back(k);
  return *k;
}

}  // namespace

const MetaKey& kIndex = makeMetaKey("__INDEX");
const MetaKey& kNewIndex = makeMetaKey("__NEWINDEX");
const MetaKey& kCall = makeMetaKey("__CALL");
const MetaKey& kUnm = makeMetaKey("__UNM");
const MetaKey& kLen = makeMetaKey("__LEN");
const MetaKey& kToString = makeMetaKey("__TOSTRING");
const MetaKey& kEq = makeMetaKey("__EQ");
const MetaKey& kLt = makeMetaKey("__LT");
const MetaKey& kLe = makeMetaKey("__LE");
// Metamethods of the arithmetic operators, indexed by BinOp (boAdd..boConcat).
const MetaKey* const kArith[] = {
    &makeMetaKey("__ADD"), &makeMetaKey("__SUB"), &makeMetaKey("__MUL"),    &makeMetaKey("__DIV"),
    &makeMetaKey("__MOD"), &makeMetaKey("__POW"), &makeMetaKey("__CONCAT"),
};

void seedKeyPool(LTable& pool) {
  for (const MetaKey* k : allMetaKeys()) {
    hset(pool, k->up, boolV(true));
    hset(pool, k->low, boolV(true));
  }
}

// The pooled string object for the key text of s. A text that the built-in
// table already holds as a key takes that key object, so that calls of
// built-ins compare pointers too.
Value internKey(Interp& I, const Value& s) {
  LTable& pool = *I.keyPool;
  int64_t slot = pool.findStrKey(s.s);
  if (slot >= 0) return pool.keyAt(size_t(slot));
  Value canon = s;
  int64_t b = I.builtins->findStrKey(s.s);
  if (b >= 0) {
    canon = I.builtins->keyAt(size_t(b));
  } else if (Value c = findConstStr(s.str()); c.kind == vkStr) {
    // A name natives use as a constant key (a method, a property).
    canon = c;
  }
  hset(pool, canon, boolV(true));
  return canon;
}

}  // namespace detail

LTable* getMeta(const Value& v) { return metaOf(v); }

Value metaField(const Value& v, std::string_view name) {
  LTable* m = metaOf(v);
  if (!m) return Value();
  if (const Value* r = rawFindStr(*m, name)) return *r;
  if (const Value* r = rawFindStr(*m, asciiLower(name))) return *r;
  return Value();
}

std::string keyText(const Value& key) {
  if (key.kind == vkStr) return asciiLower(key.str());
  return display(key);
}

namespace detail {
namespace {

// The read chain from `start`, the hop-th value examined (the indexed value
// being hop 0). `cur` points at the current link; no script code runs
// between two hops, so the tables it points into stay as they are.
Value indexFrom(Interp& I, const Value& start, const Value& key, int hop) {
  const Value* cur = &start;
  for (; hop < kMetaChainLimit; ++hop) {
    switch (cur->kind) {
      case vkNil: rtError("indexation d'une valeur nulle (clef « " + keyText(key) + " »)");
      case vkTable: {
        if (const Value* v = rawFind(*cur->t, key)) return *v;
        if (!cur->t->meta) return Value();
        const Value* h = metaFind(*cur, kIndex);
        if (!h) return Value();
        if (h->kind == vkFunc) {
          Value handler = *h, self = *cur;
          return call1(I, handler, {self, key});
        }
        cur = h;
        break;
      }
      case vkUser: {
        const Value* h = metaFind(*cur, kIndex);
        if (!h) rtError("l'objet " + cur->u->typeName + " n'a pas de champ « " + keyText(key) + " »");
        if (h->kind == vkFunc && h->f->indexFn) {
          uint32_t hint = UINT32_MAX;
          return indexDirect(I, *h->f, *cur, key, hint);
        }
        if (h->kind == vkFunc) {
          Value handler = *h, self = *cur;
          return call1(I, handler, {self, key});
        }
        cur = h;
        break;
      }
      default:
        rtError(std::string("indexation impossible d'une valeur de type ") + typeName(*cur) + " (clef « " +
                keyText(key) + " »)");
    }
  }
  rtError("__index : chaîne de métatables trop longue (cycle ?)");
}

}  // namespace

const Value* hintedFindSlow(const LTable& t, const Value& key, uint32_t& hint) {
  uint32_t h = hint;
  if (h < t.slotCount()) {
    const Value& k = t.keyAt(h);
    // The same text in another string object is the same key too (a
    // table holds each key once): a native's table keys are not the
    // source's objects.
    if (k.kind == vkStr && k.s->len == key.s->len && std::memcmp(k.s->data, key.s->data, k.s->len) == 0) {
      const Value& v = t.valAt(h);
      return v.isNil() ? nullptr : &v;
    }
  }
  int64_t s = t.findStrKey(key.s);
  if (s < 0) return nullptr;
  hint = uint32_t(s);
  const Value& v = t.valAt(size_t(s));
  return v.isNil() ? nullptr : &v;
}

// The read chain after a raw miss in the table `t`, the hop-th value.
Value indexMiss(Interp& I, const Value& t, const Value& key, int hop) {
  const Value* h = metaFind(t, kIndex);
  if (!h) return Value();
  if (h->kind == vkFunc) {
    Value handler = *h;
    return call1(I, handler, {t, key});
  }
  if (hop + 1 >= kMetaChainLimit) rtError("__index : chaîne de métatables trop longue (cycle ?)");
  Value next = *h;
  return indexFrom(I, next, key, hop + 1);
}

// String keys need no normalising and go straight to the hash part.
void rawSetChecked(LTable& t, const Value& key, const Value& val) {
  if (key.kind == vkStr && !val.isNil()) {
    // Replacing a live entry changes no count and no index.
    int64_t s = t.findStrKey(key.s);
    if (s >= 0 && !t.valAt(size_t(s)).isNil()) {
      beforeChange(t);
      t.valAt(size_t(s)) = val;
      return;
    }
  }
  try {
    if (key.kind == vkStr)
      hset(t, key, val);
    else
      rawSet(t, key, val);
  } catch (const ValueError& e) {
    rtError(e.what());
  }
}

}  // namespace detail

Value index(Interp& I, const Value& obj, const Value& key) { return indexFrom(I, obj, key, 0); }

// Calls a __newindex handler with (object, key, value).
static void callNewIndex(Interp& I, Value handler, const Value& obj, const Value& key, const Value& val) {
  ArgBuf ab(3);
  ab.push(obj);
  ab.push(key);
  ab.push(val);
  invoke(I, handler, ab.p, ab.n, nullptr);
}

void setIndex(Interp& I, const Value& obj, const Value& key, const Value& val) {
  const Value* cur = &obj;
  for (int hop = 0; hop < kMetaChainLimit; ++hop) {
    switch (cur->kind) {
      case vkUser: {
        const Value* h = metaFind(*cur, kNewIndex);
        if (!h) rtError("l'objet " + cur->u->typeName + " ne peut pas être modifié (champ « " + keyText(key) + " »)");
        if (h->kind == vkFunc) return callNewIndex(I, *h, *cur, key, val);
        cur = h;
        break;
      }
      case vkTable: {
        LTable& t = *cur->t;
        if (!t.meta || rawFind(t, key)) return rawSetChecked(t, key, val);
        const Value* h = metaFind(*cur, kNewIndex);
        if (!h) return rawSetChecked(t, key, val);
        if (h->kind == vkFunc) return callNewIndex(I, *h, *cur, key, val);
        cur = h;
        break;
      }
      default:
        rtError(std::string("affectation indexée sur une valeur de type ") + typeName(*cur) + " (table attendue)");
    }
  }
  rtError("__newindex : chaîne de métatables trop longue (cycle ?)");
}

}  // namespace varno
